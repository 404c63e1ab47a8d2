// The small activities on the road with real processes: twmain schedules a poll of a SQLite
// queue through sqlcli.twx that sees the queued row and starts the command it lists, an
// agent run by the script activity, a back-up of the Administrator database and a purge of
// the log, each run by taskrun; what they leave must be what they were asked for. A command
// whose runner, or the process that keeps it, is killed. And a scripted agent run by the
// script activity in a cluster installed from the kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "road_fixture.h"

namespace {

using road::Has;
using road::LineWith;
using road::kWaitMs;
using road::Twmain;
using road::Within;

constexpr char kTasksDesign[] = R"json({"title": "Tasks",
 "forms": [{"name": "Task", "fields": [{"name": "Name", "type": "text"},
                                       {"name": "Done", "type": "number"}]}],
 "agents": [{"name": "(Close)", "kind": "acts", "selection": "SELECT Form = 'Task'",
             "action": "FIELD Done := 1"}]})json";

// The first file of the usual driver directories whose name starts with stem, or empty.
std::string FindDriver(const char* stem) {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                          "/usr/lib/odbc", "/usr/local/lib/odbc"}) {
    std::error_code ec;
    for (const auto& entry : road::fs::directory_iterator(dir, ec))
      if (entry.path().filename().string().rfind(stem, 0) == 0) return entry.path();
  }
  return {};
}

class ActivitiesRoad : public road::RoadFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RoadFixture::SetUp());
    const std::string lite = FindDriver("libsqlite3odbc");
    ASSERT_FALSE(lite.empty()) << "the SQLite ODBC driver";
    twtest::WriteFile(inst_ / "odbcinst.ini", "[SQLITE3]\nDriver=" + lite + "\n");
    twtest::WriteFile(inst_ / "odbc.ini",
                      "[queue]\nDriver=SQLITE3\nDatabase=" + path("queue.db") + "\n");
    env_ = {"ODBCSYSINI=" + inst_.path(), "ODBCINI=" + path("odbc.ini")};
  }
  std::string Sql(const std::string& sql) {
    twtest::ProcessResult r = twtest::RunProgram({"/usr/bin/sqlite3", path("queue.db"), sql},
                                                 twtest::InheritedEnv(), inst_.path());
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
  }
  void AddActivity(const std::string& form, std::vector<std::string> items) {
    std::vector<std::string> args = {"new", "qtwadm.odx", form};
    args.insert(args.end(), items.begin(), items.end());
    Adm(args);
  }
  std::vector<std::string> env_;
};

