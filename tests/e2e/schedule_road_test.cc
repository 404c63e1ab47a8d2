// Schedules on the road with real processes: activities whose settings give no next run (no
// repeat, or a dependent naming the activity itself) run once and are not due again; a
// server whose registration another client of the control store stops registers again at its
// next poll, runs activities by name again and takes each due activity once, with its Lock;
// runs go on when the control store is killed under them; a control store left by a killed
// server never serves beside another; and the Log's FinishTime holds a run's real end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "log_times.h"
#include "road_fixture.h"

namespace {

using road::Count;
using road::Has;
using road::kWaitMs;
using road::LineWith;
using road::Twmain;
using road::Within;
namespace wire = tw::csmgr;

class ScheduleRoad : public road::RoadFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RoadFixture::SetUp());
    MakeDatabases();
    ASSERT_NO_FATAL_FAILURE(InstallPlugin("command.twx"));
  }
  // A command activity that adds its name as a line to stamps.txt; its document id.
  int Stamping(const std::string& name, std::vector<std::string> items) {
    std::vector<std::string> args = {"new", adminDb_, "Activity\\Command", "Name=" + name,
                                     "Statement=echo " + name + " >> '" + path("stamps.txt") + "'"};
    args.insert(args.end(), items.begin(), items.end());
    return std::stoi(Adm(args));
  }
  // The lines name added to stamps.txt: its runs.
  size_t Runs(const std::string& name) {
    return Count(twtest::ReadFile(path("stamps.txt")), name + "\n");
  }
  // Runs the one-time activities Witness1..count one after another, each defined once the one
  // before has ended: polls enough for an activity that is due again at every poll to run
  // several times.
  void Witness(Twmain& server, int count) {
    for (int i = 1; i <= count; ++i) {
      const std::string name = "Witness" + std::to_string(i);
      Stamping(name, {"OneTime:number=1"});
      ASSERT_TRUE(Within(kWaitMs, [&] { return Runs(name) == 1; }))
          << name << " did not run\n"
          << server.Out() << server.Err() << ActivityLog();
    }
  }
  // A ServerState request with state, sent as any client of the control store can; its Status.
  uint32_t SayServerState(int32_t state) {
    uint8_t block[wire::server_state::kMinLength] = {};
    tw::put_i32(block + wire::server_state::kState, state);
    return StoreRequest(wire::code::kServerState, block, sizeof block);
  }
  std::string ServerDocument() {
    return Adm({"export", adminDb_, "--form", "Configuration\\Server"});
  }
  // A command activity that says it has started (name.started), waits for name.go, adds its
  // name to stamps.txt and ends with status code; its document id.
  int Waiting(const std::string& name, int code = 0) {
    const std::string base = path(name);
    return std::stoi(Adm({"new", adminDb_, "Activity\\Command", "Name=" + name,
                          "Statement=: > '" + base + ".started'; while [ ! -f '" + base +
                              ".go' ]; do /bin/sleep 0.05; done; echo " + name + " >> '" +
                              path("stamps.txt") + "'; exit " + std::to_string(code),
                          "OneTime:number=1"}));
  }
  bool Started(const std::string& name) { return std::filesystem::exists(path(name + ".started")); }
  void Go(const std::string& name) { twtest::WriteFile(path(name + ".go"), ""); }
  // The Log document of the run of name (an export line); empty while there is none.
  std::string LogOf(const std::string& name) {
    return LineWith(ActivityLog(), "\"value\":\"" + name + "\"");
  }
};

