// The server's MIB against a test server of TWSNMP_PIPE: replies of every size and shape
// reach the caches only when they are whole and within their fields; sets follow the cached
// state, twmain.ini's "SNMP" value and the row they name.
#include "tarnway_mib.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "pipe_record_util.h"
#include "pipe_records.h"
#include "platform.h"
#include "snmp_test_util.h"
#include "tw/coding.h"

namespace {

using namespace tw::snmp;

using twtest::Field;
using twtest::Words;

// A state reply of length bytes (at least 522) as twmain writes it, for server state.
std::string StateReply(int32_t state, uint32_t length = kServerInfoSize,
                       const std::string& name = "Tarnway/Test") {
  // The header is nine words and four fixed text fields of 100, 100, 256 and 30 bytes, so with
  // 4-byte words the whole reply is 36 + 486 = 522 bytes, the kServerInfoSize default that the
  // "state of 522" case uses.
  std::string r = Words({kReplyServerInfo, static_cast<int32_t>(length), 7, 15, 30, 60, 20, 4,
                         state}) +
                  Field("10/12/2026 06:00:00", 100) + Field("10/12/2026 05:00:00", 100) +
                  Field(name, 256) + Field("Release 2.0", 30);
  // Pads with NULs up to the claimed length but never cuts. For length 1100 the reply gets 578
  // trailing NULs, so the whole claimed length must be read. A length below 522 would leave the
  // header claiming fewer bytes than are sent.
  r.resize(std::max<size_t>(length, r.size()), '\0');
  return r;
}
struct Entry {
  int32_t closing, id;
  std::string name;
};
std::string TableReply(const std::vector<Entry>& runs) {
  std::string body;
  // Each run is two words plus fields of 100 and 256 bytes, so one entry is 8 + 100 + 256 = 364
  // bytes. The "8 + 364" cases in the first test are built on this.
  for (const Entry& r : runs) body += Words({r.closing, r.id}) + Field("t", 100) + Field(r.name, 256);
  // An all-zero entry ends the table, which is where a reader stops at id 0. An empty run list
  // still sends this one entry.
  body += std::string(kEntrySize, '\0');
  // The length word counts the 8-byte header as well. For two runs it is 8 + 3 × 364 = 1100.
  return Words({kReplyActivityTable, static_cast<int32_t>(8 + body.size())}) + body;
}
// A header-only reply: the ack code and a length of 8 that covers just the two words.
std::string Ack() {
  return Words({kReplyAck, 8});
}

// twmain's end of TWSNMP_PIPE, on a thread: answers each request with reply(code), recording
// the requests.
class PipeServer {
 public:
  using Reply = std::function<std::string(int32_t code)>;
  // The pipe is created before the thread starts, so Serve never sees pipe_ unset.
  explicit PipeServer(Reply reply) : reply_(std::move(reply)) {
    pipe_ = TWIPCCreate(kPipeName);
    EXPECT_NE(pipe_, nullptr);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutdown comes before join: join waits for Serve, and Serve returns only once waiting for a
  // connection gives null.
  ~PipeServer() {
    TWIPCShutdown(pipe_, kPipeName);
    thread_.join();
  }
  // Returns a copy taken under mu_, because the server thread appends to requests_ while a test
  // reads it.
  std::vector<std::pair<int32_t, int32_t>> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // Lets a test change twmain's answers mid-test. It takes effect from the next connection,
  // because Serve picks the reply under the same lock.
  void set_reply(Reply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_ = std::move(reply);
  }

 private:
  // Serves one request per connection. A request shorter than 8 bytes is not recorded or answered,
  // but its connection is still dropped so the next client can connect.
  void Serve() {
    for (;;) {
      TWIPC* conn = TWIPCWaitForConnection(pipe_);
      if (conn == nullptr) return;
      unsigned char req[12] = {};
      uint32_t got = 0;
      int more = 0;
      if (TWIPCReadNW(conn, req, sizeof req, &got, &more) && got >= 8) {
        int32_t code = tw::get_i32(req);
        std::string reply;
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Records the request code and, only for a 12-byte request, its third word as the
          // argument (a run id for close or kill). Shorter requests record 0.
          requests_.emplace_back(code, got == 12 ? tw::get_i32(req + 8) : 0);
          reply = reply_(code);
        }
        uint32_t written = 0;
        (void)TWIPCWriteNW(conn, reply.data(), static_cast<uint32_t>(reply.size()), &written);
        // Flushes before the disconnect so the client can read the whole reply.
        TWIPCFlush(conn);
      }
      TWIPCDisconnect(conn);
    }
  }
  TWIPC* pipe_;
  // Guards reply_ and requests_, which the test thread and Serve both touch.
  std::mutex mu_;
  Reply reply_;
  std::vector<std::pair<int32_t, int32_t>> requests_;
  std::thread thread_;
};

class TarnwayMibTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: clock_ first, so the fake Env is set before log_ and
  // pipe_ exist, and logged_ before log_, whose callback appends to it. The installation is
  // settled before any pipe is used.
  TarnwayMibTest() : log_(9, [this](std::string_view line) { logged_ += line; }), pipe_(log_) {
    twtest::SnmpInstallation();
  }
  void SetSnmp(const std::string& value) {
    // Writes a whole twmain.ini holding only the SNMP key, so each call replaces whatever the
    // previous one wrote.
    twtest::WriteFile(twtest::SnmpInstallation() + "twmain.ini",
                      "[Configuration]\r\nSNMP=" + value + "\r\n");
  }
  TarnwayMib& Mib() {
    // The MIB is built on first use, so a test can write twmain.ini first. Tests reset mib_ to
    // make a new one read the file and state again.
    if (!mib_)
      mib_ = std::make_unique<TarnwayMib>(log_, pipe_, [this] {
        // Stands in for starting twmain: it only counts the starts, so a test can check how many
        // there were.
        ++starts_;
        return uint32_t{0};
      });
    return *mib_;
  }
  // Runs one request on the object at index of the table with instance and value.
  int32_t Ask(uint32_t kind, size_t index, Oid instance, std::string* value) {
    // The MibObject is left default; Handle picks the object through index.
    return Mib().Handle(kind, index, MibObject{}, &instance, value);
  }
  int32_t Set(uint32_t kind, size_t index, uint32_t row, int32_t v) {
    // The value is encoded as an integer and the row becomes a one-component instance. Set(kind,
    // kState...)-style calls thus reach row n as instance n.
    std::string value = IntegerValue(v);
    Oid instance;
    (void)instance.Append(row);
    return Mib().Handle(kind, index, MibObject{}, &instance, &value);
  }
  static Oid Instance(uint32_t c) {
    Oid o;
    (void)o.Append(c);
    return o;
  }

