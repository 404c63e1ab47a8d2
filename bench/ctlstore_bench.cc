// The control store's round trips as a server makes them: NextActivity taking a due activity
// and DoneActivity reporting its run, and NextActivity when nothing is due, with the
// Administrator database a file (argument 0) or on a server that the data root's server map
// holds in PostgreSQL (argument 1; the private cluster of scripts/pg.sh, TW_PG_PORT), and
// the ratio of the two. Beside them, the store's resident size over many runs of a few
// repeating activities (CTLSTORE_BENCH_TAKES, 20,000), printed at a quarter, half and all of
// them: a store that serves for months must not grow with the runs it has served. Last, the
// store's memory after a burst of sixteen 16 MiB requests at once.
// CTLSTORE_BENCH_KEEP keeps the installation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csmgr_wire.h"
#include "engine_ratio.h"
#include "pg_database.h"
#include "plexapi.h"
#include "taskrun_install.h"
#include "tw/coding.h"

namespace {

using taskrun_install::Installation;

constexpr int kActivities = 300;
// The repeating activities of the memory case, each due again a minute after its last run.
constexpr int kRepeating = 10;

// An installation serving kActivities one-time activities due an hour ago, or kRepeating
// activities due a month ago that repeat every minute.
struct Served {
  std::unique_ptr<bench_pg::Database> cluster;
  Installation inst{"ctlstore_bench", "BENCH", "CTLSTORE_BENCH_KEEP"};
  std::string failure;
  bool repeating = false;

  explicit Served(bool held, bool repeat = false) : repeating(repeat) {
    std::string heldBy;
    if (held) {
      cluster = std::make_unique<bench_pg::Database>("ctlstore_bench");
      heldBy = cluster->conninfo();
      if (heldBy.empty()) {
        failure = "no PostgreSQL cluster (TW_PG_PORT)";
        return;
      }
    }
    failure = inst.Make({}, heldBy);
    if (failure.empty()) failure = Queue();
    if (failure.empty()) failure = inst.Serve();
    if (failure.empty() && CSMgrInit(nullptr) != 0) failure = "CSMgrInit failed";
    if (failure.empty() && CSMgrServerState(CSMGR_STATE_STARTING) != 0)
      failure = "CSMgrServerState failed";
  }

