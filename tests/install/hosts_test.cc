// A cluster of two hosts joined by nothing but PostgreSQL: two installations made from the
// kit by its setup (the cluster, then a server that joins it), each twmain with its control
// store in network, mount and process namespaces of its own, made with unshare, with a
// private /tmp (its run directories, pipes and message tables) and its own loopback. Their
// data roots map the server "cluster" to the test command's PostgreSQL through its socket
// directory, which a path reaches from any network namespace. Where namespaces cannot be
// made the namespaced cases skip, and the same cases run both servers in the namespaces of
// the test, each with its own run directory base.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "log_times.h"
#include "plat_test_util.h"
#include "private_cluster.h"
#include "process_util.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;

enum class Hosts { kOwnNamespaces, kSharedNamespaces };

std::string HostsName(const ::testing::TestParamInfo<Hosts>& info) {
  return info.param == Hosts::kOwnNamespaces ? "OwnNamespaces" : "SharedNamespaces";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A time seconds ago as plexadm's JSON lines write it (in UTC).
std::string JsonTimeAgo(int64_t secondsAgo) {
  const time_t when = ::time(nullptr) - static_cast<time_t>(secondsAgo);
  struct tm parts {};
  ::gmtime_r(&when, &parts);
  char text[40];
  ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.00+00", &parts);
  return text;
}

// The longest wait for an event: a status interval (a minute) and far beyond what a loaded
// machine needs for the rest.
constexpr int kWaitMs = 150000;

// What /proc tells of a process: its process group and its network namespace.
pid_t GroupOf(pid_t pid) {
  std::string stat = twtest::ProcFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  long parent = 0, group = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3) return -1;
  return static_cast<pid_t>(group);
}
std::string NamespaceOf(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec).string();
}