  // Declared first, so it is destroyed last and Env::Default is restored only after the MIB, pipe
  // and log are gone.
  twtest::FakeClockEnv clock_;
  std::string logged_;
  AgentLog log_;
  ServerPipe pipe_;
  std::unique_ptr<TarnwayMib> mib_;
  int starts_ = 0;
};

// Indexes into the MIB's object table as Handle takes them: the scalars, then the run table's
// columns from 12 to 16.
constexpr size_t kRequested = 0, kName = 1, kServerId = 2, kRelease = 3, kState = 4;
constexpr size_t kColumnId = 12, kColumnName = 13, kColumnAction = 16;

std::string Text(uint32_t id) {
  return tw::message_text(id);
}

TEST_F(TarnwayMibTest, RepliesReachTheCacheOnlyWhenWholeAndWithinTheirBounds) {
  struct Case {
    const char* what;
    int32_t request;
    std::string reply;
    int expected;
    std::string logged;  // a text the log must hold
    uint32_t parsed = 0;  // what reading a whole reply into its cache answers
    size_t rows = 0;      // the runs a table reply read into its cache holds
  };
  // A 256-character name fills its field with no terminating NUL; the reader must still stop at
  // the field's end.
  std::string longName = StateReply(1, kServerInfoSize, std::string(256, 'N'));
  const Case cases[] = {
      {"state of 522", kServerInfo, StateReply(1), 0, ""},
      {"state of 1100, read whole", kServerInfo, StateReply(1, 1100), 0, ""},
      {"state of 521", kServerInfo, StateReply(1).substr(0, 8) + std::string(513, 'x'), 1,
       Text(TWFAIL_SNMP_READ_SIZE)},
      {"state of 5000, read whole", kServerInfo, StateReply(1, 5000), 0, ""},
      {"4 GiB claimed", kServerInfo, Words({kReplyServerInfo, -1}) + std::string(600, 'x'), 7,
       Text(TWFAIL_SNMP_PIPE_READ)},
      {"name without NUL", kServerInfo, longName, 0, ""},
      {"unknown code", kServerInfo, Words({9, 8}), 4, "unknown message (9)"},
      // The whole reply is read before its code is judged.
      {"unknown code cut short", kServerInfo, Words({9, 600}) + "xx", 1,
       Text(TWFAIL_SNMP_READ_SIZE)},
      {"table of no rows", kActivityTable, TableReply({}), 0, ""},
      {"table of 31 entries", kActivityTable, TableReply(std::vector<Entry>(30, Entry{0, 5, "r"})),
       0, "", 0, 30},
      // A client takes more runs than twmain lists, and stops at the first entry of id 0.
      {"table of 101 entries", kActivityTable,
       TableReply(std::vector<Entry>(100, Entry{0, 5, "r"})), 0, "", 0, 100},
      {"table not 8 + 364k", kActivityTable, Words({3, 8 + 364 + 4}) + std::string(368, '\0'), 0,
       ""},
      {"end entry with a text", kActivityTable,
       Words({3, 8 + 2 * 364}) + Words({0, 5}) + std::string(356, 'n') + Words({1, 0}) +
           std::string(356, 'e'),
       0, "", 0, 1},
      {"table without its end entry", kActivityTable,
       Words({3, 8 + 364}) + Words({0, 5}) + std::string(356, 'n'), 0, "", TWFAIL_SNMP_READ_SIZE},
      {"table answering a state request", kServerInfo, TableReply({}), 1,
       Text(TWFAIL_SNMP_READ_SIZE)},
      {"ack of 12", kDownServer, Words({kReplyAck, 12, 0}), 0, ""},
      {"ack", kStopServer, Ack(), 0, ""},
  };
  for (const Case& c : cases) {
    // A fresh server per case: its destructor shuts the pipe, so no case sees another case's
    // reply.
    PipeServer server([&](int32_t) { return c.reply; });
    logged_.clear();
    std::string reply;
    // The expected codes are the ones these cases pin down: 0 read whole, 1 cut short, 3 no
    // server, 4 unknown reply, 7 a claimed length that cannot be read.
    EXPECT_EQ(pipe_.Exchange(c.request, 0, &reply), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(reply, c.reply) << c.what;
      StateCache state;
      TableCache table;
      if (c.request == kServerInfo) {
        EXPECT_EQ(ParseStateReply(reply, &state), c.parsed) << c.what;
      }
      if (c.request == kActivityTable) {
        // Three placeholder rows show whether a failed parse left the cache alone. On failure the
        // size must still be 3; on success it is the parsed row count.
        table.rows.resize(3);
        EXPECT_EQ(ParseTableReply(reply, &table), c.parsed) << c.what;
        EXPECT_EQ(table.rows.size(), c.parsed != 0 ? 3u : c.rows) << c.what;  // 3: untouched
      }
    } else {
      // Each failed exchange must log its own reason and also the text saying the pipe's rest was
      // flushed.
      EXPECT_NE(logged_.find(c.logged), std::string::npos) << c.what << ": " << logged_;
      EXPECT_NE(logged_.find(Text(TWFAIL_SNMP_READ_FLUSHED)), std::string::npos) << c.what;
    }
  }
  // Texts stay within their fields.
  StateCache cache;
  ASSERT_EQ(ParseStateReply(longName, &cache), 0u);
  EXPECT_EQ(cache.name, std::string(256, 'N'));
  EXPECT_EQ(cache.release, "Release 2.0");
  // No server at all: 3, and the cache reads down.
  std::string reply;
  // Runs after the loop, when every server has shut its pipe, so nothing answers and Exchange
  // gives 3.
  EXPECT_EQ(pipe_.Exchange(kServerInfo, 0, &reply), 3);
}