  // The activities, stored through the document API.
  std::string Queue() {
    if (_GVInit(GV_VERSION, 0, 0, 0) != 0) return "_GVInit failed";
    std::string why;
    GVDB db = 0;
    if (GVDatabaseOpen(nullptr, inst.admin().c_str(), 0, &db) != 0) why = "no Administrator";
    GVNOTEID form = why.empty() ? GVFormLocateByName(db, "Activity\\Command") : 0;
    GVTIMEDATE due{};
    GVTIMEADJUST back{};
    if (repeating)
      back.days = -30;
    else
      back.hours = -1;
    if (GVDatetimeCurrent(&due) != 0 || GVDatetimeAdjust(&due, &back) != 0) why = "no time";
    const double minute = 1, minutes = 1;
    for (int i = 0; i < (repeating ? kRepeating : kActivities) && why.empty(); ++i) {
      GVDOC doc = 0;
      const std::string name = "Act" + std::to_string(i);
      bool ok = GVDocumentCreate(db, form, &doc) == 0 &&
                GVItemPut(doc, "Name", 0, 0, GVTYPE_TEXT, name.c_str(), 0) == 0 &&
                GVItemPut(doc, "SchedTime", GVTYPE_TIME, 0, GVTYPE_TIME, &due, 0) == 0;
      if (repeating)
        ok = ok &&
             GVItemPut(doc, "RepeatInterval", GVTYPE_NUMBER, 0, GVTYPE_NUMBER, &minute, 0) == 0 &&
             GVItemPut(doc, "RepeatScope", GVTYPE_NUMBER, 0, GVTYPE_NUMBER, &minutes, 0) == 0;
      ok = ok && GVDocumentSave(doc, 0) == 0;
      GVNOTEID id = 0;
      ok = ok && GVDocumentGetProperty(doc, GVDOCPROP_NOTE_ID, &id) == 0;
      const double number = id;
      ok = ok && GVItemPut(doc, "ActivityID", GVTYPE_NUMBER, 0, GVTYPE_NUMBER, &number, 0) == 0;
      if (GVDocumentClose(doc, 0) != 0 || !ok) why = "cannot store " + name;
    }
    if (db != 0 && GVDatabaseClose(db, 0) != 0 && why.empty()) why = "close failed";
    GVTerm(0);
    return why;
  }
};

void BM_NextAndDoneActivity(benchmark::State& state) {
  Served s(state.range(0) != 0);
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  for (auto _ : state) {
    CSMgrNextActivityRecord next{};
    if (CSMgrNextActivity(&next) != 0 || next.activityHandle == 0) {
      state.SkipWithError("nothing taken");
      break;
    }
    if (CSMgrDoneActivity(next.activityHandle, 0) != 0) {
      state.SkipWithError("done failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextAndDoneActivity)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kActivities)
    ->Unit(benchmark::kMillisecond);

void BM_NextActivityWhenNothingIsDue(benchmark::State& state) {
  Served s(state.range(0) != 0);
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  for (int i = 0; i < kActivities; ++i) {
    CSMgrNextActivityRecord next{};
    if (CSMgrNextActivity(&next) != 0 || next.activityHandle == 0 ||
        CSMgrDoneActivity(next.activityHandle, 0) != 0) {
      state.SkipWithError("the queue did not empty");
      return;
    }
  }
  for (auto _ : state) {
    CSMgrNextActivityRecord next{};
    if (CSMgrNextActivity(&next) != 0 || next.activityHandle != 0) {
      state.SkipWithError("something was due");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextActivityWhenNothingIsDue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The control store's process in the installation: the one running dir's ctlstore; 0 when
// none is found.
pid_t StorePid(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path own = fs::canonical(dir, ec);
  if (ec) return 0;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link;
    const fs::path exe = fs::read_symlink(e.path() / "exe", link);
    if (!link && exe == own / "ctlstore") return static_cast<pid_t>(std::atol(name.c_str()));
  }
  return 0;
}

// A process's resident size in MiB (VmRSS), or -1.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// What a run asks of the store between its take and its end, as taskrun asks it: its
// session, the activity's description, a line in its log and its counts. 0 or the failure.
uint32_t Run(int32_t handle) {
  uint32_t st = CSMgrInit(nullptr);
  TWStream records, line;
  if (st == 0) st = TWStreamCreate(&records, 0, 0, TWSTREAMFMT_BLOB);
  if (st == 0) st = CSMgrGetDescription(handle, &records);
  TWStreamDataFree(&records);
  if (st == 0) st = TWStreamCreate(&line, 0, 0, TWSTREAMFMT_NATIVE);
  if (st == 0) st = TWStreamDataSet(&line, TWSTREAMFMT_NATIVE, "1000 records transferred", 24);
  if (st == 0) st = CSMgrLog(handle, 0, &line);
  TWStreamDataFree(&line);
  const int32_t counts[CSMGR_LOG_COUNTS] = {1000, 1000};
  if (st == 0) st = CSMgrLogCounts(handle, counts);
  return st;
}

// The next run's handle: the next due activity taken as the server takes it (the store's
// clock moved a minute on when all of them have run in this minute), or the activity named
// Act<i % kRepeating> opened by name as taskrun opens one. 0 or the failure.
uint32_t Start(bool byName, long i, int32_t* handle) {
  *handle = 0;
  if (byName) {
    TWStream name;
    const std::string text = "Act" + std::to_string(i % kRepeating);
    uint32_t st = TWStreamCreate(&name, 0, 0, TWSTREAMFMT_NATIVE);
    if (st == 0)
      st = TWStreamDataSet(&name, TWSTREAMFMT_NATIVE, text.data(),
                           static_cast<uint32_t>(text.size()));
    if (st == 0) st = CSMgrOpenActivity(handle, &name, 0);
    TWStreamDataFree(&name);
    return st;
  }
  CSMgrNextActivityRecord next{};
  uint32_t st = CSMgrNextActivity(&next);
  if (st == 0 && next.activityHandle == 0) {
    CSMgrClockAdjustment minute{};
    minute.seconds = 61;
    st = CSMgrAdjustClock(&minute);
    if (st == 0) st = CSMgrNextActivity(&next);
  }
  *handle = next.activityHandle;
  return st;
}

// CTLSTORE_BENCH_TAKES runs (20,000) of the repeating activities, taken as due (argument 1:
// 0) or opened by name (1), each run as taskrun makes it and ended; the store's resident size
// is printed before the first run, after the first thousand (its working size), and at a
// quarter, a half and all of the runs, with the growth a run over the last half.
void BM_StoreMemoryOverRuns(benchmark::State& state) {
  const bool byName = state.range(1) != 0;
  Served s(state.range(0) != 0, true);
  const pid_t store = s.failure.empty() ? StorePid(s.inst.dir()) : 0;
  if (s.failure.empty() && store == 0) s.failure = "no control store process found";
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  const char* asked = std::getenv("CTLSTORE_BENCH_TAKES");
  const long runs = asked != nullptr && std::atol(asked) >= 4000 ? std::atol(asked) : 20000;
  const std::vector<long> marks = {1000, runs / 4, runs / 2, runs};
  std::vector<double> rss;
  std::fprintf(stderr, "control store before the first run: %.2f MiB resident\n",
               ResidentMiB(store));
  for (auto _ : state) {
    for (long i = 1; i <= runs; ++i) {
      int32_t handle = 0;
      uint32_t st = Start(byName, i, &handle);
      if (st == 0 && handle != 0) st = Run(handle);
      if (st != 0 || handle == 0 || CSMgrDoneActivity(handle, 0) != 0) {
        state.SkipWithError(("run " + std::to_string(i) + " was not taken and ended").c_str());
        return;
      }
      for (; rss.size() < marks.size() && marks[rss.size()] == i;) {
        rss.push_back(ResidentMiB(store));
        std::fprintf(stderr, "control store after %ld runs: %.2f MiB resident\n", i, rss.back());
      }
    }
  }
  const double perRun = (rss[3] - rss[2]) * 1024.0 * 1024.0 / static_cast<double>(runs / 2);
  std::fprintf(stderr, "control store growth over the last %ld runs: %.0f bytes a run\n",
               runs / 2, perRun);
  state.counters["rss_1k_MiB"] = rss[0];
  state.counters["rss_quarter_MiB"] = rss[1];
  state.counters["rss_half_MiB"] = rss[2];
  state.counters["rss_all_MiB"] = rss[3];
  state.counters["bytes_per_run"] = perRun;
}
BENCHMARK(BM_StoreMemoryOverRuns)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A process's peak resident size so far in MiB (VmHWM), or -1.
double PeakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// Sends one request block of code and length (zero-filled past its header) on a connection
// of its own and reads whatever comes back; true when a reply came.
bool SendLarge(uint32_t code, uint32_t length) {
  std::vector<uint8_t> block(length, 0);
  tw::put_u32(block.data(), code);
  tw::put_u32(block.data() + 4, length);
  TWIPC* conn = TWIPCOpen(tw::csmgr::kPipeName, 0);
  if (conn == nullptr) return false;
  uint32_t n = 0;
  int more = 0;
  bool replied = TWIPCWrite(conn, block.data(), length, &n) != 0;
  std::vector<uint8_t> piece(64 * 1024);
  do {
    replied = replied && TWIPCRead(conn, piece.data(), static_cast<uint32_t>(piece.size()), &n,
                                   &more) != 0;
  } while (replied && more);
  TWIPCClose(conn);
  return replied;
}

// A local client's burst of large requests: 16 connections at once, each with a message of
// the longest a pipe carries (16 MiB), of a code that carries values of any size
// (PutDescription, second argument 0: read and served) or of one that cannot be that long
// (Log, 1: refused unread), with the Administrator database a file (first argument 0). The store's resident size before, its peak, its size after
// the burst and how long it then takes to answer a Time request. After the burst the store
// holds what it held before, give or take a few MiB.
void BM_StoreMemoryAfterLargeRequests(benchmark::State& state) {
  const bool refused = state.range(1) != 0;
  Served s(state.range(0) != 0);
  const pid_t store = s.failure.empty() ? StorePid(s.inst.dir()) : 0;
  if (s.failure.empty() && store == 0) s.failure = "no control store process found";
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  constexpr int kConnections = 16;
  const uint32_t code = refused ? tw::csmgr::code::kLog : tw::csmgr::code::kPutDescription;
  TWDatetime now{};
  if (CSMgrTime(&now) != 0) {
    state.SkipWithError("no answer before the burst");
    return;
  }
  const double before = ResidentMiB(store);
  double after = 0, answerMs = 0;
  int replies = 0;
  for (auto _ : state) {
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < kConnections; ++i)
      clients.emplace_back([&] {
        if (SendLarge(code, tw::csmgr::kMaxMessage)) ++answered;
      });
    for (std::thread& t : clients) t.join();
    replies = answered.load();
    const auto asked = std::chrono::steady_clock::now();
    if (CSMgrTime(&now) != 0) {
      state.SkipWithError("no answer after the burst");
      return;
    }
    answerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                   .count();
    after = ResidentMiB(store);
  }
  const double peak = PeakMiB(store);
  std::fprintf(stderr,
               "control store, %d x 16 MiB %s: %.2f MiB resident before, %.2f MiB at its peak, "
               "%.2f MiB after; %d replies; the next request answered in %.1f ms\n",
               kConnections, refused ? "Log requests (refused)" : "PutDescription requests",
               before, peak, after, replies, answerMs);
  state.counters["rss_before_MiB"] = before;
  state.counters["rss_peak_MiB"] = peak;
  state.counters["rss_after_MiB"] = after;
  state.counters["replies"] = replies;
  state.counters["answer_ms"] = answerMs;
}
BENCHMARK(BM_StoreMemoryAfterLargeRequests)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_ratio::Main(argc, argv);
}