// Settings that give no next run: each activity runs at once, once, and stays enabled; a
// dependent naming the activity itself does not start it, the other dependent starts once.
TEST_F(ScheduleRoad, SettingsWithoutANextRunRunOnceAndAreNotDueAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"IntervalZero", {"RepeatScope:number=1", "RepeatInterval:number=0"}},
      {"IntervalNegative", {"RepeatScope:number=2", "RepeatInterval:number=-1"}},
      {"ScopeZero", {"RepeatScope:number=0", "RepeatInterval:number=1"}},
      {"ScopeFive", {"RepeatScope:number=5", "RepeatInterval:number=1"}},
      {"ScopeNegative", {"RepeatScope:number=-1", "RepeatInterval:number=1"}},
      {"OwnDependent",
       {"RepeatScope:number=4", "RepeatInterval:number=1",
        "Dependents:textlist=OwnDependent,Next"}},
  };
  for (const Case& c : cases) Stamping(c.name, c.items);
  // Due only when started by name.
  Stamping("Next", {"StartDate:time=2999-01-01 00:00:00", "RepeatScope:number=0"});

  Twmain server(inst_.path());
  ASSERT_TRUE(Within(kWaitMs,
                     [&] {
                       for (const Case& c : cases)
                         if (Runs(c.name) == 0) return false;
                       return Runs("Next") > 0;
                     }))
      << server.Out() << server.Err() << ActivityLog();
  ASSERT_NO_FATAL_FAILURE(Witness(server, 3));
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();

  const std::string stamps = twtest::ReadFile(path("stamps.txt"));
  const std::string docs = Adm({"export", adminDb_, "--form", "Activity\\Command"});
  for (const Case& c : cases) {
    EXPECT_EQ(Runs(c.name), 1u) << c.name << "\n" << stamps;
    const std::string doc = LineWith(docs, std::string("\"value\":\"") + c.name + "\"}");
    EXPECT_TRUE(Has(doc, "{\"name\":\"Enabled\",\"type\":\"text\",\"value\":\"1\"}")) << doc;
  }
  EXPECT_EQ(Runs("Next"), 1u) << stamps;
}

// Another client says the server went down: the control store ends its registration, and the
// server, at its next poll, registers again. Runs by name are served again, and an activity
// due since a day is taken with its Lock and runs only as its repeat asks, without holding
// up the others.
TEST_F(ScheduleRoad, AServerWhoseRegistrationIsStoppedRegistersAgainAtItsNextPoll) {
  Stamping("First", {"OneTime:number=1"});
  Twmain server(inst_.path());
  ASSERT_TRUE(Within(kWaitMs, [&] { return Runs("First") == 1; }))
      << server.Out() << server.Err() << ActivityLog();

  ASSERT_EQ(SayServerState(CSMGR_STATE_DOWN), TWSUCCESS);
  // Queued, due a day ago, repeating hourly: each take moves it on by an hour only.
  const int often = Stamping("Often", {"RepeatScope:number=1", "RepeatInterval:number=60",
                                       "SchedTime:time=" + twtest::LocalTimeAgo(86400)});
  Adm({"put", adminDb_, std::to_string(often), "ActivityID", "number", std::to_string(often)});
  ASSERT_NO_FATAL_FAILURE(Witness(server, 1));
  EXPECT_TRUE(
      Has(ServerDocument(), "{\"name\":\"ServerStatus\",\"type\":\"number\",\"value\":2.0}"))
      << ServerDocument();

  Stamping("ByName", {"StartDate:time=2999-01-01 00:00:00"});
  std::vector<std::string> env = twtest::InheritedEnv();
  env.push_back("PLEXA_ROOT=" + path("ordex"));
  twtest::ProcessResult byName = twtest::RunProgram({path("taskrun"), "ByName"}, env, inst_.path());
  EXPECT_EQ(byName.exitCode, 0) << byName.out << byName.err;
  EXPECT_EQ(Runs("ByName"), 1u);

  ASSERT_NO_FATAL_FAILURE(Witness(server, 3));
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();
  // Once for its day-old time, at most once more for the time its end left it due at.
  const size_t often_runs = Runs("Often");
  EXPECT_GE(often_runs, 1u);
  EXPECT_LE(often_runs, 2u);
  EXPECT_EQ(Runs("First"), 1u);
  EXPECT_EQ(Count(server.Out(), "Activity started 'Often'."), often_runs) << server.Out();
}