TEST_F(TarnwayMibTest, GetsServeTheCachesAndAnEmptyTableHasNoRows) {
  PipeServer server([](int32_t code) {
    return code == kServerInfo ? StateReply(kStateShuttingDown) : TableReply({});
  });
  std::string v;
  EXPECT_EQ(Ask(kMsgGet, kName, Instance(0), &v), kNoError);
  EXPECT_EQ(v, "Tarnway/Test");
  EXPECT_EQ(Ask(kMsgGet, kRelease, Instance(0), &v), kNoError);
  EXPECT_EQ(v, "Release 2.0");
  EXPECT_EQ(Ask(kMsgGet, kServerId, Instance(0), &v), kNoError);
  EXPECT_EQ(v, IntegerValue(7));
  EXPECT_EQ(Ask(kMsgGet, kState, Instance(0), &v), kNoError);
  EXPECT_EQ(v, IntegerValue(kStateShuttingDown));
  // A scalar exists only at instance 0, so instance 1 is no such name.
  EXPECT_EQ(Ask(kMsgGet, kState, Instance(1), &v), kNoSuchName);
  EXPECT_EQ(Ask(kMsgSetTest, kState, Instance(0), &v), kReadOnly);
  for (uint32_t row : {0u, 1u, 2u}) {
    // With only the end entry listed, no row exists, not even row 0. GetNext from any row finds
    // nothing.
    EXPECT_EQ(Ask(kMsgGet, kColumnId, Instance(row), &v), kNoSuchName) << row;
    EXPECT_EQ(Ask(kMsgGetNext, kColumnName, Instance(row), &v), kNoSuchName) << row;
  }
  // The whole walk asked for each cache once.
  EXPECT_EQ(pipe_.requests(kServerInfo), 1);
  // The counts are taken from the pipe, not the server, so they show the MIB's cache kept the get
  // walk to one request per reply kind.
  EXPECT_EQ(pipe_.requests(kActivityTable), 1);
}

