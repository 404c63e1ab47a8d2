// The sub-agent's pipe: the handshake, frames and their bounds, and a lost or silent peer
// noticed within the I/O time-out rather than waited for without end.
#include "csipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "agent_log.h"
#include "rundir.h"
#include "snmp_test_util.h"
#include "tw/coding.h"

namespace {

using namespace tw::snmp;

class CsipcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    twtest::SnmpInstallation();
    CSIPC::SetIoTimeoutMillis(300);
    int st = 1;
    service_ = CSIPC::Advertise("csipcTest", &st);
    ASSERT_NE(service_, nullptr);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { CSIPC::SetIoTimeoutMillis(0); }

  // The service's pause after each handshake goes to this clock, not to the wall.
  twtest::FakeClockEnv clock_;

  // A client attached through the handshake, and the service's end of it.
  void Pair(std::unique_ptr<CSIPC>* client, std::unique_ptr<CSIPC>* accepted) {
    auto attach = std::async(std::launch::async, [] {
      int st = 1;
      auto c = CSIPC::Attach("csipcTest", "esaSubAgent", &st);
      EXPECT_EQ(st, 0);
      return c;
    });
    ASSERT_EQ(service_->Wait(5000), 1);
    int st = 1;
    *accepted = service_->Accept(&st);
    ASSERT_EQ(st, 0);
    *client = attach.get();
    ASSERT_NE(*client, nullptr);
    ASSERT_NE(*accepted, nullptr);
  }

  // A plain socket connected to the service, for peers that break the protocol.
  int RawConnect() {
    std::string path = tw::run_dir(false) + "csipcTest.agent";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }
  static void RawFrame(int fd, uint32_t length, const std::string& data) {
    char head[4];
    tw::put_u32(head, length);
    ASSERT_EQ(::send(fd, head, 4, MSG_NOSIGNAL), 4);
    if (!data.empty()) {
      ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(data.size()));
    }
  }

  std::unique_ptr<CSIPC> service_;
};

TEST_F(CsipcTest, AttachedEndsExchangeFramesBothWays) {
  std::unique_ptr<CSIPC> client, accepted;
  Pair(&client, &accepted);
  EXPECT_EQ(client->role(), CSIPC::kClient);
  EXPECT_EQ(accepted->role(), CSIPC::kAccepted);
  EXPECT_EQ(accepted->peer(), "esaSubAgent");
  // A client's poll answers 1 while its end is open, whether bytes wait or not; an accepted
  // end's only when they do. Wait is the event: bytes waiting.
  EXPECT_EQ(client->Poll(), 1);
  EXPECT_EQ(accepted->Poll(), 0);
  EXPECT_EQ(client->Wait(0), kLinkTimeout);
  EXPECT_EQ(service_->Poll(), 0);

  std::string full(kMaxFrame, 'f');
  EXPECT_EQ(client->Send(full), static_cast<int>(kMaxFrame));
  EXPECT_EQ(client->Send(""), 0);
  EXPECT_EQ(accepted->Wait(1000), 1);
  std::string got;
  EXPECT_EQ(accepted->Receive(&got), static_cast<int>(kMaxFrame));
  EXPECT_EQ(got, full);
  EXPECT_EQ(accepted->Receive(&got), 0);
  EXPECT_EQ(accepted->Send("back"), 4);
  EXPECT_EQ(client->Receive(&got), 4);
  EXPECT_EQ(got, "back");
  EXPECT_EQ(client->Send(std::string(kMaxFrame + 1, 'x')), kLinkBadArgument);
}

// The service settles for a second after signalling the second event: the client is attached
// by then, and the pause comes before the accepted end is handed over.
TEST_F(CsipcTest, TheServicePausesASecondAfterSignallingTheSecondEvent) {
  const int64_t before = clock_.slept();
  std::unique_ptr<CSIPC> client, accepted;
  Pair(&client, &accepted);
  EXPECT_EQ(clock_.slept() - before, 1'000'000);
  // Nothing else pauses: a refused handshake answers at once.
  int fd = RawConnect();
  RawFrame(fd, 300, std::string(300, 'n'));
  ASSERT_EQ(service_->Wait(5000), 1);
  int st = 1;
  EXPECT_EQ(service_->Accept(&st), nullptr);
  EXPECT_EQ(clock_.slept() - before, 1'000'000);
  ::close(fd);
}

