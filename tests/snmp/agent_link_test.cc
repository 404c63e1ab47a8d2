// The sub-agent's link against a master agent played by the test: registration, requests
// dispatched by unique id, a master agent that dies and comes back, the single-poll serve step
// and its timer thread, the process mutex and trap records.
#include "agent_link.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue.h"
#include "process_util.h"
#include "rundir.h"
#include "snmp_test_util.h"

namespace {

using namespace tw::snmp;

constexpr const char* kService = "linkTestProxy";

class Master : public twtest::TestMaster {
 public:
  Master() : TestMaster(kService) {}
  tw::snmp::Message Receive() { return Next(); }
};

const std::vector<ObjectSpec> kRows = {
    {"1.1", ObjectFlags(kReadWriteAccess, kTypeInteger, false)},
    {"2.1", ObjectFlags(kReadOnlyAccess, kTypeText, false)},
    {"3.1.1", ObjectFlags(kReadOnlyAccess, kTypeInteger, true)},
};

class AgentLinkTest : public ::testing::Test {
 protected:
  AgentLinkTest() : log_(9, [this](std::string_view line) { logged_ += line; }) {
    twtest::SnmpInstallation();
    CSIPC::SetIoTimeoutMillis(2000);
  }
  ~AgentLinkTest() override { CSIPC::SetIoTimeoutMillis(0); }

  // Attaches the link to master and registers the test sub-tree.
  void AttachTo(Master& master) {
    auto served = std::async(std::launch::async, [&] { return master.AcceptAndRegister(); });
    ASSERT_EQ(link_.Attach(), 0);
    ASSERT_EQ(link_.Register("1.3.6.1.4.1.99", kRows, Handler()), 0);
    ASSERT_TRUE(served.get());
  }
  ObjectHandler Handler() {
    return [this](uint32_t kind, size_t index, const MibObject&, Oid* instance,
                  std::string* value) -> int32_t {
      calls_.push_back({kind, index});
      if (index == 2) {  // a column of two rows
        uint32_t row = instance->count ? instance->c[0] : 0;
        if (kind == kMsgGetNext) ++row;
        if (row == 0 || row > 2) return kNoSuchName;
        *instance = Oid{};
        (void)instance->Append(row);
        *value = IntegerValue(static_cast<int32_t>(row * 10));
        return kNoError;
      }
      if (index == 1 && kind != kMsgGet) return kReadOnly;
      if (index == 0 && kind == kMsgSetTest) return -1;  // a failing handler
      *value = index == 1 ? "text" : IntegerValue(5);
      return kNoError;
    };
  }
  Message Request(Master& master, uint32_t type, size_t index, const std::string& instance) {
    Message m;
    m.type = type;
    m.uniqueId = master.registered().objects[index].uniqueId;
    m.oid = master.registered().objects[index].oid;
    if (!instance.empty()) {
      Oid tail;
      EXPECT_EQ(ParseOid(instance, &tail), 0);
      EXPECT_TRUE(m.oid.Append(tail));
    }
    m.value = IntegerValue(1);
    EXPECT_TRUE(master.Send(m));
    EXPECT_EQ(link_.Serve(2000), 1);
    return master.Receive();
  }