TEST_F(TarnwayMibTest, AWalkOfThirtyRowsAsksForTheTableOncePerCachePeriod) {
  std::vector<Entry> runs;
  // Run i gets id 100 + i and closing i % 2. Rows are numbered from 1, so row 30 is "run30".
  for (int32_t i = 1; i <= 30; ++i) runs.push_back({i % 2, 100 + i, "run" + std::to_string(i)});
  PipeServer server([&](int32_t) { return TableReply(runs); });
  auto walk = [&] {
    // GetNext from an empty identifier; Handle moves at forward each time. Each of the five
    // columns 12 to 16 must yield exactly the 30 rows before it stops.
    for (size_t column = kColumnId; column <= kColumnAction; ++column) {
      Oid at;
      std::string v;
      uint32_t rows = 0;
      while (Mib().Handle(kMsgGetNext, column, MibObject{}, &at, &v) == kNoError) ++rows;
      EXPECT_EQ(rows, 30u) << column;
    }
  };
  walk();
  walk();
  EXPECT_EQ(pipe_.requests(kActivityTable), 1);
  // One microsecond past the cache period, and Age drops the cached table so the third walk must
  // fetch it again.
  clock_.Advance(kCacheMicros + 1);
  Mib().Age();
  walk();
  EXPECT_EQ(pipe_.requests(kActivityTable), 2);
  std::string v;
  EXPECT_EQ(Ask(kMsgGet, kColumnName, Instance(30), &v), kNoError);
  EXPECT_EQ(v, "run30");
}