// Whether unshare makes network, mount and process namespaces here: "" when it does, else
// why not.
std::string NamespacesRefused() {
  twtest::ProcessResult r = twtest::RunProgram(
      {"/usr/bin/unshare", "--net", "--mount", "--pid", "--fork", "--mount-proc", "--propagation",
       "private", "/bin/sh", "-c", "ip link set lo up && mount -t tmpfs tmpfs /tmp"},
      {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "/");
  if (r.exitCode == 0) return "";
  return "unshare cannot make network, mount and process namespaces here (exit " +
         std::to_string(r.exitCode) + "): " + r.err;
}

class ClusterHostsTest : public ::testing::TestWithParam<Hosts> {
 protected:
  // One host: its installation, its private /tmp, and its running twmain.
  struct Host {
    std::string name;
    std::string role;  // the PostgreSQL role it signs in as
    std::string inst;  // installation directory, ending in "/"
    std::string tmp;   // what its processes see as /tmp (their run directory base)
    std::unique_ptr<twtest::ChildProcess> process;  // unshare, or twmain itself
    pid_t server = -1;                              // twmain, leading the host's group
    std::string space;                              // its network namespace
    std::string logBefore;  // its server log's note ID before it was started
    // Seconds its processes add to the machine's clock: a host whose clock is off.
    std::string clockOffset;
  };

  // Whether the test has a PostgreSQL cluster of its own (it stops it, or refuses a host's
  // role), where each host signs in as a role of its own; else both sign in as tw to the
  // test command's cluster.
  virtual bool OwnPostgres() const { return false; }

  void SetUp() override {
    const char* pg = std::getenv("TW_PG_DIR");
    if (pg == nullptr || *pg == '\0' || std::getenv("TW_PG_PORT") == nullptr)
      GTEST_SKIP() << "no PostgreSQL cluster with a socket directory (TW_PG_DIR, TW_PG_PORT)";
    if (GetParam() == Hosts::kOwnNamespaces) {
      const std::string why = NamespacesRefused();
      if (!why.empty()) GTEST_SKIP() << why;
    }
    if (OwnPostgres()) {
      cluster_.emplace();
      ASSERT_FALSE(cluster_->port().empty());
      for (const char* role : {"tw_alpha", "tw_beta"})
        ASSERT_EQ(cluster_->Exec(std::string("CREATE ROLE ") + role + " LOGIN SUPERUSER"), "");
      // The store's database, and every statement of the test, go to it.
      ::setenv("TW_PG_PORT", cluster_->port().c_str(), 1);
      ::setenv("TW_PG_DIR", cluster_->dir().c_str(), 1);
      pg = cluster_->dir().c_str();
    }
    pgDir_ = fs::canonical(pg).string();
    base_ = root_.path();
    kit_ = base_ + "kit/";
    out_ = base_ + "out/";
    fs::create_directories(out_);
    std::string log;
    ASSERT_TRUE(twtest::InstallKit(kit_, &log)) << log;
    ASSERT_NO_FATAL_FAILURE(store_.SetUp(storetest::Engine::kPostgres, base_));
    if (store_.skipped()) GTEST_SKIP() << store_.skipped();
    for (auto [h, name, dir] :
         {std::tuple{&hosts_[0], "ALPHA", "alpha"}, {&hosts_[1], "BETA", "beta"}}) {
      h->name = name;
      h->role = OwnPostgres() ? std::string("tw_") + dir : "tw";
      h->inst = base_ + dir + "/";
      h->tmp = base_ + dir + ".tmp/";
    }
    for (Host& h : hosts_) {
      fs::create_directories(h.inst + "ordex");
      fs::create_directories(h.tmp);
      // The socket directory, not the loopback: a host's loopback is its own.
      twtest::WriteFile(h.inst + "ordex/servers.map",
                        "cluster host=" + pgDir_ + " port=" + std::getenv("TW_PG_PORT") +
                            " user=" + h.role + " dbname=" + store_.dbname() + "\n");
    }
    ASSERT_NO_FATAL_FAILURE(Setup(hosts_[0], "INSTALLCLUSTER"));
    ASSERT_NO_FATAL_FAILURE(Setup(hosts_[1], "INSTALLSERVER"));
    // A minute between statuses, the shortest the configuration has; polls every second.
    Adm(hosts_[0], {"put", kAdmin, AdminDocument(), "StatusInterval", "number", "1"});
    for (Host& h : hosts_) {
      const std::string id = ServerDocument(h);
      ASSERT_FALSE(id.empty()) << h.name;
      for (auto [item, value] : {std::pair{"PollInterval", "1"},
                                 {"StatusInterval", "1"},
                                 {"MaxDuration", "60"},
                                 {"MaxActivities", "4"},
                                 {"CloseTimeout", "5"}})
        Adm(h, {"put", kAdmin, id, item, "number", value});
    }
  }

  void TearDown() override {
    for (Host& h : hosts_) Kill(h);
  }

  // setup from the kit: the cluster (INSTALLCLUSTER) or a server joining it (INSTALLSERVER),
  // its databases on the server "cluster".
  void Setup(const Host& h, const std::string& what) {
    twtest::ProcessResult r = twtest::RunProgram(
        {kit_ + "setup", what, "DIRECTORY=" + h.inst, "TARNWAY=" + h.name, "ADMINSERVER=cluster",
         "ADMINDATABASE=qtwadm.odx", "ADMINLOGDATABASE=qtwlog.odx"},
        {"PATH=/usr/bin:/bin", "HOME=" + base_, "TMPDIR=" + h.tmp}, base_, "", 120000);
    ASSERT_EQ(r.exitCode, 0) << what << " " << h.name << "\n" << r.out << r.err;
  }

  // plexadm of the kit on h's data root; its standard output (a failure is the test's).
  std::string Adm(const Host& h, const std::vector<std::string>& args, const std::string& in = "") {
    std::vector<std::string> argv = {kit_ + "plexadm", "--root", h.inst + "ordex"};
    argv.insert(argv.end(), args.begin(), args.end());
    twtest::ProcessResult r =
        twtest::RunProgram(argv, {"PATH=/usr/bin:/bin", "TMPDIR=" + h.tmp}, base_, in, 60000);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << (args.size() > 2 ? args[2] : "") << ": " << r.err;
    return r.out;
  }
  std::string Adm(const std::vector<std::string>& args, const std::string& in = "") {
    return Adm(hosts_[0], args, in);
  }
  // The note ID of the first document that a search finds ("" for none).
  std::string Find(const std::string& db, const std::string& formula, const std::string& form) {
    const std::string found = Adm({"search", db, formula, "--form", form});
    return found.substr(0, found.find('\t'));
  }
  std::string AdminDocument() { return Find(kAdmin, "select 1", "Configuration\\Administrator"); }
  std::string ServerDocument(const Host& h) {
    return Find(kAdmin, "select Name = '" + h.name + "'", "Configuration\\Server");
  }
  // The text of item in the document id of the Administrator database ("" when it has none).
  std::string Item(const std::string& id, const std::string& item) {
    std::istringstream lines(Adm({"show", kAdmin, id}));
    bool at = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("item\t", 0) == 0) {
        at = line.rfind("item\t" + item + "\t", 0) == 0;
        continue;
      }
      if (at && line.rfind("  ", 0) == 0) return line.substr(2);
    }
    return "";
  }

  // Starts h's twmain: in namespaces of its own (a private /tmp holding only the test's
  // directory and PostgreSQL's socket directory from the machine's) or in the test's, as the
  // leader of a process group that its control store and runners join.
  void Start(Host& h) {
    h.logBefore = Item(ServerDocument(h), "LogID");
    std::vector<std::string> env = twtest::InheritedEnv();
    std::erase_if(env, [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; });
    env.insert(env.end(), {"PATH=" + h.inst + ":/usr/sbin:/usr/bin:/sbin:/bin",
                           "PLEXA_ROOT=" + h.inst + "ordex", "HOME=" + base_});
    if (!h.clockOffset.empty()) env.push_back("TW_TEST_CLOCK_OFFSET=" + h.clockOffset);
    std::vector<std::string> argv;
    if (GetParam() == Hosts::kOwnNamespaces) {
      env.push_back("TMPDIR=/tmp");
      // Each kept directory is bound at its place in the private /tmp before that covers
      // the machine's; a kept directory outside /tmp stays as it is.
      const std::string script =
          "set -e\n"
          "ip link set lo up\n"
          "priv=$1; inst=$2; shift 2\n"
          "for d in \"$@\"; do\n"
          "  case $d in /tmp/*) mkdir -p \"$priv${d#/tmp}\"; mount --bind \"$d\" "
          "\"$priv${d#/tmp}\";; esac\n"
          "done\n"
          "mount --rbind \"$priv\" /tmp\n"
          "cd \"$inst\"\n"
          "exec setsid \"${inst}twmain\"\n";
      // twmain is the first process of its process namespace, as in a container of its own:
      // when it ends, everything it started ends with it.
      argv = {"/usr/bin/unshare",
              "--net",
              "--mount",
              "--pid",
              "--fork",
              "--kill-child",
              "--mount-proc",
              "--propagation",
              "private",
              "/bin/sh",
              "-c",
              script,
              "host",
              h.tmp,
              h.inst,
              pgDir_,
              base_};
    } else {
      env.push_back("TMPDIR=" + h.tmp);
      argv = {"/usr/bin/setsid", h.inst + "twmain"};
    }
    h.process = std::make_unique<twtest::ChildProcess>();
    ASSERT_TRUE(h.process->StartWithFiles(argv, env, h.inst, true, h.inst + "twmain.out",
                                          h.inst + "twmain.err"))
        << h.name;
    // twmain leads a process group of its own: it is the started process itself, or the
    // child of unshare.
    const pid_t started = h.process->pid();
    ASSERT_TRUE(twtest::WaitUntil(
        [&] {
          for (const twtest::RunningProcess& p : twtest::RunningProcesses())
            if ((p.pid == started || p.parent == started) && p.name == "twmain" &&
                GroupOf(p.pid) == p.pid)
              h.server = p.pid;
          return h.server > 0 || !h.process->Alive();
        },
        kWaitMs))
        << h.name;
    ASSERT_GT(h.server, 0) << h.name << " did not start\n" << Output(h);
    h.space = NamespaceOf(h.server);
  }

  // The processes of h that still run: those of its group and, with namespaces, every one of
  // its network namespace.
  std::vector<pid_t> Running(const Host& h) {
    std::vector<pid_t> found;
    if (h.server <= 0) return found;
    for (const twtest::RunningProcess& p : twtest::RunningProcesses())
      if (GroupOf(p.pid) == h.server ||
          (GetParam() == Hosts::kOwnNamespaces && NamespaceOf(p.pid) == h.space))
        found.push_back(p.pid);
    return found;
  }

  // Kills every process of h at once, as a host that loses its power ends them, and waits
  // until none is left.
  void Kill(Host& h) {
    if (h.server > 0) {
      ::kill(-h.server, SIGKILL);
      EXPECT_TRUE(twtest::WaitUntil(
          [&] {
            for (pid_t pid : Running(h)) ::kill(pid, SIGKILL);
            return Running(h).empty();
          },
          kWaitMs))
          << h.name << " left processes behind";
    }
    if (h.process) h.process->Kill();
    h.process.reset();
    h.server = -1;
  }

  std::string Output(const Host& h) {
    return twtest::ReadFile(h.inst + "twmain.out") + twtest::ReadFile(h.inst + "twmain.err");
  }
  std::string Outputs() {
    std::string all;
    for (const Host& h : hosts_) all += "--- " + h.name + "\n" + Output(h);
    return all;
  }

  // Whether h's server has registered in the cluster since it was started: its document
  // says it runs, with the server log that this start opened.
  bool Registered(const Host& h) {
    const std::string id = ServerDocument(h);
    const std::string log = Item(id, "LogID");
    return Item(id, "ServerStatus") == "2" && !log.empty() && log != "0" && log != h.logBefore;
  }

  // A command activity named name running statement, with the schedule items given.
  void CommandActivity(const std::string& name, const std::string& statement,
                       const std::vector<std::string>& schedule) {
    std::vector<std::string> args = {"new", kAdmin, "Activity\\Command", "Name=" + name,
                                     "Statement=" + statement};
    args.insert(args.end(), schedule.begin(), schedule.end());
    Adm(args);
  }
  // The schedule items of an activity repeating every minutes.
  static std::vector<std::string> Repeating(int minutes) {
    return {"OneTime:number=0", "RepeatInterval:number=" + std::to_string(minutes),
            "RepeatScope:number=1"};
  }
  // A statement that writes "start SECONDS" to file, runs work, then writes "end".
  static std::string Stamped(const std::string& file, const std::string& work) {
    return "echo start $(date +%s) >> '" + file + "'; " + work + "; echo end >> '" + file + "'";
  }
  // The start times of the runs that file shows, each run ended before the next started (the
  // first may have been cut off by a kill when cut is set).
  static std::vector<long> Starts(const std::string& file, bool cut = false) {
    std::vector<long> starts;
    std::istringstream lines(twtest::ReadFile(file));
    bool open = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("start ", 0) == 0) {
        EXPECT_TRUE(!open || (cut && starts.size() == 1)) << "two runs at once in " << file;
        open = true;
        starts.push_back(std::stol(line.substr(6)));
      } else {
        EXPECT_EQ(line, "end") << file;
        EXPECT_TRUE(open) << file;
        open = false;
      }
    }
    return starts;
  }
  // Whether no run of an activity repeating every minute, made at the second made, came
  // before its due time: the first due time is when the queue first saw the activity, each
  // run takes the next one, a minute after the one before, so that the k-th run (from 0)
  // starts k minutes after made at the least. A due time run twice would make a later run
  // come early; a run may come late (while the runners are busy).
  static ::testing::AssertionResult NoneAhead(const std::vector<long>& starts, long made) {
    for (size_t k = 0; k < starts.size(); ++k)
      if (starts[k] < made + static_cast<long>(60 * k))
        return ::testing::AssertionFailure()
               << "run " << k + 1 << " started " << starts[k] - made << " s after it was made";
    return ::testing::AssertionSuccess();
  }

  // The runs of the activity name that the Log database holds as finished well.
  int LoggedRuns(const std::string& log, const std::string& name) {
    int n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (Has(line, "\"value\":\"" + name + "\"") && Has(line, "Activity finished")) ++n;
    return n;
  }
  std::string ActivityLog() { return Adm({"export", kLog, "--form", "Activity"}); }
  // A run of the activity name that ended with "Activity finished" and was recorded late:
  // the line in its Log document and the one in its server's log carry the time it ended,
  // the one its FinishTime holds.
  void ExpectFinishLinesAtFinishTime(const std::string& name);
  // The notes of late reports in the server logs and the operations log (a server whose
  // registration was ended writes there until it has registered again), each with the line
  // of its detail: "Late report ...: \nDocument = NAME\n".
  std::string LateReports() {
    std::string notes;
    for (const char* form : {"Server", "Operation"}) {
      std::string text = Adm({"export", kLog, "--form", form});
      // The Body's lines, as the export writes them (a line break escaped).
      for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at))
        text.replace(at, 2, "\n");
      for (size_t at = text.find("Late report"); at != std::string::npos;
           at = text.find("Late report", at + 1)) {
        const size_t line = text.find('\n', at);
        const size_t next = line == std::string::npos ? line : text.find('\n', line + 1);
        notes += text.substr(at, next == std::string::npos ? next : next - at + 1);
      }
    }
    return notes;
  }

  // How a host falls silent while it runs long activities (its runners left running): its
  // twmain and control store stopped (SIGSTOP), or the host cut off from PostgreSQL.
  enum class Silence { kFrozen, kCutOff };
  void SilentHostsRunsEndBeforeTheOtherRunsThem(Silence how);

  // Cuts h off from PostgreSQL as a broken network does: its sessions end, and no new one
  // is let in (its role may not sign in) until it is joined again.
  void CutOff(const Host& h) {
    ASSERT_TRUE(cluster_);
    ASSERT_EQ(cluster_->Exec("ALTER ROLE " + h.role + " NOLOGIN"), "");
    const std::string ended = cluster_->Exec(
        "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
        "WHERE usename = '" +
        h.role + "'");
    ASSERT_NE(ended, "0") << h.name << " had no session to end";
  }
  void Join(const Host& h) {
    ASSERT_TRUE(cluster_);
    ASSERT_EQ(cluster_->Exec("ALTER ROLE " + h.role + " LOGIN"), "");
  }

  static constexpr const char* kAdmin = "cluster!!qtwadm.odx";
  static constexpr const char* kLog = "cluster!!qtwlog.odx";

  twtest::TempDir root_;
  std::string base_, kit_, out_, pgDir_;
  // Before the store, which drops its database in it.
  std::optional<storetest::PrivateCluster> cluster_;
  storetest::Store store_;
  std::array<Host, 2> hosts_;
};