  twtest::FakeClockEnv clock_;
  std::string logged_;
  AgentLog log_;
  AgentLink link_{log_, kService, "esaSubAgent"};
  std::vector<std::pair<uint32_t, size_t>> calls_;
};

TEST_F(AgentLinkTest, RequestsReachTheirObjectAndAnswerWithStatusIdentifierAndValue) {
  Master master;
  AttachTo(master);
  const Message& reg = master.registered();
  ASSERT_EQ(reg.type, kMsgRegister);
  EXPECT_EQ(reg.root.Text(), "1.3.6.1.4.1.99");
  ASSERT_EQ(reg.objects.size(), 3u);
  EXPECT_EQ(reg.objects[2].oid.Text(), "1.3.6.1.4.1.99.3.1.1");
  EXPECT_EQ(reg.objects[2].column, 1);
  EXPECT_EQ(reg.objects[1].type, kTypeText);
  EXPECT_EQ(reg.objects[1].uniqueId, reg.objects[0].uniqueId + 1);

  struct Case {
    uint32_t type;
    size_t index;
    std::string instance;
    int32_t status;
    std::string oid;  // answered identifier under the root
    std::string value;
  };
  const Case cases[] = {
      {kMsgGet, 1, "0", kNoError, "2.1.0", "text"},
      {kMsgGet, 0, "0", kNoError, "1.1.0", IntegerValue(5)},
      {kMsgGetNext, 2, "0", kNoError, "3.1.1.1", IntegerValue(10)},
      {kMsgGetNext, 2, "1", kNoError, "3.1.1.2", IntegerValue(20)},
      // Whatever the status, the answer carries the value buffer (the request's 1 here).
      {kMsgGetNext, 2, "2", kNoSuchName, "3.1.1.2", IntegerValue(1)},
      {kMsgSetTest, 1, "0", kReadOnly, "2.1.0", IntegerValue(1)},
      {kMsgSetTest, 0, "0", kGenErr, "1.1.0", IntegerValue(1)},
      {kMsgSetCommit, 0, "0", kNoError, "1.1.0", IntegerValue(5)},
  };
  for (const Case& c : cases) {
    Message answer = Request(master, c.type, c.index, c.instance);
    EXPECT_EQ(answer.type, kMsgResponse);
    EXPECT_EQ(answer.status, c.status) << c.type << " " << c.index << "." << c.instance;
    EXPECT_EQ(answer.oid.Text(), "1.3.6.1.4.1.99." + c.oid) << c.type << " " << c.index;
    EXPECT_EQ(answer.value, c.value) << c.type << " " << c.index;
  }
  // An id nobody registered, and a frame that is no message (of a type no walker knows).
  Message unknown;
  unknown.type = kMsgGet;
  unknown.uniqueId = 0xFFFFFFF0u;
  ASSERT_TRUE(master.Send(unknown));
  EXPECT_EQ(link_.Serve(2000), 1);
  EXPECT_EQ(master.Receive().status, kNoSuchName);
  ASSERT_GE(master.conn().Send(std::string("\3\0\0\0\1", 5)), 0);
  EXPECT_EQ(link_.Serve(2000), 1);
  EXPECT_EQ(master.Receive().status, kGenErr);
  EXPECT_EQ(link_.Serve(0), kLinkTimeout);

  // A trap goes out as its own message; an eleventh binding is refused before anything is sent.
  Message trap;
  trap.type = kMsgTrap;
  trap.generic = 6;
  trap.specific = 2;
  trap.bindings = {{reg.root, kTypeText, 0, "disk full"}, {reg.root, kTypeInteger, 9, ""}};
  ASSERT_EQ(link_.SendTrap(trap), 0);
  EXPECT_EQ(master.Receive(), trap);
  EXPECT_NE(logged_.find("Sending SNMP trap: \"6!2!disk full!9!\""), std::string::npos) << logged_;
  trap.bindings.resize(kMaxTrapBindings + 1);
  EXPECT_EQ(link_.SendTrap(trap), kLinkTrapFull);
  EXPECT_EQ(master.conn().Poll(), 0);
}

TEST_F(AgentLinkTest, AKilledMasterIsNoticedAndTheLinkReattachesAfterTheWait) {
  auto master = std::make_unique<Master>();
  AttachTo(*master);
  master.reset();  // the master agent dies
  EXPECT_EQ(link_.Serve(2000), kLinkDown);
  EXPECT_FALSE(link_.connected());

  // Nobody serves: the wait passes on the platform clock, the attach fails, and again.
  int64_t before = clock_.slept();
  EXPECT_EQ(link_.Serve(0), kLinkDown);
  EXPECT_EQ(clock_.slept() - before, AgentLink::kReattachMicros);
  EXPECT_NE(logged_.find("Waiting 30 seconds before attempting re-connect"), std::string::npos);

  // A new master: the next step attaches and registers the sub-tree again by itself.
  Master again;
  auto served = std::async(std::launch::async, [&] { return again.AcceptAndRegister(); });
  EXPECT_EQ(link_.Serve(0), kLinkTimeout);
  ASSERT_TRUE(served.get());
  EXPECT_TRUE(link_.connected());
  EXPECT_EQ(again.registered().objects.size(), 3u);
  EXPECT_EQ(Request(again, kMsgGet, 1, "0").value, "text");
}

TEST_F(AgentLinkTest, AStopDuringTheWaitEndsItEarly) {
  int steps = 0;
  EXPECT_EQ(link_.Serve(0, [&] { return ++steps > 3; }), kLinkDown);
  EXPECT_LT(clock_.slept(), AgentLink::kReattachMicros);
}

TEST_F(AgentLinkTest, TrapRecordsCarryTheirValueInItsBindingAndKeepToTheirBounds) {
  Message trap;
  trap.type = kMsgTrap;
  ASSERT_EQ(AddTrapBinding(&trap, "1.3.6.1.4.1.818181.72.11.2.1.1", kTypeText, 0,
                           "Kø 東京 \xF0\x9F\x98\x80"),
            0);
  ASSERT_EQ(SetTrapValue(&trap, 4146), 0);
  ASSERT_EQ(trap.bindings.size(), 2u);
  EXPECT_EQ(trap.bindings[1].oid.Text(), kTrapValueOid);
  EXPECT_EQ(trap.bindings[1].type, kTypeInteger);
  EXPECT_EQ(trap.bindings[1].integer, 4146);
  // A second value replaces the first in its binding rather than adding one.
  ASSERT_EQ(SetTrapValue(&trap, INT32_MIN), 0);
  ASSERT_EQ(trap.bindings.size(), 2u);
  EXPECT_EQ(trap.bindings[1].integer, INT32_MIN);

  // What a record cannot hold is refused and leaves it as it was.
  struct Case {
    const char* what;
    std::string oid;
    uint8_t type;
    size_t textLength;
    int expected;
  } cases[] = {
      {"text of 1024", "1.3.6.1.4.1.99.1", kTypeText, kMaxValue, 0},
      {"text of 1025", "1.3.6.1.4.1.99.1", kTypeText, kMaxValue + 1, kLinkTrapFull},
      {"bad identifier", "1.3.x", kTypeInteger, 0, kOidBadText},
      {"type 3", "1.3.6.1.4.1.99.1", 3, 0, kLinkBadArgument},
  };
  for (const Case& c : cases) {
    const size_t before = trap.bindings.size();
    EXPECT_EQ(AddTrapBinding(&trap, c.oid, c.type, 1, std::string(c.textLength, 'x')), c.expected)
        << c.what;
    EXPECT_EQ(trap.bindings.size(), before + (c.expected == 0 ? 1 : 0)) << c.what;
  }
  while (trap.bindings.size() < kMaxTrapBindings)
    ASSERT_EQ(AddTrapBinding(&trap, "1.3.6.1.4.1.99.2", kTypeInteger, 7), 0);
  EXPECT_EQ(AddTrapBinding(&trap, "1.3.6.1.4.1.99.2", kTypeInteger, 7), kLinkTrapFull);
  trap.bindings.erase(trap.bindings.begin() + 1);  // the value's binding
  EXPECT_EQ(SetTrapValue(&trap, 5), 0);            // room for one again
  EXPECT_EQ(SetTrapValue(&trap, 6), 0);
  EXPECT_EQ(trap.bindings.back().integer, 6);
  std::string frame;
  EXPECT_EQ(EncodeMessage(trap, &frame), 0);
}

// A trap longer than one frame goes out whole, in several frames.
TEST_F(AgentLinkTest, ATrapOfThreeLongTextsReachesTheMasterAgentWhole) {
  Master master;
  AttachTo(master);
  Message trap;
  trap.type = kMsgTrap;
  trap.generic = 6;
  trap.specific = 3;
  ASSERT_EQ(ParseOid("1.3.6.1.4.1.818181.72.3", &trap.enterprise), 0);
  for (const char* text : {"Journ\xC3\xA9" "e ", "Tokyo \xE6\x9D\xB1 ", "Ende "}) {
    std::string t;
    while (t.size() < 1000) t += text;
    t.resize(1000);
    ASSERT_EQ(AddTrapBinding(&trap, "1.3.6.1.4.1.818181.72.3.7", kTypeText, 0, t), 0);
  }
  ASSERT_EQ(SetTrapValue(&trap, 4146), 0);
  ASSERT_EQ(link_.SendTrap(trap), 0);
  EXPECT_EQ(master.Receive(), trap);
  EXPECT_TRUE(link_.connected());
}

// Rows of types 3 to 5 register like integers and text, and their values go back as 32-bit
// words; a text goes back as long as the text, not its buffer.
TEST_F(AgentLinkTest, ObjectsOfEveryTypeRegisterAndAnswer) {
  Master master;
  const std::vector<ObjectSpec> rows = {
      {"1", ObjectFlags(kReadOnlyAccess, 2, false)}, {"2", ObjectFlags(kReadOnlyAccess, 3, false)},
      {"3", ObjectFlags(kReadOnlyAccess, 4, false)}, {"4", ObjectFlags(kReadWriteAccess, 5, true)}};
  auto served = std::async(std::launch::async, [&] { return master.AcceptAndRegister(); });
  ASSERT_EQ(link_.Attach(), 0);
  ASSERT_EQ(link_.Register("1.3.6.1.4.1.96", rows, [](uint32_t, size_t index, const MibObject&,
                                                      Oid*, std::string* value) -> int32_t {
    *value = index == 0 ? std::string("Gr\xC3\xBC\xC3\x9F" "e\0rest", 12)
                        : IntegerValue(static_cast<int32_t>(index)) + "pad";
    return kNoError;
  }), 0);
  ASSERT_TRUE(served.get());
  ASSERT_EQ(master.registered().objects.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(master.registered().objects[i].type, i + 2);
    Message m;
    m.type = kMsgGet;
    m.uniqueId = master.registered().objects[i].uniqueId;
    m.oid = master.registered().objects[i].oid;
    ASSERT_TRUE(master.Send(m));
    ASSERT_EQ(link_.Serve(2000), 1);
    Message answer = master.Receive();
    EXPECT_EQ(answer.status, kNoError) << i;
    EXPECT_EQ(answer.value, i == 0 ? std::string("Gr\xC3\xBC\xC3\x9F" "e")
                                   : IntegerValue(static_cast<int32_t>(i)))
        << i;
  }
}

// The link's pipe is the "IESA" end point in the log: an unexpected error of its pipe is
// logged under that name with the error's code, and the link is down.
TEST_F(AgentLinkTest, ThePipesUnexpectedErrorsAreLoggedAsTheIesaEndPoint) {
  Master master;
  AttachTo(master);
  // The link's end of the pipe: the one socket here whose peer is the master's service.
  int linkFd = -1;
  const std::string servicePath = tw::run_dir(false) + kService + ".agent";
  for (int fd = 3; fd < 1024 && linkFd < 0; ++fd) {
    sockaddr_un peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
        peer.sun_family == AF_UNIX && servicePath == peer.sun_path)
      linkFd = fd;
  }
  ASSERT_GE(linkFd, 0);
  int other = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::dup2(other, linkFd), linkFd);
  ::close(other);
  logged_.clear();
  Message trap;
  trap.type = kMsgTrap;
  ASSERT_EQ(AddTrapBinding(&trap, "1.3.6.1.4.1.99.1", kTypeInteger, 1), 0);
  EXPECT_EQ(link_.SendTrap(trap), kLinkDown);
  EXPECT_FALSE(link_.connected());
  char expected[64];
  std::snprintf(expected, sizeof expected, "IESA: Unexpected Pipe Error Detected (%xh).\n",
                ENOTSOCK);
  EXPECT_NE(logged_.find(expected), std::string::npos) << logged_;
}