TEST_F(TarnwayMibTest, ServerStateSetsFollowTheCachedState) {
  SetSnmp("2");
  struct Case {
    int32_t state;  // 0: twmain does not answer
    int32_t value;
    int32_t expected;
  };
  // Value 1 starts, 2 downs, 3 stops (see the commits below). Running accepts down or stop,
  // shutting down only stop, stopping nothing, and an unanswered pipe only start. 0 and 4 are
  // outside the values.
  const Case cases[] = {
      {kStateRunning, 1, kBadValue},      {kStateRunning, 2, kNoError},
      {kStateRunning, 3, kNoError},       {kStateShuttingDown, 1, kBadValue},
      {kStateShuttingDown, 2, kBadValue}, {kStateShuttingDown, 3, kNoError},
      {kStateStopping, 1, kBadValue},     {kStateStopping, 2, kBadValue},
      {kStateStopping, 3, kBadValue},     {0, 1, kNoError},
      {0, 2, kBadValue},                  {0, 3, kBadValue},
      {kStateRunning, 0, kBadValue},      {kStateRunning, 4, kBadValue},
  };
  for (const Case& c : cases) {
    // A new MIB per case, so the state is read from this case's server and not from a cache.
    mib_.reset();
    std::unique_ptr<PipeServer> server;
    if (c.state != 0)
      server = std::make_unique<PipeServer>([&](int32_t code) {
        return code == kServerInfo ? StateReply(c.state) : Ack();
      });
    EXPECT_EQ(Set(kMsgSetTest, kRequested, 0, c.value), c.expected)
        << "state " << c.state << " value " << c.value;
  }
  // A value that is no 4-byte integer is an illegal value too, and says so.
  for (const std::string& bad : {std::string("ab"), std::string(), IntegerValue(2) + "x"}) {
    logged_.clear();
    std::string value = bad;
    // Each of these is refused: a 2-byte value, an empty one, and a 4-byte integer with an extra
    // byte.
    EXPECT_EQ(Ask(kMsgSetTest, kRequested, Instance(0), &value), kBadValue);
    EXPECT_NE(logged_.find("SetServerState - illegal value"), std::string::npos) << logged_;
  }
  // The commits: down and stop go to twmain, start runs it.
  mib_.reset();
  {
    PipeServer server([](int32_t code) {
      return code == kServerInfo ? StateReply(kStateRunning) : Ack();
    });
    EXPECT_EQ(Set(kMsgSetCommit, kRequested, 0, 2), kNoError);
    EXPECT_EQ(Set(kMsgSetCommit, kRequested, 0, 3), kNoError);
    // Only the two commits reach twmain, each with argument 0. No state request is recorded during
    // these commits.
    EXPECT_EQ(server.requests(),
              (std::vector<std::pair<int32_t, int32_t>>{{kDownServer, 0}, {kStopServer, 0}}));
    std::string v;
    // The requested-state object then reads back the last value committed.
    EXPECT_EQ(Ask(kMsgGet, kRequested, Instance(0), &v), kNoError);
    EXPECT_EQ(v, IntegerValue(3));
  }
  // twmain gone: a down cannot be sent.
  EXPECT_EQ(Set(kMsgSetCommit, kRequested, 0, 2), kGenErr);
}

TEST_F(TarnwayMibTest, TwoStartsWithinTwentySecondsStartTwmainOnce) {
  SetSnmp("2");
  for (int i = 0; i < 2; ++i) {
    // No server runs, so the state reads as unanswered, where only start (1) is allowed.
    EXPECT_EQ(Set(kMsgSetTest, kRequested, 0, 1), kNoError);
    EXPECT_EQ(Set(kMsgSetCommit, kRequested, 0, 1), kNoError);
    // The second start comes kStartMicros − 2 s after the first, so starts_ stays 1.
    clock_.Advance(kStartMicros - 2'000'000);
  }
  EXPECT_EQ(starts_, 1);
  // Now the clock is 2·kStartMicros − 2 s + 1 µs past the first start, and kStartMicros + 1 µs
  // past the second, so this start runs twmain again.
  clock_.Advance(2'000'001);
  EXPECT_EQ(Set(kMsgSetTest, kRequested, 0, 1), kNoError);
  EXPECT_EQ(Set(kMsgSetCommit, kRequested, 0, 1), kNoError);
  EXPECT_EQ(starts_, 2);
}