// Both servers serving, alpha's clock half a minute ahead of beta's: 50 one-time activities
// due at the same moment each run exactly once (their own output and the Log database say
// so), both servers take some of them (the one ahead does not see them due first), and
// activities repeating every minute run once for each due time, never early and never two
// runs of one at a time.
TEST_P(ClusterHostsTest, DueActivitiesRunOnceOnOneOfTwoHosts) {
  hosts_[0].clockOffset = "30";
  for (Host& h : hosts_) ASSERT_NO_FATAL_FAILURE(Start(h));
  for (Host& h : hosts_)
    ASSERT_TRUE(twtest::WaitUntil([&] { return Registered(h); }, kWaitMs)) << h.name << "\n"
                                                                           << Outputs();
  // Each host's run directories are in its own /tmp.
  for (const Host& h : hosts_)
    EXPECT_TRUE(fs::is_directory(h.tmp + "tarnway-" + std::to_string(::getuid()))) << h.name;

  // Due a little ahead, so that both servers find them due together.
  constexpr int kOnce = 50, kRepeating = 3, kRuns = 2;
  const std::string at = JsonTimeAgo(-20);
  for (int i = 0; i < kOnce; ++i) {
    const std::string name = "Once" + std::to_string(i);
    CommandActivity(name, "echo ran >> '" + out_ + name + "'",
                    {"OneTime:number=1", "StartDate:time=" + at});
  }
  const long made = static_cast<long>(::time(nullptr));
  for (int i = 0; i < kRepeating; ++i) {
    const std::string name = "Every" + std::to_string(i);
    CommandActivity(name, Stamped(out_ + name, "sleep 0.2"), Repeating(1));
  }

  ASSERT_TRUE(twtest::WaitUntil(
      [&] {
        const std::string log = ActivityLog();
        for (int i = 0; i < kOnce; ++i)
          if (LoggedRuns(log, "Once" + std::to_string(i)) == 0) return false;
        for (int i = 0; i < kRepeating; ++i)
          if (LoggedRuns(log, "Every" + std::to_string(i)) < kRuns) return false;
        return true;
      },
      kWaitMs + kRuns * 60000))
      << Outputs() << ActivityLog();
  const std::string log = ActivityLog();
  for (int i = 0; i < kOnce; ++i) {
    const std::string name = "Once" + std::to_string(i);
    EXPECT_EQ(twtest::ReadFile(out_ + name), "ran\n") << name;
    EXPECT_EQ(LoggedRuns(log, name), 1) << name;
  }
  for (const Host& h : hosts_)
    EXPECT_GT(Count(log, "{\"name\":\"Server\",\"type\":\"text\",\"value\":\"" + h.name + "\"}"),
              0u)
        << h.name << " ran nothing\n"
        << log;
  for (int i = 0; i < kRepeating; ++i) {
    const std::string name = "Every" + std::to_string(i);
    const std::vector<long> starts = Starts(out_ + name);
    EXPECT_GE(starts.size(), size_t{kRuns}) << name;
    EXPECT_TRUE(NoneAhead(starts, made)) << name << "\n" << twtest::ReadFile(out_ + name);
  }
}

