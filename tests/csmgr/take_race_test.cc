// Two servers of one cluster racing for the same due activities: two real ctlstore
// processes, each of its own installation directory and data root, sharing one
// Administrator database, each driven by its own client process that takes activities as
// fast as it can and reports each run done at once. The shared database is a file named by
// its absolute path, or a database of a server that both data roots' server maps hold in
// PostgreSQL (with the Log database beside it, which both servers then write to).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ctlstore_fixture.h"
#include "process_io.h"
#include "store_fixture.h"

namespace twtest {
namespace {

namespace code = wire::code;

using storetest::Engine;

class TakeRaceTest : public CtlstoreTest, public ::testing::WithParamInterface<Engine> {
 protected:
  // One server of the cluster: its installation directory, data root and process.
  struct Server {
    std::string name;
    std::string dir;   // installation directory, ending in "/"
    std::string root;  // its data root (PLEXA_ROOT), ending in "/"
    TWProcProcess* process = nullptr;
    GVNOTEID document = 0;  // its Configuration\\Server document
  };

  void SetUp() override {
    CtlstoreTest::SetUp();
    if (HasFatalFailure()) return;
    servers_[0] = {"ALPHA", dir_.path(), dir_ / "plexa/"};
    servers_[1] = {"BETA", dir_ / "beta/", dir_ / "beta/plexa/"};
    std::filesystem::create_directories(servers_[1].root + "local");
    std::filesystem::create_symlink(inst_ + "/ctlstore", servers_[1].dir + "ctlstore");
    ASSERT_NO_FATAL_FAILURE(store_.SetUp(GetParam(), servers_[0].root));
    if (store_.skipped()) GTEST_SKIP() << store_.skipped();
    const bool held = GetParam() == Engine::kPostgres;
    // Both installations map the server name to the same PostgreSQL database.
    if (held)
      std::filesystem::copy_file(servers_[0].root + "servers.map",
                                 servers_[1].root + "servers.map");
    const std::string adminServer = held ? storetest::Store::kServer : "";
    const std::string adminFile = held ? "admin.odb" : dir_ / "shared/admin.odb";
    std::filesystem::create_directories(dir_ / "shared");
    for (const Server& s : servers_) {
      WriteFile(s.dir + "twmain.ini",
                "[Configuration]\r\nDirectory=" + s.dir + "\r\nTarnway=" + s.name +
                    "\r\nAdminServer=" + adminServer + "\r\nAdminDatabase=" + adminFile +
                    "\r\nKitType=2\r\nDiagnostics=0\r\n");
      // On files each server logs into the log database of its own data root.
      if (!held) {
        ASSERT_EQ(GVDatabaseCreate("", (s.root + "local/log.odb").c_str(), nullptr, 0, "",
                                   (inst_ + "/QTWLOG.OTM").c_str(), 2, 0),
                  0u);
      }
    }
    if (held) {
      ASSERT_EQ(GVDatabaseCreate(adminServer.c_str(), "log.odb", nullptr, 0, "",
                                 (inst_ + "/QTWLOG.OTM").c_str(), 2, 0),
                0u);
    }
    ASSERT_EQ(GVDatabaseCreate(adminServer.c_str(), adminFile.c_str(), nullptr, 0, "",
                               (inst_ + "/QTWADM.OTM").c_str(), 2, 0),
              0u);
    ASSERT_EQ(GVDatabaseOpen(adminServer.c_str(), adminFile.c_str(), 0, &admin_), 0u);
    GVDOC doc = 0;
    adminDoc_ = NewDoc("Configuration\\Administrator", {});
    ASSERT_EQ(GVDocumentOpen(admin_, adminDoc_, 0, &doc), 0u);
    PutTextItem(doc, "LogDatabase", "log.odb");
    if (held) PutTextItem(doc, "LogServer", adminServer);
    PutNumber(doc, "Revision", 0x20000);
    ASSERT_EQ(GVDocumentClose(doc, 0), 0u);
    for (Server& s : servers_) s.document = NewDoc("Configuration\\Server", {{"Name", s.name}});
  }

  void TearDown() override {
    for (Server& s : servers_) {
      if (s.process == nullptr) continue;
      TWProcProcessKill(s.process);
      TWProcProcessWait(s.process);
      TWProcProcessFree(s.process);
    }
    CtlstoreTest::TearDown();
    store_.TearDown();
  }