TEST_F(TarnwayMibTest, TheSnmpValueDecidesWhetherSetsAreAllowed) {
  struct Case {
    const char* value;
    int32_t expected;
    bool reported;
  };
  // Only "2" allows sets. A value that is not a number is read-only too, and it alone is logged
  // with TWFAIL_SNMP_SETTING.
  const Case cases[] = {{"2", kNoError, false}, {"1", kReadOnly, false},
                        {"0", kReadOnly, false}, {"x", kReadOnly, true}};
  PipeServer server([](int32_t code) {
    return code == kServerInfo ? StateReply(kStateRunning) : TableReply({{0, 41, "a"}});
  });
  for (const Case& c : cases) {
    SetSnmp(c.value);
    // A new MIB per case, so this case's twmain.ini value is the one read.
    mib_.reset();
    logged_.clear();
    EXPECT_EQ(Set(kMsgSetTest, kRequested, 0, 2), c.expected) << c.value;
    EXPECT_EQ(Set(kMsgSetTest, kColumnAction, 1, 1), c.expected) << c.value;
    EXPECT_EQ(logged_.find(Text(TWFAIL_SNMP_SETTING)) != std::string::npos, c.reported)
        << c.value;
    std::string v;
    EXPECT_EQ(Ask(kMsgGet, kName, Instance(0), &v), kNoError) << c.value;
    // Gets keep working whatever the SNMP value says.
    EXPECT_EQ(Ask(kMsgGet, kColumnId, Instance(1), &v), kNoError) << c.value;
    // Read once: a later change of the file does not count.
    SetSnmp(c.expected == kNoError ? "1" : "2");
    EXPECT_EQ(Set(kMsgSetTest, kRequested, 0, 2), c.expected) << c.value;
  }
}

TEST_F(TarnwayMibTest, ATwoRowCloseAndKillActsOnEachRowsOwnRun) {
  SetSnmp("2");
  PipeServer server([](int32_t code) {
    return code == kActivityTable ? TableReply({{0, 11, "first"}, {0, 22, "second"}}) : Ack();
  });
  // One request: both rows tested, then both committed.
  EXPECT_EQ(Set(kMsgSetTest, kColumnAction, 1, 1), kNoError);
  // Row 2 carries value 2, so its commit must kill while row 1's closes.
  EXPECT_EQ(Set(kMsgSetTest, kColumnAction, 2, 2), kNoError);
  // twmain's table changes meanwhile: the commits still act on the runs tested.
  server.set_reply([](int32_t code) {
    return code == kActivityTable ? TableReply({{0, 22, "second"}}) : Ack();
  });
  // The table now lists only run 22 in row 1, yet the commits must still act on runs 11 and 22 as
  // tested.
  EXPECT_EQ(Set(kMsgSetCommit, kColumnAction, 1, 1), kNoError);
  EXPECT_EQ(Set(kMsgSetCommit, kColumnAction, 2, 2), kNoError);
  auto requests = server.requests();
  // The first request is the table fetch made by the tests, so it is dropped before comparing the
  // actions.
  std::vector<std::pair<int32_t, int32_t>> acts(requests.begin() + 1, requests.end());
  EXPECT_EQ(acts, (std::vector<std::pair<int32_t, int32_t>>{{kCloseActivity, 11},
                                                           {kKillActivity, 22}}));
  // A commit with no test before it acts on nothing.
  EXPECT_EQ(Set(kMsgSetCommit, kColumnAction, 1, 2), kGenErr);
  // Bad values and rows.
  struct Case {
    uint32_t row;
    std::string value;
    int32_t expected;
  };
  // Values 0 and 3 are outside close (1) and kill (2), and "ab" is no integer. Row 2 is no such
  // name against the one-row table twmain now lists, and row 0 never exists.
  const Case cases[] = {{1, IntegerValue(3), kBadValue},
                        {1, IntegerValue(0), kBadValue},
                        {1, "ab", kBadValue},
                        {2, IntegerValue(1), kNoSuchName},
                        {0, IntegerValue(1), kNoSuchName}};
  for (const Case& c : cases) {
    std::string value = c.value;
    EXPECT_EQ(Ask(kMsgSetTest, kColumnAction, Instance(c.row), &value), c.expected) << c.row;
  }
  std::string v;
  EXPECT_EQ(Ask(kMsgSetTest, kColumnName, Instance(1), &v), kReadOnly);
  // The action column reads as 0 whatever was set before.
  EXPECT_EQ(Ask(kMsgGet, kColumnAction, Instance(1), &v), kNoError);
  EXPECT_EQ(v, IntegerValue(0));
}

}  // namespace