TEST_F(ActivitiesRoad, APollStartsACommandAndTheHousekeepingRuns) {
  MakeDatabases();
  for (const char* plugin :
       {"poll.twx", "command.twx", "script.twx", "admin.twx", "sqlcli.twx", "ordex.twx"})
    ASSERT_NO_FATAL_FAILURE(InstallPlugin(plugin));
  Sql("CREATE TABLE queue (id INTEGER); INSERT INTO queue VALUES (1)");
  AddLink("Link\\Sqlcli", "Queue", {"Server=queue"});
  twtest::WriteFile(inst_ / "tasks.json", kTasksDesign);
  Adm({"build-template", path("tasks.json"), path("tasks.otm")});
  Adm({"create", "tasks.odx", "--template", path("tasks.otm")});
  Adm({"new", "tasks.odx", "Task", "Name=one", "Done:number=0"});
  Adm({"new", "qtwlog.odx", "Activity", "Activity=Ancient",
       "FinishTime:time=" + twtest::LocalTimeAgo(60 * 86400)});

  // Stamp starts in a far future: it runs when the poll starts it.
  AddActivity("Activity\\Command", {"Name=Stamp", "StartDate:time=2999-01-01 00:00:00",
                                    "Statement=echo stamped >> '" + path("stamp.txt") + "'"});
  AddActivity("Activity\\Poll",
              {"Name=Watch", "SrcLink=Queue", "Frequency:number=1", "EventCount:number=1",
               "ExecuteList:textlist=Stamp", "Statement=SELECT id FROM queue",
               "PostStatement=DELETE FROM queue", "OneTime:number=1"});
  AddActivity("Activity\\Script",
              {"Name=Agent", "AgentName=Close", "AgentDatabase=tasks.odx", "OneTime:number=1"});
  AddActivity("Activity\\*Admin-Backup", {"Name=Backup", "SrcDatabase=qtwadm.odx",
                                          "DestDatabase=qtwadm-copy.odx", "OneTime:number=1"});
  AddActivity("Activity\\*Admin-Purge Log",
              {"Name=Purge", "LogDatabase=qtwlog.odx", "Expiration:number=30", "OneTime:number=1"});

  Twmain server(inst_.path(), env_);
  const std::vector<std::string> names = {"Watch", "Stamp", "Agent", "Backup", "Purge"};
  ASSERT_TRUE(Within(kWaitMs,
                     [&] {
                       const std::string out = server.Out();
                       for (const std::string& name : names)
                         if (!Has(out, "Activity '" + name + "' completed")) return false;
                       return true;
                     }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();

  const std::string out = server.Out();
  for (const std::string& name : names)
    EXPECT_TRUE(Has(out, "Activity '" + name + "' completed successfully.")) << out;
  EXPECT_EQ(twtest::ReadFile(path("stamp.txt")), "stamped\n") << out;
  EXPECT_EQ(Sql("SELECT count(*) FROM queue"), "0\n");
  EXPECT_TRUE(Has(Adm({"export", "tasks.odx", "--form", "Task"}),
                  "{\"name\":\"Done\",\"type\":\"number\",\"value\":1.0}"));
  const std::string copy = LineWith(Adm({"export", "qtwadm-copy.odx"}), "\"Watch\"");
  EXPECT_TRUE(Has(copy, "{\"name\":\"Enabled\",\"type\":\"text\",\"value\":\"0\"}")) << copy;
  const std::string log = ActivityLog();
  EXPECT_FALSE(Has(log, "Ancient")) << log;
  EXPECT_TRUE(Has(log, "Backup")) << log;
}

// A command's shell and its child, with the process that keeps them for the runner and the
// runner itself, as the command lists them (the child, the shell, the keeper) once started.
// Killed outright, the runner or the keeper takes the command's whole process group with it:
// nothing of the command runs on, and the run is logged as ended abnormally.
struct CutCase {
  const char* killed;  // "taskrun" or "keeper"
  const char* logged;  // in the run's log
};
void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.killed;
}
class CommandCut : public ActivitiesRoad, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CommandCut, AKilledProcessAboveTheCommandTakesItsWholeGroupWithIt) {
  const CutCase& c = GetParam();
  MakeDatabases();
  ASSERT_NO_FATAL_FAILURE(InstallPlugin("command.twx"));
  const std::string pids = path("pids");
  AddActivity("Activity\\Command",
              {"Name=Long", "OneTime:number=1",
               "Statement=/bin/sleep 600 & echo $! > '" + pids + ".tmp'; echo $$ >> '" + pids +
                   ".tmp'; echo $PPID >> '" + pids + ".tmp'; /bin/mv '" + pids + ".tmp' '" + pids +
                   "'; wait; echo late > '" + path("late.txt") + "'"});

  Twmain server(inst_.path(), env_);
  std::vector<pid_t> listed;
  // The command runs in a process group of its own, which the end of twmain's group does not
  // reach: what of it still runs is killed on every way out of the test, a failed one's too.
  struct KillLeft {
    const std::vector<pid_t>& pids;
    ~KillLeft() {
      for (pid_t pid : pids)
        if (road::Runs(pid)) ::kill(pid, SIGKILL);
    }
  } killLeft{listed};
  ASSERT_TRUE(Within(kWaitMs, [&] {
    std::istringstream lines(twtest::ReadFile(pids));
    listed.clear();
    for (pid_t pid; lines >> pid;) listed.push_back(pid);
    return listed.size() == 3;
  })) << server.Out() << server.Err();
  const auto keeper = road::Proc(listed[2]);
  ASSERT_TRUE(keeper.has_value());
  const auto runner = road::Proc(keeper->parent);
  ASSERT_TRUE(runner.has_value());
  ASSERT_EQ(runner->name, "taskrun");
  listed.push_back(keeper->parent);
  ::kill(std::string(c.killed) == "keeper" ? listed[2] : keeper->parent, SIGKILL);

  EXPECT_TRUE(Within(kWaitMs, [&] {
    return std::none_of(listed.begin(), listed.end(), road::Runs);
  })) << "the command runs on";
  EXPECT_TRUE(Within(kWaitMs, [&] { return Has(server.Out(), "Activity 'Long' completed"); }))
      << server.Out() << server.Err();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();

  EXPECT_TRUE(Has(server.Out(), "Activity 'Long' completed with an error.")) << server.Out();
  const std::string log = ActivityLog();
  EXPECT_TRUE(Has(log, c.logged)) << log;
  EXPECT_FALSE(Has(log, tw::message_text(TWFAIL_PROCESS_EXEC))) << log;
  EXPECT_FALSE(road::fs::exists(path("late.txt")));
}

INSTANTIATE_TEST_SUITE_P(Killed, CommandCut,
                         ::testing::Values(CutCase{"taskrun", "Activity Terminated Abnormally"},
                                           CutCase{"keeper", "Activity terminated abnormally"}),
                         [](const auto& test) { return std::string(test.param.killed); });