  // Makes dir the installation of this process, so that the pipe reached is its server's.
  static void Become(const std::string& dir) {
    TWPlatTerm();
    ASSERT_EQ(TWPlatInit((dir + "ctlstore").c_str()), 0u);
  }

  // What the control store of s wrote (its output, errors with any sanitizer report, and
  // its own error file), for the message of a failure.
  static std::string Said(const Server& s) {
    std::string text = s.name;
    for (const char* file : {"ctlstore.out", "ctlstore.err", "twmain.err"})
      if (std::filesystem::exists(s.dir + file))
        text += "\n--- " + std::string(file) + ":\n" + ReadFile(s.dir + file);
    return text;
  }

  void StartServer(Server& s) {
    Become(s.dir);
    ScopedEnv root("PLEXA_ROOT", s.root.c_str());
    ASSERT_EQ(tw::ShellExecDetached("ctlstore", s.dir + "ctlstore.out", s.dir + "ctlstore.err",
                                    &s.process),
              0u);
    // A sanitizer build on a busy machine takes seconds to start; one that exited will not.
    int exitCode = -1;
    for (int i = 0; i < 6000 && !TWIPCExists(wire::kPipeName, 0); ++i) {
      if ((exitCode = TWProcProcessExitCode(s.process)) != -1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(exitCode, -1) << "exited: " << Said(s);
    ASSERT_TRUE(TWIPCExists(wire::kPipeName, 0)) << Said(s);
  }

  void StopServer(Server& s) {
    Become(s.dir);
    EXPECT_EQ(StatusOf(Exchange(Block(code::kShutdown, 16))), 0u) << Said(s);
    TWProcProcessWait(s.process);
    EXPECT_EQ(TWProcProcessExitCode(s.process), 0) << Said(s);
    TWProcProcessFree(s.process);
    s.process = nullptr;
  }

  // An activity due an hour ago whose take moves it a day ahead: due exactly once.
  GVNOTEID DueOnce(const std::string& name) {
    const GVNOTEID id = NewActivity(name);
    MakeDue(id, true);
    return id;
  }

  // A client of server s in a child process: once told to go, takes activities and reports
  // each done until nothing has been due three times running. Writes one line per take
  // ("name") or failure ("!status") to out.
  [[noreturn]] static void Client(const Server& s, int go, int out) {
    TWPlatTerm();
    std::ostringstream lines;
    if (TWPlatInit((s.dir + "ctlstore").c_str()) != 0) {
      lines << "!init\n";
    } else {
      char byte = 0;
      if (::read(go, &byte, 1) != 1) lines << "!go\n";
      for (int idle = 0, round = 0; idle < 3 && round < 10000; ++round) {
        std::vector<uint8_t> r =
            Exchange(Block(code::kNextActivity, wire::next_activity::kMinLength));
        const int32_t handle = r.empty() ? 0 : WordAt(r, wire::next_activity::kHandle);
        if (r.empty() || StatusOf(r) != 0) {
          lines << "!" << (r.empty() ? 0xFFFFFFFFu : StatusOf(r)) << "\n";
          break;
        }
        if (handle == 0) {
          ++idle;
          continue;
        }
        idle = 0;
        lines << TextAt(r, wire::next_activity::kName) << "\n";
        std::vector<uint8_t> done = Block(code::kDoneActivity, wire::done_activity::kMinLength);
        tw::put_i32(done.data() + wire::done_activity::kHandle, handle);
        if (StatusOf(Exchange(done)) != 0) lines << "!done " << handle << "\n";
      }
    }
    const std::string text = lines.str();
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(out, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }

  // The first NextActivity of server s: the name of what it took ("" for nothing).
  static std::string TakeOne(Server& s) {
    Become(s.dir);
    std::vector<uint8_t> r = Exchange(Block(code::kNextActivity, wire::next_activity::kMinLength));
    EXPECT_FALSE(r.empty());
    if (r.empty()) return "<no answer>";
    EXPECT_EQ(StatusOf(r), 0u) << s.name;
    return WordAt(r, wire::next_activity::kHandle) == 0 ? ""
                                                        : TextAt(r, wire::next_activity::kName);
  }
  // The notes of late reports that name activity, in the server logs and the operations log
  // (where a server whose registration was ended writes until it registers again).
  int LateReports(const std::string& activity) {
    GVDB log = 0;
    const bool held = GetParam() == Engine::kPostgres;
    const std::string file = held ? "log.odb" : servers_[0].root + "local/log.odb";
    EXPECT_EQ(GVDatabaseOpen(held ? storetest::Store::kServer : "", file.c_str(), 0, &log), 0u);
    GVINDEX index = 0;
    EXPECT_EQ(GVIndexOpen(log, &index), 0u);
    EXPECT_EQ(GVIndexSearch(index, "SELECT Form = 'Server' | Form = 'Operation'", 0, 0), 0u);
    int n = 0;
    const std::string late = "Late report of a run that no longer holds the activity";
    GVNOTEID id = 0;
    while (GVIndexNavigate(index, GVNAV_NEXT, 0, &id, nullptr) == 0) {
      GVDOC doc = 0;
      if (GVDocumentOpen(log, id, GVOPEN_READONLY, &doc) != 0) continue;
      std::string body(1 << 16, '\0');
      uint32_t kind = GVTYPE_TEXT;
      if (GVItemFetch(doc, "Body", &kind, 0, static_cast<uint32_t>(body.size()), body.data()) == 0)
        body.resize(std::strlen(body.c_str()));
      else
        body.clear();
      GVDocumentClose(doc, GVCLOSE_DISCARD);
      // The note, then its detail line naming the activity.
      for (size_t at = body.find(late); at != std::string::npos; at = body.find(late, at + 1)) {
        const size_t next = body.find('\n', at);
        const size_t end = next == std::string::npos ? next : body.find('\n', next + 1);
        if (next != std::string::npos &&
            body.substr(next + 1, end == std::string::npos ? end : end - next - 1)
                    .find("= " + activity) != std::string::npos)
          ++n;
      }
    }
    GVIndexClose(index);
    GVDatabaseClose(log, 0);
    return n;
  }

  void SetNumber(GVNOTEID id, const char* item, double value) {
    GVDOC doc = 0;
    ASSERT_EQ(GVDocumentOpen(admin_, id, 0, &doc), 0u);
    PutNumber(doc, item, value);
    ASSERT_EQ(GVDocumentClose(doc, 0), 0u);
  }

  std::array<Server, 2> servers_;
  GVNOTEID adminDoc_ = 0;
  storetest::Store store_;
};

// A server killed (with its control store) in the middle of a run: once it has been silent
// for four status intervals the other server's registration judges it dead and ends its
// run (abnormally: it is not run twice), its Lock released, and the other server takes the
// work due since; the killed server registers again when it is started again.
TEST_P(TakeRaceTest, AKilledServersRunGoesToTheServerThatJudgesItDead) {
  SetNumber(adminDoc_, "StatusInterval", 5);
  const GVNOTEID held = NewActivity("Held");
  MakeDue(held);
  Server& alpha = servers_[0];
  Server& beta = servers_[1];
  StartServer(alpha);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Simple(code::kInit), 0u);
  EXPECT_EQ(ItemNumber(alpha.document, "ServerStatus"), 2);
  ASSERT_EQ(TakeOne(alpha), "Held");
  EXPECT_NE(ItemNumber(held, "Lock"), 0);
  TWProcProcessKill(alpha.process);
  TWProcProcessWait(alpha.process);
  TWProcProcessFree(alpha.process);
  alpha.process = nullptr;
  // An hour of silence stands for the dead-server interval.
  {
    const GVTIMEDATE seen = HourAgo();
    GVDOC doc = 0;
    ASSERT_EQ(GVDocumentOpen(admin_, alpha.document, 0, &doc), 0u);
    EXPECT_EQ(GVItemPut(doc, "Time", GVTYPE_TIME, 0, GVTYPE_TIME, &seen, 0), 0u);
    ASSERT_EQ(GVDocumentClose(doc, 0), 0u);
  }
  const GVNOTEID later = NewActivity("Later");
  MakeDue(later);
  StartServer(beta);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Simple(code::kInit), 0u);
  EXPECT_EQ(ItemNumber(alpha.document, "ServerStatus"), 0);
  EXPECT_EQ(ItemNumber(held, "Lock"), 0);
  EXPECT_EQ(TakeOne(beta), "Later");
  EXPECT_NE(ItemNumber(later, "Lock"), 0);
  StartServer(alpha);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Simple(code::kInit), 0u);
  EXPECT_EQ(ItemNumber(alpha.document, "ServerStatus"), 2);
  EXPECT_EQ(TakeOne(alpha), "") << "neither run is taken twice";
  for (Server& s : servers_) StopServer(s);
}

// A server that was silent, not dead (its control store still holds the run), comes back
// after another server has judged it dead, ended its run and taken the activity again: its
// late reports of that run (a log line, the end) change nothing of the activity, of the
// run that holds it now or of either run's Log document; its next status registers it
// again, and the run holding the activity ends as usual. Each late report, before the
// status or after it, is noted once, naming its activity.
TEST_P(TakeRaceTest, ALateReportOfARunTakenOverChangesNothing) {
  SetNumber(adminDoc_, "StatusInterval", 5);
  const GVNOTEID held = NewActivity("Held");
  MakeDue(held);
  // Taken once: beta does not take it again after the clean-up.
  const GVNOTEID after = DueOnce("Reported after the status");
  Server& alpha = servers_[0];
  Server& beta = servers_[1];
  StartServer(alpha);
  ASSERT_FALSE(HasFatalFailure());
  Become(alpha.dir);
  std::map<std::string, int32_t> handles;
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> r =
        Exchange(Block(code::kNextActivity, wire::next_activity::kMinLength));
    ASSERT_EQ(StatusOf(r), 0u);
    ASSERT_NE(WordAt(r, wire::next_activity::kHandle), 0);
    handles[TextAt(r, wire::next_activity::kName)] = WordAt(r, wire::next_activity::kHandle);
  }
  const int32_t alphaHandle = handles["Held"];
  const int32_t afterHandle = handles["Reported after the status"];
  ASSERT_NE(alphaHandle, 0);
  ASSERT_NE(afterHandle, 0);
  const double alphaLog = ItemNumber(held, "LogID");
  EXPECT_EQ(ItemNumber(held, "Lock"), alpha.document);
  // Silent for an hour as far as the other server can tell.
  {
    const GVTIMEDATE seen = HourAgo();
    GVDOC doc = 0;
    ASSERT_EQ(GVDocumentOpen(admin_, alpha.document, 0, &doc), 0u);
    EXPECT_EQ(GVItemPut(doc, "Time", GVTYPE_TIME, 0, GVTYPE_TIME, &seen, 0), 0u);
    ASSERT_EQ(GVDocumentClose(doc, 0), 0u);
  }
  StartServer(beta);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Simple(code::kInit), 0u);
  EXPECT_EQ(ItemNumber(alpha.document, "ServerID"), 0) << "alpha judged dead";
  EXPECT_EQ(ItemNumber(held, "Lock"), 0);
  EXPECT_EQ(ItemNumber(held, "Failures"), 0) << "a clean-up does not know how the run went";
  MakeDue(held);
  ASSERT_EQ(TakeOne(beta), "Held");
  const double run = ItemNumber(held, "LockRun");
  const double betaLog = ItemNumber(held, "LogID");
  const std::string ranTime = ItemText(held, "RanTime");
  EXPECT_EQ(ItemNumber(held, "Lock"), beta.document);
  EXPECT_NE(betaLog, alphaLog);