// A read or write that fails for another reason than a peer gone is logged under the end's
// name with its code and answers -8; a peer gone answers -8 without a word.
TEST_F(CsipcTest, UnexpectedPipeErrorsAreLoggedUnderTheEndsNameAndAnswerLinkDown) {
  struct Case {
    const char* what;
    bool breakDescriptor;  // else the peer hangs up
    bool send;
    std::string logged;
  };
  char notSocket[64];
  std::snprintf(notSocket, sizeof notSocket, "IESA: Unexpected Pipe Error Detected (%xh).\n",
                ENOTSOCK);
  const Case cases[] = {
      {"write on a descriptor that is no pipe", true, true, notSocket},
      {"read on a descriptor that is no pipe", true, false, notSocket},
      {"write to a peer that hung up", false, true, ""},
      {"read from a peer that hung up", false, false, ""},
  };
  for (const Case& c : cases) {
    std::string logged;
    AgentLog log(0, [&](std::string_view line) { logged += line; });
    std::unique_ptr<CSIPC> client, accepted;
    Pair(&client, &accepted);
    client->SetLog(&log, "IESA");
    if (c.breakDescriptor) {
      int other = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      ASSERT_GE(other, 0);
      ASSERT_EQ(::dup2(other, client->fd()), client->fd());
      ::close(other);
    } else {
      accepted.reset();
    }
    std::string got;
    int rc = c.send ? client->Send("x") : client->Receive(&got);
    // A write into a socket whose peer just went may still be taken by the kernel once.
    if (!c.breakDescriptor && c.send && rc >= 0) rc = client->Send("x");
    EXPECT_EQ(rc, kLinkDown) << c.what;
    EXPECT_EQ(logged, c.logged) << c.what;
  }
}

TEST_F(CsipcTest, AFrameOverItsBoundDropsTheLinkInsteadOfDesynchronisingIt) {
  struct Case {
    const char* what;
    uint32_t length;
    uint32_t max;
  };
  const Case cases[] = {
      {"2049-byte frame", kMaxFrame + 1, kMaxFrame},
      {"4 GiB claimed", 0xFFFFFFFFu, kMaxFrame},
      {"frame over the caller's room", 100, 10},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CSIPC> client, accepted;
    Pair(&client, &accepted);
    RawFrame(client->fd(), c.length, std::string(std::min<uint32_t>(c.length, 2100), 'z'));
    std::string got;
    EXPECT_EQ(accepted->Receive(&got, c.max), kLinkDown) << c.what;
  }
}

TEST_F(CsipcTest, HangUpAndSilenceAreALostLink) {
  {
    std::unique_ptr<CSIPC> client, accepted;
    Pair(&client, &accepted);
    client.reset();
    EXPECT_EQ(accepted->Wait(5000), kLinkDown);
    EXPECT_EQ(accepted->Send("x"), kLinkDown);
  }
  {
    // A peer that announces a frame and never sends it.
    std::unique_ptr<CSIPC> client, accepted;
    Pair(&client, &accepted);
    RawFrame(client->fd(), 10, "abc");
    std::string got;
    EXPECT_EQ(accepted->Receive(&got), kLinkDown);
  }
  {
    // A peer that never reads: the sender gives up once the socket is full.
    std::unique_ptr<CSIPC> client, accepted;
    Pair(&client, &accepted);
    int rc = 0;
    for (int i = 0; i < 100000 && rc >= 0; ++i) rc = accepted->Send(std::string(kMaxFrame, 's'));
    EXPECT_EQ(rc, kLinkDown);
  }
}

TEST_F(CsipcTest, TheHandshakeRefusesBadPeersAndEndsNames) {
  struct Case {
    const char* what;
    std::string name;
    int expected;
    std::string peer;
  };
  const Case cases[] = {
      {"name without NUL", "abc", 0, "abc"},
      {"NUL inside", std::string("ab\0cd", 5), 0, "ab"},
      {"name of 257 bytes", std::string(257, 'n'), kLinkDown, ""},
  };
  for (const Case& c : cases) {
    int fd = RawConnect();
    RawFrame(fd, static_cast<uint32_t>(c.name.size()), c.name);
    auto client = std::async(std::launch::async, [fd] {
      // Answers the first event name as a client would, then reads to the end.
      char buf[512];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        char zero[4] = {};
        (void)::send(fd, zero, 4, MSG_NOSIGNAL);
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
      }
      ::close(fd);
    });
    ASSERT_EQ(service_->Wait(5000), 1);
    int st = 1;
    auto accepted = service_->Accept(&st);
    EXPECT_EQ(st, c.expected) << c.what;
    if (accepted) {
      EXPECT_EQ(accepted->peer(), c.peer) << c.what;
    }
    accepted.reset();
    client.get();
  }
  // A client that connects and says nothing is dropped after the time-out.
  int fd = RawConnect();
  ASSERT_EQ(service_->Wait(5000), 1);
  int st = 1;
  EXPECT_EQ(service_->Accept(&st), nullptr);
  EXPECT_EQ(st, kLinkDown);
  ::close(fd);
}