// The control store is killed while a run goes on: the server starts another at its next
// poll, which takes the run over; the run is neither closed nor killed, new work is taken
// meanwhile, and the run's end is recorded as it ended, never as terminated abnormally.
TEST_F(ScheduleRoad, RunsGoOnWhenTheControlStoreIsKilledAndTheirEndsAreRecorded) {
  Waiting("Held");
  Twmain server(inst_.path());
  ASSERT_TRUE(Within(kWaitMs, [&] { return Started("Held"); }))
      << server.Out() << server.Err() << ActivityLog();
  const std::vector<pid_t> store = server.Members("ctlstore");
  ASSERT_EQ(store.size(), 1u);
  ::kill(store[0], SIGKILL);
  ASSERT_TRUE(Within(kWaitMs,
                     [&] {
                       const std::vector<pid_t> now = server.Members("ctlstore");
                       return now.size() == 1 && now != store && TWIPCExists(wire::kPipeName, 0);
                     }))
      << server.Out() << server.Err();
  // Work is taken while the run of the lost control store goes on.
  ASSERT_NO_FATAL_FAILURE(Witness(server, 1));
  EXPECT_TRUE(Started("Held"));
  Go("Held");
  ASSERT_TRUE(Within(kWaitMs, [&] { return Has(LogOf("Held"), "\"FinishTime\""); }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();

  EXPECT_EQ(Runs("Held"), 1u);
  const std::string held = LogOf("Held");
  EXPECT_TRUE(Has(held, "Activity finished")) << held;
  const std::string log = ActivityLog();
  EXPECT_FALSE(Has(log, "terminated abnormally")) << log;
  EXPECT_FALSE(Has(server.Out(), "server is stopping")) << server.Out();
  EXPECT_FALSE(Has(server.Out(), "Activity Terminated Abnormally")) << server.Out();
}

// twmain killed while its control store serves, and another started with another run
// directory: the control store the first one left ends, and the installation is served by one
// control store, the new server's, which cleans up after the killed server.
TEST_F(ScheduleRoad, AControlStoreWhoseServerWasKilledNeverServesBesideTheNextOne) {
  Stamping("First", {"OneTime:number=1"});
  Twmain first(inst_.path());
  ASSERT_TRUE(Within(kWaitMs, [&] { return Runs("First") == 1; }))
      << first.Out() << first.Err() << ActivityLog();
  const std::vector<pid_t> orphan = first.Members("ctlstore");
  ASSERT_EQ(orphan.size(), 1u);
  first.Kill();

  twtest::TempDir otherBase;
  twtest::ScopedEnv other("TMPDIR", otherBase.path().c_str());
  Twmain second(inst_.path(), {}, "second");
  EXPECT_TRUE(Within(kWaitMs, [&] { return !road::Runs(orphan[0]); }))
      << "the control store of the killed server serves on beside the new one";
  ASSERT_NO_FATAL_FAILURE(Witness(second, 1));
  EXPECT_EQ(second.Members("ctlstore").size(), 1u);

  // A control store started by hand in a third run directory, while the server it would
  // stand beside lives, is refused.
  twtest::TempDir thirdBase;
  std::vector<std::string> env = {"TMPDIR=" + thirdBase.path(), "PLEXA_ROOT=" + path("ordex"),
                                  "PATH=" + inst_.path()};
  twtest::ProcessResult third = twtest::RunProgram({path("ctlstore")}, env, inst_.path());
  EXPECT_EQ(third.exitCode, 0) << third.out << third.err;
  EXPECT_TRUE(Has(third.err, "A control store manager already exists")) << third.err;
  EXPECT_EQ(second.Members("ctlstore").size(), 1u);
  second.Type("D\n");
  EXPECT_EQ(second.Wait(kWaitMs), 0) << second.Out() << second.Err();
  const std::string servers = Adm({"export", logDb_, "--form", "Server"});
  EXPECT_TRUE(Has(servers, "Tarnway terminated abnormally")) << servers;
}

// The Log's FinishTime holds the run's end to the hundredth, also when the server hears of
// the end late (it was frozen): never the start, never a whole second off, never before the
// run's own last line.
TEST_F(ScheduleRoad, FinishTimeHoldsTheRunsRealEnd) {
  Twmain server(inst_.path());
  ASSERT_TRUE(Within(kWaitMs, [&] { return Has(server.Out(), "====>"); }))
      << server.Out() << server.Err();
  for (const std::string name : {"Late1", "Late2", "Late3"}) {
    SCOPED_TRACE(name);
    Waiting(name, 3);
    ASSERT_TRUE(Within(kWaitMs, [&] { return Started(name); }))
        << server.Out() << server.Err() << ActivityLog();
    // Frozen, the server hears of the end only after it has gone on.
    server.Signal(SIGSTOP);
    Go(name);
    const bool ended = Within(kWaitMs, [&] { return server.Members("taskrun").empty(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    Within(kWaitMs, [&] { return std::chrono::steady_clock::now() >= until; });
    server.Signal(SIGCONT);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(Within(kWaitMs, [&] { return Has(LogOf(name), "\"FinishTime\""); }))
        << server.Out() << server.Err() << ActivityLog();
    const std::string doc = LogOf(name);
    const double finish = twtest::WallClockItem(doc, "FinishTime");
    const double start = twtest::WallClockItem(doc, "StartTime");
    const double lastLine = twtest::LineStamp(doc, "Error: Command ran and ended with status");
    ASSERT_NE(lastLine, 0) << doc;
    EXPECT_GT(finish, start) << doc;
    EXPECT_GE(finish, lastLine) << doc;
    EXPECT_LE(finish, lastLine + 0.3) << doc;
  }
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();
}

// Down while the scheduler waits on a poll (its control store silent) and a poll tick and the
// poll's find wait behind it: once the store answers, nothing new starts. The activity the
// poll took is given back, closed during the stop, and the server ends at once.
TEST_F(ScheduleRoad, AfterDownNothingNewStartsThoughAPollAndATickCameFirst) {
  Twmain server(inst_.path());
  ASSERT_TRUE(Within(kWaitMs, [&] { return Has(server.Out(), "====>"); }))
      << server.Out() << server.Err();
  server.Type("V + 2\n");
  const auto polls = [&] { return Count(server.Out(), "Polling for Activities."); };
  ASSERT_TRUE(Within(kWaitMs, [&] { return polls() >= 2; })) << server.Out();
  const std::vector<pid_t> store = server.Members("ctlstore");
  ASSERT_EQ(store.size(), 1u);
  ::kill(store[0], SIGSTOP);
  // A poll waits on the silent store once no more polls show for two poll intervals (ticks
  // come meanwhile).
  size_t seen = polls();
  auto quietSince = std::chrono::steady_clock::now();
  Within(kWaitMs, [&] {
    if (polls() != seen) {
      seen = polls();
      quietSince = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - quietSince >= std::chrono::seconds(2);
  });
  Stamping("Late", {"OneTime:number=1"});
  // Help posts nothing and shows the prompt again: once it shows, the console has posted Down.
  const size_t prompts = Count(server.Out(), "====>");
  server.Type("D\nH\n");
  ASSERT_TRUE(Within(kWaitMs, [&] { return Count(server.Out(), "====>") > prompts; }))
      << server.Out();
  ::kill(store[0], SIGCONT);
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Out() << server.Err();
  EXPECT_EQ(Runs("Late"), 0u);
  EXPECT_FALSE(Has(server.Out(), "Activity started 'Late'.")) << server.Out();
  EXPECT_TRUE(Has(server.Out(), "Starting Shutdown...")) << server.Out();
}

}  // namespace