// One host killed with its control store and everything it runs while a run of its is open:
// once the other server's status finds it silent beyond the dead-server interval, that run is
// ended as abnormal and its Lock released, the other server runs the activity's next due
// time, and the killed host registers again when it is started again.
TEST_P(ClusterHostsTest, AKilledHostsWorkGoesToTheOtherAndItRegistersAgain) {
  Host& alpha = hosts_[0];
  Host& beta = hosts_[1];
  ASSERT_NO_FATAL_FAILURE(Start(alpha));
  ASSERT_TRUE(twtest::WaitUntil([&] { return Registered(alpha); }, kWaitMs)) << Outputs();
  // Every minute; a run holds until the test releases it.
  const std::string held = out_ + "Held", release = base_ + "release";
  const long made = static_cast<long>(::time(nullptr));
  CommandActivity("Held", Stamped(held, "while [ ! -e '" + release + "' ]; do sleep 0.05; done"),
                  Repeating(1));
  ASSERT_TRUE(twtest::WaitUntil([&] { return Starts(held, true).size() == 1; }, kWaitMs))
      << Outputs();
  ASSERT_NO_FATAL_FAILURE(Start(beta));
  ASSERT_TRUE(twtest::WaitUntil([&] { return Registered(beta); }, kWaitMs)) << Outputs();
  // beta serves, and leaves alone the activity whose run alpha holds, due again meanwhile.
  CommandActivity("Probe", "echo ran >> '" + out_ + "Probe'", {"OneTime:number=1"});
  ASSERT_TRUE(
      twtest::WaitUntil([&] { return twtest::ReadFile(out_ + "Probe") == "ran\n"; }, kWaitMs))
      << Outputs();
  const std::string id = Find(kAdmin, "select Name = 'Held'", "Activity\\Command");
  const std::string alphaId = ServerDocument(alpha);
  EXPECT_EQ(Item(id, "ActiveServer"), "ALPHA");
  EXPECT_NE(Item(id, "Lock"), "0");

  ASSERT_NO_FATAL_FAILURE(Kill(alpha));
  twtest::WriteFile(release, "");
  // The status interval is whole minutes, which makes the dead-server interval four minutes
  // at the least: an hour of silence stands for it.
  Adm({"put", kAdmin, alphaId, "Time", "time", JsonTimeAgo(3600)});
  ASSERT_TRUE(twtest::WaitUntil([&] { return Starts(held, true).size() >= 2; }, kWaitMs))
      << Outputs() << ActivityLog();
  EXPECT_EQ(Item(alphaId, "ServerStatus"), "0");
  EXPECT_EQ(Item(id, "ActiveServer"), "BETA");
  const std::string log = ActivityLog();
  EXPECT_TRUE(Has(log, "terminated abnormally")) << log;

  ASSERT_NO_FATAL_FAILURE(Start(alpha));
  ASSERT_TRUE(twtest::WaitUntil([&] { return Registered(alpha); }, kWaitMs)) << Outputs();
  CommandActivity("Again", "echo ran >> '" + out_ + "Again'", {"OneTime:number=1"});
  ASSERT_TRUE(
      twtest::WaitUntil([&] { return twtest::ReadFile(out_ + "Again") == "ran\n"; }, kWaitMs))
      << Outputs();
  EXPECT_TRUE(NoneAhead(Starts(held, true), made)) << twtest::ReadFile(held);
}