TEST_F(CsipcTest, NamesAndAbsentServices) {
  int st = 0;
  EXPECT_EQ(CSIPC::Advertise("csipcTest", &st), nullptr);  // served already
  EXPECT_EQ(st, kLinkBadArgument);
  EXPECT_EQ(CSIPC::Attach("nobodyServes", "esaSubAgent", &st), nullptr);
  EXPECT_EQ(st, kLinkDown);
  // A service name is shorter than 48 characters, of any characters but none that reach
  // outside the run directory; a client may ask for any name whose whole pipe name
  // ("\\.\pipe\" and it) is shorter than 256, and finds nobody serving a longer one.
  struct Case {
    const char* what;
    std::string name;
    int advertised;
    int attached;  // when not advertised
  };
  const Case cases[] = {
      {"empty", "", kLinkBadArgument, kLinkDown},
      {"47 characters", std::string(47, 's'), 0, 0},
      {"48 characters", std::string(48, 's'), kLinkBadArgument, kLinkDown},
      {"path-like", "../x/../csipcTest", 0, 0},
      {"accents and blanks", "Agent de t\xc3\xa2" "ches 1", 0, 0},
      {"246 characters", std::string(246, 'a'), kLinkBadArgument, kLinkDown},
      {"247 characters", std::string(247, 'a'), kLinkBadArgument, kLinkBadArgument},
  };
  for (const Case& c : cases) {
    st = 99;
    auto service = CSIPC::Advertise(c.name, &st);
    EXPECT_EQ(st, c.advertised) << c.what;
    EXPECT_EQ(service != nullptr, c.advertised == 0) << c.what;
    if (service != nullptr) {
      auto attach = std::async(std::launch::async, [&] {
        int ast = 1;
        auto client = CSIPC::Attach(c.name, "esaSubAgent", &ast);
        EXPECT_EQ(ast, 0) << c.what;
        return client;
      });
      ASSERT_EQ(service->Wait(5000), 1) << c.what;
      auto accepted = service->Accept(&st);
      EXPECT_NE(accepted, nullptr) << c.what;
      EXPECT_NE(attach.get(), nullptr) << c.what;
      // The socket stays inside the run directory.
      EXPECT_EQ(::access((tw::run_dir(false) + "x").c_str(), F_OK), -1);
    } else {
      st = 99;
      EXPECT_EQ(CSIPC::Attach(c.name, "esaSubAgent", &st), nullptr) << c.what;
      EXPECT_EQ(st, c.attached) << c.what;
    }
  }
}

// A message is sent as a stream in frames of at most 2048 bytes, every one but the last
// full, and read back frame by frame until it is whole.
TEST_F(CsipcTest, MessagesTravelAsStreamsOfFramesOfAtMost2048Bytes) {
  std::unique_ptr<CSIPC> client, accepted;
  Pair(&client, &accepted);
  Message trap;
  trap.type = kMsgTrap;
  trap.generic = 6;
  trap.specific = 1;
  ASSERT_EQ(ParseOid("1.3.6.1.4.1.818181.72.3", &trap.enterprise), 0);
  for (char c : {'w', 'x', 'y', 'z'}) {
    TrapBinding b;
    ASSERT_EQ(ParseOid("1.3.6.1.4.1.818181.72.3.7", &b.oid), 0);
    b.type = kTypeText;
    b.text = std::string(1000, c);
    trap.bindings.push_back(b);
  }
  std::string encoded;
  ASSERT_EQ(EncodeMessage(trap, &encoded), 0);
  ASSERT_GT(encoded.size(), 2 * kMaxFrame);
  ASSERT_EQ(client->SendMessage(trap), 0);
  // Seen frame by frame: 2048, 2048, and the rest.
  ASSERT_LT(encoded.size(), 3 * kMaxFrame);
  std::string stream, frame;
  for (size_t left = encoded.size(); left > 0;) {
    const int n = accepted->Receive(&frame);
    ASSERT_EQ(n, static_cast<int>(std::min<size_t>(left, kMaxFrame)));
    stream += frame;
    left -= n;
  }
  EXPECT_EQ(stream, encoded);

  // Read back as one message, also when it ends exactly at a frame's end.
  Message back;
  ASSERT_EQ(client->SendMessage(trap), 0);
  ASSERT_EQ(accepted->ReceiveMessage(&back), 0);
  EXPECT_EQ(back, trap);
  Message exact = trap;
  exact.bindings[3].text.resize(1000 - (encoded.size() - 2 * kMaxFrame));
  encoded.clear();
  ASSERT_EQ(EncodeMessage(exact, &encoded), 0);
  ASSERT_EQ(encoded.size(), 2 * kMaxFrame);
  ASSERT_EQ(accepted->SendMessage(exact), 0);
  ASSERT_EQ(accepted->SendMessage(trap), 0);
  ASSERT_EQ(client->ReceiveMessage(&back), 0);
  EXPECT_EQ(back, exact);
  ASSERT_EQ(client->ReceiveMessage(&back), 0);
  EXPECT_EQ(back, trap);

  // A message that cannot be encoded sends nothing; one cut short is a silent peer.
  Message bad = trap;
  bad.bindings[0].text.assign(kMaxValue + 1, 'q');
  EXPECT_EQ(client->SendMessage(bad), kLinkBadArgument);
  EXPECT_EQ(accepted->Poll(), 0);
  ASSERT_EQ(client->Send(std::string_view(encoded).substr(0, kMaxFrame)), int{kMaxFrame});
  EXPECT_EQ(accepted->ReceiveMessage(&back), kLinkDown);
}

}  // namespace