// The process mutex, named after the link's client: free, held here, held by another process,
// and free again once released or once its holder has died.
TEST_F(AgentLinkTest, TheProcessMutexIsHeldByOneProcessAtATime) {
  // Another process's answer to action 0; it ends without releasing what it took.
  auto other = [] {
    pid_t pid = ::fork();
    if (pid == 0) {
      AgentLog quiet(0, [](std::string_view) {});
      AgentLink link(quiet, kService, "esaSubAgent");
      ::_exit(link.checkProcessSem(0));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -100;
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(link_.checkProcessSem(0), 0);
  EXPECT_EQ(link_.checkProcessSem(0), 1);  // exists: held by this link
  EXPECT_EQ(other(), 1);
  AgentLink sibling(log_, kService, "esaSubAgent");
  EXPECT_EQ(sibling.checkProcessSem(0), 1);
  EXPECT_EQ(link_.checkProcessSem(1), 0);
  EXPECT_EQ(link_.checkProcessSem(1), 0);  // nothing held
  EXPECT_EQ(other(), 0);                   // taken, and its holder died
  EXPECT_EQ(link_.checkProcessSem(0), 0);
  AgentLink otherName(log_, kService, "otherAgent");
  EXPECT_EQ(otherName.checkProcessSem(0), 0);  // another name, another mutex

  for (int action : {2, -1, 1000}) {
    logged_.clear();
    EXPECT_EQ(link_.checkProcessSem(action), kLinkBadArgument) << action;
    EXPECT_EQ(logged_, "Invalid action passed to checkProcessSem\n") << action;
  }
  EXPECT_EQ(other(), 1);  // an invalid action released nothing
}

// A clock whose sleeps wait until the test opens it, so that a sleeping thread stays asleep
// for as long as the test needs.
class GateClockEnv : public tw::EnvWrapper {
 public:
  GateClockEnv() : EnvWrapper(tw::Env::Default()) { tw::Env::Set(this); }
  ~GateClockEnv() override {
    Open();
    tw::Env::Set(nullptr);
  }
  int64_t NowMicros() override { return now_.load(); }
  void SleepMicros(int64_t micros) override {
    std::unique_lock<std::mutex> lock(mu_);
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --sleepers_;
    slept_ += micros;
    now_ += micros;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitForSleeper() {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_ > 0; });
  }
  int64_t slept() const { return slept_.load(); }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool open_ = false;
  int sleepers_ = 0;
  std::atomic<int64_t> now_{1'000'000'000'000};
  std::atomic<int64_t> slept_{0};
};

class ServePollTest : public ::testing::Test {
 protected:
  ServePollTest() : log_(9, [this](std::string_view line) { logged_ += line; }) {
    twtest::SnmpInstallation();
    CSIPC::SetIoTimeoutMillis(2000);
    // The clock counts the timer thread's sleep alone, not the master's pause after attaching.
    CSIPC::SetAcceptPauseMillis(0);
  }
  ~ServePollTest() override {
    CSIPC::SetIoTimeoutMillis(0);
    CSIPC::SetAcceptPauseMillis(-1);
  }
  static ObjectHandler Handler() {
    return [](uint32_t, size_t, const MibObject&, Oid*, std::string* value) -> int32_t {
      *value = "text";
      return kNoError;
    };
  }

  GateClockEnv clock_;
  std::string logged_;
  AgentLog log_;
};

// Disconnected, the step neither waits nor attaches until its timer thread has slept its ten
// seconds and ended; then it attaches, registers, and serves what waits without waiting.
TEST_F(ServePollTest, AttachesOnlyAfterTheTimerThreadHasEnded) {
  Master master;
  AgentLink link(log_, kService, "esaSubAgent");
  ASSERT_EQ(link.Register("1.3.6.1.4.1.99", {kRows[1]}, Handler()), 0);
  EXPECT_EQ(link.ServePoll(), kLinkDown);  // starts the timer
  ASSERT_TRUE(clock_.WaitForSleeper());
  EXPECT_EQ(link.ServePoll(), kLinkDown);  // still asleep: no attach
  EXPECT_FALSE(master.AcceptAndRegister(0, 0)) << "attached before the timer ended";

  clock_.Open();
  auto served = std::async(std::launch::async, [&] { return master.AcceptAndRegister(); });
  int rc = kLinkDown;
  ASSERT_TRUE(twtest::WaitUntil([&] { return (rc = link.ServePoll()) != kLinkDown; }, 10000));
  EXPECT_EQ(rc, 0);  // attached, nothing waits
  ASSERT_TRUE(served.get());
  EXPECT_EQ(clock_.slept(), AgentLink::kTimerMicros);
  EXPECT_TRUE(link.connected());
  EXPECT_EQ(master.registered().objects.size(), 1u);

  Message get;
  get.type = kMsgGet;
  get.uniqueId = master.registered().objects[0].uniqueId;
  get.oid = master.registered().objects[0].oid;
  ASSERT_TRUE(master.Send(get));
  ASSERT_TRUE(twtest::WaitUntil([&] { return (rc = link.ServePoll()) != 0; }, 10000));
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(master.Receive().value, "text");
  EXPECT_EQ(link.ServePoll(), 0);
  EXPECT_EQ(logged_.find("Failed to start timer thread!"), std::string::npos);
}

// A link whose threads cannot start.
class NoThreadLink : public AgentLink {
 public:
  using AgentLink::AgentLink;
  int starts = 0;

 protected:
  bool StartThread(std::thread*, std::function<void()>) override {
    ++starts;
    return false;
  }
};

TEST_F(ServePollTest, ATimerThreadThatCannotStartIsReportedAndTriedAgain) {
  Master master;
  NoThreadLink link(log_, kService, "esaSubAgent");
  EXPECT_EQ(link.ServePoll(), kLinkDown);
  EXPECT_EQ(logged_, "Failed to start timer thread!\n");
  EXPECT_EQ(link.ServePoll(), kLinkDown);
  EXPECT_EQ(link.starts, 2);
  EXPECT_FALSE(master.AcceptAndRegister(0, 0));
  EXPECT_EQ(clock_.slept(), 0);
}

TEST_F(AgentLinkTest, TablesThatCannotBeRegisteredAreRefused) {
  struct Case {
    const char* what;
    std::string root;
    std::vector<ObjectSpec> rows;
    int expected;
  };
  const Case cases[] = {
      {"empty", "1.3.6.1.4.1.98", {}, kLinkBadMib},
      {"bad access", "1.3.6.1.4.1.98", {{"1", ObjectFlags(4, kTypeInteger, false)}}, kLinkBadMib},
      {"type 0", "1.3.6.1.4.1.98", {{"1", ObjectFlags(1, 0, false)}}, kLinkBadMib},
      {"type 6", "1.3.6.1.4.1.98", {{"1", ObjectFlags(1, 6, false)}}, kLinkBadMib},
      {"out of order",
       "1.3.6.1.4.1.98",
       {{"2", ObjectFlags(1, 1, false)}, {"1", ObjectFlags(1, 1, false)}},
       kLinkBadMib},
      {"bad suffix", "1.3.6.1.4.1.98", {{"1.a", ObjectFlags(1, 1, false)}}, kOidBadText},
      {"bad root", "1.-3", {{"1", ObjectFlags(1, 1, false)}}, kOidBadText},
      // An object after one that is its prefix sorts after it.
      {"prefix first",
       "1.3.6.1.4.1.96",
       {{"1", ObjectFlags(1, 1, false)}, {"1.1", ObjectFlags(1, 1, false)}},
       0},
      {"prefix after",
       "1.3.6.1.4.1.95",
       {{"1.1", ObjectFlags(1, 1, false)}, {"1", ObjectFlags(1, 1, false)}},
       kLinkBadMib},
  };
  for (const Case& c : cases)
    EXPECT_EQ(link_.Register(c.root, c.rows, Handler()), c.expected) << c.what;
  // Roots that nest in each other.
  ASSERT_EQ(link_.Register("1.3.6.1.4.1.97", kRows, Handler()), 0);
  EXPECT_EQ(link_.Register("1.3.6.1.4.1.97.5", kRows, Handler()), kLinkBadMib);
  EXPECT_EQ(link_.Register("1.3.6.1.4.1", kRows, Handler()), kLinkBadMib);
  EXPECT_EQ(link_.Register("1.3.6.1.4.1.97", kRows, Handler()), 0);  // replaces
  EXPECT_EQ(link_.Unregister("1.3.6.1.4.1.97"), 0);
  EXPECT_EQ(link_.Unregister("1.3.6.1.4.1.97"), kLinkNotFound);
}

}  // namespace