  // alpha's late reports: a log line of its run, then its end.
  Become(alpha.dir);
  const std::string line = "a late line";
  std::vector<uint8_t> log = Block(code::kLog, wire::log_request::kText + 64);
  tw::put_i32(log.data() + wire::log_request::kMode, wire::log_request::kModeText);
  tw::put_i32(log.data() + wire::log_request::kHandle, alphaHandle);
  tw::put_i32(log.data() + wire::log_request::kMessageId, 0);
  std::memcpy(log.data() + wire::log_request::kText, line.c_str(), line.size() + 1);
  EXPECT_EQ(StatusOf(Exchange(log)), 0u);
  std::vector<uint8_t> done = Block(code::kDoneActivity, wire::done_activity::kMinLength);
  tw::put_i32(done.data() + wire::done_activity::kHandle, alphaHandle);
  EXPECT_EQ(StatusOf(Exchange(done)), 0u);
  EXPECT_EQ(ItemNumber(held, "Lock"), beta.document) << "beta's Lock kept";
  EXPECT_EQ(ItemNumber(held, "LockRun"), run);
  EXPECT_EQ(ItemNumber(held, "LogID"), betaLog);
  EXPECT_EQ(ItemText(held, "RanTime"), ranTime);
  EXPECT_EQ(ItemNumber(held, "Failures"), 0);
  EXPECT_EQ(TakeOne(beta), "") << "Held is not taken again while beta runs it";
  EXPECT_EQ(TakeOne(alpha), "");