// The runs of an activity as its command stamped them in file: for each run the first and
// the last second it stamped, and whether it stamped its end.
struct StampedRun {
  double first = 0, last = 0;
  bool ended = false;
};
std::map<std::string, StampedRun> StampedRuns(const std::string& file) {
  std::map<std::string, StampedRun> runs;
  std::istringstream lines(twtest::ReadFile(file));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string run, kind;
    double at = 0;
    if (!(words >> run >> kind >> at)) continue;
    StampedRun& r = runs[run];
    if (r.first == 0) r.first = at;
    r.last = at;
    if (kind == "end") r.ended = true;
  }
  return runs;
}
// Whether two runs of file were ever under way at once.
::testing::AssertionResult NoneOverlap(const std::string& file) {
  const std::map<std::string, StampedRun> runs = StampedRuns(file);
  for (const auto& [a, ra] : runs)
    for (const auto& [b, rb] : runs)
      if (a < b && ra.first <= rb.last && rb.first <= ra.last)
        return ::testing::AssertionFailure()
               << "runs " << a << " and " << b << " overlap in " << file << "\n"
               << twtest::ReadFile(file);
  return ::testing::AssertionSuccess();
}
double Now() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// A statement that stamps "RUN start SECONDS" into file, then "RUN tick SECONDS" every 0.2 s
// until release exists, then "RUN end SECONDS", and exits with code. RUN names the run: its
// start in nanoseconds and the shell's process id, which alone may be the same for runs on
// two hosts (each has process ids of its own).
std::string HeldCommand(const std::string& file, const std::string& release, int code = 0) {
  return "r=$(date +%s%N)-$$; echo \"$r start $(date +%s.%N)\" >> '" + file + "'; while [ ! -e '" +
         release + "' ]; do echo \"$r tick $(date +%s.%N)\" >> '" + file +
         "'; sleep 0.2; done; echo \"$r end $(date +%s.%N)\" >> '" + file + "'; exit " +
         std::to_string(code);
}