#ifdef TW_CMAKE_COMMAND
// A script activity whose agent is a script, in a cluster that the kit's setup installed:
// the script host comes with the installation, and the script copies the people file
// through the two text links as a direct transfer would.
TEST_F(ActivitiesRoad, AScriptedAgentRunsInAClusterInstalledFromTheKit) {
  ASSERT_NO_FATAL_FAILURE(InstallFromKit());
  PeopleLinks();
  // The text connector gives one record a fetch: the script (which has no loops) fetches
  // each of the four people into its own slot, then inserts the block.
  twtest::WriteFile(inst_ / "copy.qs",
                    "Set act = New TWActivity(0, \"\")\n"
                    "Set src = New TWConnect(0, \"TextIn\")\n"
                    "Set dst = New TWConnect(0, \"TextOut\")\n"
                    "src.Connect\n"
                    "dst.Connect\n"
                    "Set rows = New TWFieldList(100, TWFIELDF_TRUNC_PREC)\n"
                    "src.Execute \"\", rows, described\n"
                    "dst.Action TWACTION_TRUNCATE\n"
                    "src.Fetch rows, 1, 100, fetched\n"
                    "src.Fetch rows, 2, 99, fetched\n"
                    "src.Fetch rows, 3, 98, fetched\n"
                    "src.Fetch rows, 4, 97, fetched\n"
                    "dst.Insert rows, 1, 4, inserted\n"
                    "dst.Disconnect\n"
                    "src.Disconnect\n");
  Adm({"agent", "script", adminDb_, "CopyByScript", path("copy.qs")});
  AddActivity("Activity\\Script", {"Name=ByScript", "AgentName=CopyByScript",
                                   "AgentDatabase=" + adminDb_, "OneTime:number=1"});

  Twmain server(inst_.path(), {});
  ASSERT_TRUE(Within(kWaitMs, [&] { return Has(server.Out(), "Activity 'ByScript' completed"); }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();
  EXPECT_TRUE(Has(server.Out(), "Activity 'ByScript' completed successfully."))
      << server.Out() << ActivityLog();
  EXPECT_EQ(twtest::ReadFile(path("out.txt")), road::kPeople) << ActivityLog();
  EXPECT_TRUE(RunDirectoriesGone());
}

// A script that builds its own record: fields appended, inserted and replaced by name and
// type, with an empty text where the new field would go, then written through a text link.
TEST_F(ActivitiesRoad, AScriptBuildsAFieldListAndWritesIt) {
  ASSERT_NO_FATAL_FAILURE(InstallFromKit());
  PeopleLinks();
  twtest::WriteFile(inst_ / "build.qs",
                    "Set act = New TWActivity(0, \"\")\n"
                    "Set dst = New TWConnect(0, \"TextOut\")\n"
                    "dst.Connect\n"
                    "Set rows = New TWFieldList(1, 0)\n"
                    "rows.Append \"NAME\", TWTYPE_TEXT, \"\"\n"
                    "rows.Insert 1, \"ID\", TWTYPE_TEXT, \"\"\n"
                    "rows.Append \"PRICE\", TWTYPE_INT, \"\"\n"
                    "rows.Replace 3, \"PRICE\", TWTYPE_TEXT, \"\"\n"
                    "rows.Append \"DAY\", TWTYPE_TEXT, \"\"\n"
                    "rows.Append(\"NOTE\", TWTYPE_TEXT, \"\")\n"
                    "rows.ID = \"4\"\n"
                    "rows.NAME = \"Dora Wend\"\n"
                    "rows.PRICE = \"3.25\"\n"
                    "rows.DAY = \"2026-01-02\"\n"
                    "rows.NOTE = \"added\"\n"
                    "dst.Action TWACTION_TRUNCATE\n"
                    "dst.Insert rows, 1, 1, inserted\n"
                    "dst.Disconnect\n");
  Adm({"agent", "script", adminDb_, "BuildByScript", path("build.qs")});
  AddActivity("Activity\\Script", {"Name=Build", "AgentName=BuildByScript",
                                   "AgentDatabase=" + adminDb_, "OneTime:number=1"});

  Twmain server(inst_.path(), {});
  ASSERT_TRUE(Within(kWaitMs, [&] { return Has(server.Out(), "Activity 'Build' completed"); }))
      << server.Out() << server.Err() << ActivityLog();
  server.Type("D\n");
  EXPECT_EQ(server.Wait(kWaitMs), 0) << server.Err();
  EXPECT_TRUE(Has(server.Out(), "Activity 'Build' completed successfully."))
      << server.Out() << ActivityLog();
  EXPECT_EQ(twtest::ReadFile(path("out.txt")), "4,Dora Wend,3.25,2026-01-02,added")
      << ActivityLog();
}
#endif

}  // namespace
