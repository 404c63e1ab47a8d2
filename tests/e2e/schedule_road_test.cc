// Schedules on the road with real processes: activities whose settings give no next run (no
// repeat, or a dependent naming the activity itself) run once and are not due again, and a
// server whose registration another client of the control store stops registers again at its
// next poll, runs activities by name again and takes each due activity once, with its Lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "road_fixture.h"

namespace {

using road::Count;
using road::Has;
using road::LineWith;
using road::kWaitMs;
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
                                     "Statement=echo " + name + " >> '" + path("stamps.txt") +
                                         "'"};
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
       {"RepeatScope:number=4", "RepeatInterval:number=1", "Dependents:textlist=OwnDependent,Next"}},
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
  EXPECT_TRUE(Has(ServerDocument(), "{\"name\":\"ServerStatus\",\"type\":\"number\",\"value\":2.0}"))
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

}  // namespace