// A time item of a Log document (an export line) in seconds since 1970; 0 when it has none.
// The export writes the wall clock and its zone, "2026-03-29T01:59:59.50+01D".
double TimeItem(const std::string& doc, const std::string& item) {
  const size_t at = doc.find("\"name\":\"" + item + "\"");
  const size_t value = at == std::string::npos ? at : doc.find("\"value\":\"", at);
  if (value == std::string::npos) return 0;
  struct tm t {};
  int hundredths = 0, zone = 0, read = 0;
  char sign = '+';
  if (std::sscanf(doc.c_str() + value + 9, "%d-%d-%dT%d:%d:%d.%d%c%d%n", &t.tm_year, &t.tm_mon,
                  &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &hundredths, &sign, &zone,
                  &read) != 9)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  const int dst = doc[value + 9 + static_cast<size_t>(read)] == 'D' ? 1 : 0;
  return static_cast<double>(::timegm(&t)) + hundredths / 100.0 -
         3600.0 * ((sign == '-' ? -zone : zone) + dst);
}

// The Log documents of the activity name, one a line.
std::vector<std::string> LogDocuments(const std::string& log, const std::string& name) {
  std::vector<std::string> docs;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (Has(line, "\"value\":\"" + name + "\"")) docs.push_back(line);
  return docs;
}

void ClusterHostsTest::ExpectFinishLinesAtFinishTime(const std::string& name) {
  const std::vector<std::string> docs = LogDocuments(ActivityLog(), name);
  ASSERT_EQ(docs.size(), 1u) << name;
  const double finished = twtest::WallClockItem(docs[0], "FinishTime");
  ASSERT_NE(finished, 0) << docs[0];
  EXPECT_NEAR(twtest::LineStamp(docs[0], "Activity finished"), finished, 0.015) << docs[0];
  const std::string servers = Adm({"export", kLog, "--form", "Server"});
  EXPECT_NEAR(twtest::LineStamp(servers, "Activity finished: \\nDocument = " + name), finished,
              0.015)
      << servers;
}