  // The other run's runner reports before the status, its server after it.
  tw::put_i32(log.data() + wire::log_request::kHandle, afterHandle);
  EXPECT_EQ(StatusOf(Exchange(log)), 0u);

  // alpha's next status finds its registration ended and registers anew.
  std::vector<uint8_t> alive = Block(code::kServerState, wire::server_state::kMinLength);
  tw::put_i32(alive.data() + wire::server_state::kState, CSMGR_STATE_ALIVE);
  EXPECT_EQ(StatusOf(Exchange(alive)), static_cast<uint32_t>(TWFAIL_SERVER_TAKEN_OVER));
  EXPECT_EQ(ItemNumber(alpha.document, "ServerID"), alpha.document);
  EXPECT_EQ(ItemNumber(alpha.document, "ServerStatus"), 2);
  EXPECT_EQ(StatusOf(Exchange(alive)), 0u) << "registered: the next status is an ordinary one";
  EXPECT_EQ(ItemNumber(held, "Lock"), beta.document);
  // The end of the other run comes after the status: nothing changes, and the run is noted
  // once.
  const std::string afterEnd = ItemText(after, "ErrorMsg");
  tw::put_i32(done.data() + wire::done_activity::kHandle, afterHandle);
  EXPECT_EQ(StatusOf(Exchange(done)), 0u);
  EXPECT_EQ(ItemNumber(after, "Lock"), 0);
  EXPECT_EQ(ItemText(after, "ErrorMsg"), afterEnd);
  EXPECT_EQ(LateReports("Held"), 1);
  EXPECT_EQ(LateReports("Reported after the status"), 1);