namespace {

TEST(AgentLogTest, LinesAreFilteredByLevelAndGoWhereTheOptionSays) {
  struct Case {
    std::vector<std::string> args;
    int level;
    std::string file;
  };
  const Case cases[] = {
      {{"mibagent"}, 0, ""},
      {{"mibagent", "-D", "3"}, 3, ""},
      {{"mibagent", "-D2"}, 2, ""},
      {{"mibagent", "-D", "4;agent.log"}, 4, "agent.log"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    DebugOption o = DebugOptionFromArgs(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.level, c.level) << c.args.back();
    EXPECT_EQ(o.file, c.file) << c.args.back();
  }

  twtest::TempDir dir;
  std::string seen;
  AgentLog log(1, [&](std::string_view line) { seen += line; });
  log.Line(2, "hidden");
  log.Line(1, "shown %d", 7);
  log.Message(0, TWFAIL_SNMP_AGENT_ATTACH, -8);
  log.Message(0, 4999);  // no such text
  EXPECT_EQ(seen, "shown 7\nError attaching to Main Proxy Agent (-8).\nMSG#4999 NOT FOUND\n");
  log.SendTo(dir / "missing/agent.log");
  EXPECT_EQ(seen.substr(seen.rfind("Warning")),
            "Warning: Cannot open debug destination: " + (dir / "missing/agent.log") + "\n");
  log.SendTo(dir / "agent.log");
  log.Line(0, "to the file");
  EXPECT_EQ(twtest::ReadFile(dir / "agent.log"), "to the file\n");
}

}  // namespace