// beta falls silent while it runs long activities: its runners end their work by themselves
// when the claim of their server is not renewed (two status intervals), before alpha (once
// it judges beta dead) runs the activities again; when beta goes on, it registers again and
// its late reports neither release alpha's Locks nor close a Log document a second time. Each
// late report is noted once in the Log, naming its activity; a run that ended well while beta
// was silent is said to have completed, nothing is said of a stop, and no communication
// failure is logged.
// alpha starts once beta's runs have ended, so that its registration's dead-server check
// finds beta silent at once (beta's Time is put an hour back: it stands for the rest of four
// intervals, which are whole minutes).
void ClusterHostsTest::SilentHostsRunsEndBeforeTheOtherRunsThem(Silence how) {
  Host& alpha = hosts_[0];
  Host& beta = hosts_[1];
  ASSERT_NO_FATAL_FAILURE(Start(beta));
  ASSERT_TRUE(twtest::WaitUntil([&] { return Registered(beta); }, kWaitMs)) << Outputs();
  constexpr int kLong = 3;
  const std::string release = base_ + "release";
  auto name = [](int i) { return "Long" + std::to_string(i); };
  for (int i = 0; i < kLong; ++i)
    CommandActivity(name(i), HeldCommand(out_ + name(i), release), Repeating(1));
  // Once: it ends, well, while beta is silent, and is not run again.
  const std::string brief = out_ + "Brief", briefRelease = base_ + "brief";
  CommandActivity("Brief", HeldCommand(brief, briefRelease), {"OneTime:number=1"});
  auto started = [&](int i, double since) {
    for (const auto& [run, r] : StampedRuns(out_ + name(i)))
      if (r.first >= since) return true;
    return false;
  };
  auto allStarted = [&](double since) {
    for (int i = 0; i < kLong; ++i)
      if (!started(i, since)) return false;
    return true;
  };
  ASSERT_TRUE(
      twtest::WaitUntil([&] { return allStarted(0) && !StampedRuns(brief).empty(); }, kWaitMs))
      << Outputs();
  const std::string betaLog = Item(ServerDocument(beta), "LogID");

  std::vector<pid_t> server;
  for (const twtest::RunningProcess& p : twtest::RunningProcesses())
    if ((p.name == "twmain" || p.name == "ctlstore") && GroupOf(p.pid) == beta.server)
      server.push_back(p.pid);
  ASSERT_EQ(server.size(), 2u);
  if (how == Silence::kFrozen) {
    // (The tear-down's kill ends stopped processes too.)
    for (pid_t pid : server) ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  } else {
    ASSERT_NO_FATAL_FAILURE(CutOff(beta));
  }
  const double silentAt = Now();
  twtest::WriteFile(briefRelease, "");
  // The runners end their work within the lease (two status intervals from beta's last
  // recorded status) and the time to close: no stamp comes any more.
  auto quiet = [&] {
    for (int i = 0; i < kLong; ++i)
      for (const auto& [run, r] : StampedRuns(out_ + name(i)))
        if (!r.ended && Now() - r.last < 3) return false;
    return true;
  };
  ASSERT_TRUE(twtest::WaitUntil([&] { return quiet() && StampedRuns(brief).begin()->second.ended; },
                                kWaitMs + 60000))
      << Outputs();
  EXPECT_LT(Now() - silentAt, 2 * 60 + 5 + 20) << "the runs outlived their lease";
  // A host cut off goes on serving: its server did not end for it.
  for (pid_t pid : server) EXPECT_EQ(::kill(pid, 0), 0) << "beta's server ended\n" << Outputs();
  // Silent on beyond the time the runners have to close (CloseTimeout) after their lease.
  const double quietAt = Now();
  ASSERT_TRUE(twtest::WaitUntil([&] { return Now() - quietAt >= 6; }, 60000));

  // beta's last status an hour ago.
  Adm({"put", kAdmin, ServerDocument(beta), "Time", "time", JsonTimeAgo(3600)});
  const double takenAt = Now();
  ASSERT_NO_FATAL_FAILURE(Start(alpha));
  ASSERT_TRUE(twtest::WaitUntil([&] { return allStarted(takenAt); }, kWaitMs))
      << Outputs() << ActivityLog();
  std::vector<std::string> ids;
  for (int i = 0; i < kLong; ++i) {
    ids.push_back(Find(kAdmin, "select Name = '" + name(i) + "'", "Activity\\Command"));
    EXPECT_EQ(Item(ids.back(), "ActiveServer"), "ALPHA");
  }

  if (how == Silence::kFrozen) {
    for (pid_t pid : server) ASSERT_EQ(::kill(pid, SIGCONT), 0);
  } else {
    ASSERT_NO_FATAL_FAILURE(Join(beta));
  }
  ASSERT_TRUE(twtest::WaitUntil(
      [&] { return Registered(beta) && Item(ServerDocument(beta), "LogID") != betaLog; }, kWaitMs))
      << Outputs();
  // beta's late ends have been handled once it has registered again: alpha still holds
  // every activity, whose runs go on.
  const std::string alphaId = ServerDocument(alpha);
  for (int i = 0; i < kLong; ++i) {
    EXPECT_EQ(Item(ids[i], "Lock"), alphaId) << name(i);
    EXPECT_EQ(Item(ids[i], "ActiveServer"), "ALPHA") << name(i);
  }
  for (int i = 0; i < kLong; ++i) {
    int ranAgain = 0;
    for (const auto& [run, r] : StampedRuns(out_ + name(i))) ranAgain += r.first >= takenAt;
    EXPECT_EQ(ranAgain, 1) << name(i) << " runs once, on alpha\n"
                           << twtest::ReadFile(out_ + name(i));
  }
  twtest::WriteFile(release, "");
  // Every run has ended and every Log document is closed.
  ASSERT_TRUE(twtest::WaitUntil(
      [&] {
        for (int i = 0; i < kLong; ++i)
          for (const auto& [run, r] : StampedRuns(out_ + name(i)))
            if (r.first >= takenAt && !r.ended) return false;
        const std::string log = ActivityLog();
        for (int i = 0; i < kLong; ++i)
          for (const std::string& doc : LogDocuments(log, name(i)))
            if (!Has(doc, "\"FinishTime\"")) return false;
        return true;
      },
      kWaitMs))
      << Outputs() << ActivityLog();
  for (int i = 0; i < kLong; ++i) EXPECT_TRUE(NoneOverlap(out_ + name(i)));
  // Closed once: none both ended abnormally and finished.
  const std::string log = ActivityLog();
  for (int i = 0; i < kLong; ++i)
    for (const std::string& doc : LogDocuments(log, name(i)))
      EXPECT_FALSE(Has(doc, "terminated abnormally") && Has(doc, "Activity finished")) << doc;
  EXPECT_EQ(StampedRuns(brief).size(), 1u) << twtest::ReadFile(brief);

  // beta's late reports, whatever came first at beta (its runs' ends or its status), are
  // noted once each, naming the activity. (beta's runners wait for their ends to be heard.)
  ASSERT_TRUE(twtest::WaitUntil(
      [&] {
        const std::string notes = LateReports();
        for (int i = 0; i < kLong; ++i)
          if (Count(notes, "= " + name(i) + "\n") == 0) return false;
        return Count(notes, "= Brief\n") > 0;
      },
      kWaitMs))
      << Outputs() << LateReports();
  const std::string notes = LateReports();
  for (int i = 0; i < kLong; ++i) EXPECT_EQ(Count(notes, "= " + name(i) + "\n"), 1u) << notes;
  EXPECT_EQ(Count(notes, "= Brief\n"), 1u) << notes;
  EXPECT_EQ(Count(notes, "Late report"), static_cast<size_t>(kLong + 1)) << notes;
  const std::string said = Output(beta);
  EXPECT_TRUE(Has(said, "Activity 'Brief' completed successfully.")) << said;
  for (const char* wrong : {"(server is stopping", "did not close within",
                            "'Brief' completed with an error", "Communication from Tarnway failed"})
    EXPECT_FALSE(Has(said, wrong)) << wrong << "\n" << said;
  for (const char* form : {"Server", "Operation"})
    EXPECT_FALSE(Has(Adm({"export", kLog, "--form", form}), "Communication from Tarnway failed"))
        << form;
}

TEST_P(ClusterHostsTest, AFrozenHostsRunsEndBeforeTheOtherRunsThemAndItComesBackCleanly) {
  SilentHostsRunsEndBeforeTheOtherRunsThem(Silence::kFrozen);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ClusterHostsTest,
                         ::testing::Values(Hosts::kOwnNamespaces, Hosts::kSharedNamespaces),
                         HostsName);

// The two hosts on a PostgreSQL cluster of the test's own, which it stops and whose roles it
// refuses.
class ClusterOutageTest : public ClusterHostsTest {
 protected:
  bool OwnPostgres() const override { return true; }

  // The runners of h that still run.
  int Runners(const Host& h) {
    int n = 0;
    for (const twtest::RunningProcess& p : twtest::RunningProcesses())
      if (p.name == "taskrun" &&
          (GroupOf(p.pid) == h.server ||
           (GetParam() == Hosts::kOwnNamespaces && NamespaceOf(p.pid) == h.space)))
        ++n;
    return n;
  }
};