  // beta's run ends as usual.
  Become(beta.dir);
  std::vector<uint8_t> r2 = Exchange(Block(code::kNextActivity, wire::next_activity::kMinLength));
  EXPECT_EQ(WordAt(r2, wire::next_activity::kHandle), 0);
  // beta's handle is the first slot's: it took nothing else.
  tw::put_i32(done.data() + wire::done_activity::kHandle, wire::kFirstSlotHandle);
  EXPECT_EQ(StatusOf(Exchange(done)), 0u) << Said(beta);
  EXPECT_EQ(ItemNumber(held, "Lock"), 0);
  EXPECT_EQ(ItemNumber(held, "LogID"), 0);
  EXPECT_NE(ItemText(held, "RanTime"), ranTime);
  for (Server& s : servers_) StopServer(s);
}

TEST_P(TakeRaceTest, EachDueActivityGoesToExactlyOneServer) {
  constexpr int kActivities = 120;
  std::vector<GVNOTEID> ids;
  for (int i = 0; i < kActivities; ++i) ids.push_back(DueOnce("Act" + std::to_string(i)));
  for (Server& s : servers_) {
    StartServer(s);
    ASSERT_FALSE(HasFatalFailure());
  }

  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::array<int, 2> results{};
  std::array<pid_t, 2> clients{};
  for (size_t i = 0; i < servers_.size(); ++i) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    clients[i] = ::fork();
    ASSERT_GE(clients[i], 0);
    if (clients[i] == 0) {
      ::close(out[0]);
      ::close(go[1]);
      Client(servers_[i], go[0], out[1]);
    }
    ::close(out[1]);
    results[i] = out[0];
  }
  ::close(go[0]);
  ASSERT_EQ(::write(go[1], "gg", 2), 2);  // both start together
  ::close(go[1]);

  std::map<std::string, std::vector<std::string>> takers;  // activity -> servers that ran it
  for (size_t i = 0; i < servers_.size(); ++i) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(results[i], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    ::close(results[i]);
    int status = 0;
    ASSERT_EQ(::waitpid(clients[i], &status, 0), clients[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.front(), '!') << servers_[i].name << " failed: " << line;
      takers[line].push_back(servers_[i].name);
    }
  }
  for (int i = 0; i < kActivities; ++i) {
    const std::string name = "Act" + std::to_string(i);
    EXPECT_EQ(takers[name].size(), 1u)
        << name << " ran on " << ::testing::PrintToString(takers[name]);
    EXPECT_EQ(ItemNumber(ids[i], "Lock"), 0) << name;
  }
  for (Server& s : servers_) StopServer(s);
}

INSTANTIATE_TEST_SUITE_P(Stores, TakeRaceTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         storetest::EngineName);

}  // namespace
}  // namespace twtest