// A host alive but cut off from PostgreSQL (its sessions ended, none let in) longer than four
// status intervals: as a frozen host, its runs end within the lease, the other host runs the
// work once, and when the host reaches PostgreSQL again it registers anew and changes nothing
// of the other's runs.
TEST_P(ClusterOutageTest, ACutOffHostsRunsEndBeforeTheOtherRunsThemAndItComesBackCleanly) {
  SilentHostsRunsEndBeforeTheOtherRunsThem(Silence::kCutOff);
}

// PostgreSQL stopped for half a minute while the runs of both hosts end, one of them failing:
// each server keeps the ends it could not record and records them once PostgreSQL answers
// again, each with its real outcome and once. No run is ended as abnormal, no activity that
// did its work counts a failure (MaxFailures 1 would disable it), the failing one is
// disabled for its own failure, and none runs twice.
TEST_P(ClusterOutageTest, RunsEndingWhilePostgresIsStoppedAreRecordedOnceWithTheirOutcome) {
  for (Host& h : hosts_) Adm({"put", kAdmin, ServerDocument(h), "MaxFailures", "number", "1"});
  for (Host& h : hosts_) ASSERT_NO_FATAL_FAILURE(Start(h));
  for (Host& h : hosts_)
    ASSERT_TRUE(twtest::WaitUntil([&] { return Registered(h); }, kWaitMs)) << h.name << "\n"
                                                                           << Outputs();
  // Up to eight runs at a time between the two hosts; the last one fails.
  constexpr int kRuns = 6;
  const std::string release = base_ + "release";
  auto name = [](int i) {
    return i + 1 < kRuns ? "Ends" + std::to_string(i) : std::string("Fails");
  };
  for (int i = 0; i < kRuns; ++i)
    CommandActivity(name(i), HeldCommand(out_ + name(i), release, i + 1 < kRuns ? 0 : 3),
                    {"OneTime:number=1"});
  auto runs = [&](int i) { return StampedRuns(out_ + name(i)); };
  ASSERT_TRUE(twtest::WaitUntil(
      [&] {
        for (int i = 0; i < kRuns; ++i)
          if (runs(i).empty()) return false;
        return true;
      },
      kWaitMs))
      << Outputs();

  ASSERT_TRUE(cluster_->Script("halt"));
  const double haltedAt = Now();
  twtest::WriteFile(release, "");
  // Every run ends while PostgreSQL is away, and the servers have heard of each end.
  ASSERT_TRUE(twtest::WaitUntil(
      [&] {
        for (int i = 0; i < kRuns; ++i)
          for (const auto& [run, r] : runs(i))
            if (!r.ended) return false;
        return Runners(hosts_[0]) == 0 && Runners(hosts_[1]) == 0;
      },
      kWaitMs))
      << Outputs();
  // The outage lasts half a minute, well inside the lease: the servers try their reports at
  // every poll meanwhile.
  ASSERT_TRUE(twtest::WaitUntil([&] { return Now() - haltedAt >= 30; }, 60000));
  const double resumedAt = Now();
  ASSERT_TRUE(cluster_->Script("resume"));

  std::vector<std::string> ids;
  for (int i = 0; i < kRuns; ++i)
    ids.push_back(Find(kAdmin, "select Name = '" + name(i) + "'", "Activity\\Command"));
  ASSERT_TRUE(twtest::WaitUntil(
      [&] {
        const std::string log = ActivityLog();
        for (int i = 0; i < kRuns; ++i) {
          const std::vector<std::string> docs = LogDocuments(log, name(i));
          if (docs.empty() || !Has(docs.back(), "\"FinishTime\"")) return false;
        }
        return true;
      },
      kWaitMs))
      << Outputs() << ActivityLog();
  // Both servers take work again.
  for (const Host& h : hosts_) {
    const std::string probe = "Probe" + h.name;
    CommandActivity(probe, "echo ran >> '" + out_ + probe + "'",
                    {"OneTime:number=1", "DesignatedServer=" + h.name});
  }
  for (const Host& h : hosts_)
    ASSERT_TRUE(twtest::WaitUntil(
        [&] { return twtest::ReadFile(out_ + "Probe" + h.name) == "ran\n"; }, kWaitMs))
        << Outputs();

  const std::string log = ActivityLog();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(runs(i).size(), 1u) << name(i) << " ran once\n" << twtest::ReadFile(out_ + name(i));
    const std::vector<std::string> docs = LogDocuments(log, name(i));
    ASSERT_EQ(docs.size(), 1u) << name(i) << "\n" << log;
    EXPECT_FALSE(Has(docs[0], "terminated abnormally")) << docs[0];
    EXPECT_EQ(Has(docs[0], "Activity finished"), i + 1 < kRuns) << docs[0];
    // Recorded after the outage, the run finished when it ended, during the outage.
    const double finished = TimeItem(docs[0], "FinishTime");
    EXPECT_GT(finished, haltedAt - 5) << docs[0];
    EXPECT_LT(finished, resumedAt - 5) << docs[0];
    if (i + 1 < kRuns) ExpectFinishLinesAtFinishTime(name(i));
    EXPECT_EQ(Item(ids[i], "Lock"), "0") << name(i);
    EXPECT_EQ(Item(ids[i], "Failures"), i + 1 < kRuns ? "0" : "-1") << name(i);
  }
  for (const Host& h : hosts_) EXPECT_FALSE(Has(Output(h), "terminated abnormally")) << Output(h);
}

INSTANTIATE_TEST_SUITE_P(Hosts, ClusterOutageTest,
                         ::testing::Values(Hosts::kOwnNamespaces, Hosts::kSharedNamespaces),
                         HostsName);

}  // namespace
