// The scheduler of twmain: construction, the command loop, polling and launching, the ends
// of runs, closes, kills, and the answers to the console and the SNMP link.
#include "scheduler.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "twconst.h"

namespace tw::server {
namespace {

constexpr int32_t kSecondsPerMinute = 60;

int32_t MinutesToSeconds(int32_t minutes) {
  if (minutes <= 0) return 0;
  return minutes > INT32_MAX / kSecondsPerMinute ? INT32_MAX : minutes * kSecondsPerMinute;
}

std::string_view StreamText(const TWStream& s) {
  if (s.data == nullptr) return {};
  return std::string_view(static_cast<const char*>(s.data), s.length);
}

// The native text of a stream of any character set; empty when it does not convert.
std::string NativeText(const TWStream& source) {
  TWStream native{};
  std::string text;
  if (TWStreamDataConvert(&native, &source, TWCONVERTF_FORCE_TEXT, TWSTREAMFMT_NATIVE, nullptr,
                          nullptr) == TWSUCCESS)
    text.assign(StreamText(native));
  TWStreamDataFree(&native);
  return text;
}

// Whether a report failed because the manager or its database was out of reach, so that it
// is made again once they answer.
bool Unreached(uint32_t status) {
  return status == TWFAIL_CSMGR_ORDEX_SERVER || status == TWFAIL_CSMGR_UNREACHABLE ||
         status == TWFAIL_CSMGR_COMMUNICATION;
}

void NewTextStream(TWStream* s) {
  TWStreamCreate(s, 0, 0, TWSTREAMFMT_NATIVE);
}

ConsoleEvent Event(int32_t code, int32_t number = 0, std::string_view text = {}) {
  ConsoleEvent e;
  e.code = code;
  e.number = number;
  e.SetText(text);
  return e;
}

}  // namespace

CompletionOutcome CompletionOf(int32_t reason, uint32_t result) {
  static constexpr CompletionOutcome kByReason[] = {
      {0, TWMSG_TRACE_COMPLETED},                                  // 0: decided by the result below
      {TWMSG_COMPLETION_KILLED_BY_USER, TWMSG_TRACE_KILLED_USER},  // 1
      {TWMSG_COMPLETION_CLOSED_BY_USER, TWMSG_TRACE_CLOSED_USER},  // 2
      {TWMSG_COMPLETION_KILLED_DURING_STOP, TWMSG_TRACE_KILLED_STOP},       // 3
      {TWMSG_COMPLETION_CLOSED_DURING_STOP, TWMSG_TRACE_CLOSED_STOP},       // 4
      {TWMSG_COMPLETION_KILLED_AFTER_TIMEOUT, TWMSG_TRACE_KILLED_TIMEOUT},  // 5
      {TWMSG_COMPLETION_CLOSED_AFTER_TIMEOUT, TWMSG_TRACE_CLOSED_TIMEOUT},  // 6
  };
  if (reason > 0 && reason <= kClosedTimeout) return kByReason[reason];
  if (reason == kEndedByItself && result == 0) return kByReason[0];
  if (reason == kEndedByItself && result != TWMSGTBL_NO_RESULT)
    return {TWMSG_COMPLETION_ENDED_WITH_ERROR, TWMSG_TRACE_COMPLETED_ERROR};
  return {TWMSG_COMPLETION_ABNORMAL, TWMSG_TRACE_COMPLETED_ERROR};
}

// ---------------------------------------------------------------- construction -----------

Scheduler::Scheduler(const SchedulerPipes& pipes, const SchedulerServices& services)
    : pipes_(pipes),
      store_(services.store != nullptr ? services.store : EngineControlStore()),
      launcher_(services.launcher != nullptr ? services.launcher : PlatformLauncher()),
      env_(services.env != nullptr ? services.env : tw::Env::Default()) {
  NewTextStream(&settings_.serverName);
  NewTextStream(&next_.activityName);

  if (uint32_t st = TWProcPipeCreate(kTimerPipeSize, &timerPipe_)) {
    timerPipe_ = nullptr;
    Fail(st, EventStartFailed, "%s\n");
    return;
  }
  if (services.runTimerThread) {
    timerArgs_ = TimerThreadArgs{pipes_.commands, timerPipe_, env_};
    if (uint32_t st = TWProcThreadCreate(TWMainTimerThread, &timerArgs_, &timerThread_)) {
      timerThread_ = nullptr;
      Fail(st, EventStartFailed, "%s\n");
      return;
    }
  }

  // The run table comes first: a second server on this installation must stop before it
  // registers with the control store or touches anything of the first one.
  if (uint32_t st = sharedTable_.Create()) {
    if (st == TWFAIL_SHMEM_EXISTS)
      Fail(TWFAIL_SERVER_RUNNING, EventTableHeld, "\n%s");
    else if (st == TWFAIL_RUNTABLE_MAP)
      Fail(TWFAIL_RUNTABLE_MAP, EventStartFailed, "\n%s");
    else
      Fail(TWFAIL_RUNTABLE_CREATE, EventTableHeld, "\n%s");
    return;
  }

  if (uint32_t st = TWSystemInit()) {
    TWSystemTerm();
    sharedTable_.Destroy();
    Fail(st, EventStartFailed, "%s\n");
    return;
  }
  systemStarted_ = true;

  // Registration comes before the session: a manager that served an earlier run of this
  // server ends what that run left locked.
  const int64_t registered = env_->MonotonicSeconds();
  uint32_t st = store_->ServerState(CSMGR_STATE_STARTING);
  if (st == TWSUCCESS) st = store_->Init(&settings_);
  if (st != TWSUCCESS) {
    // The start has failed with st; ending the half-made session can add nothing to that.
    (void)store_->Term();
    sharedTable_.Destroy();
    Fail(st, EventStartFailed, "%s\n");
    return;
  }
  sessionOpen_ = true;

  if (settings_.maxActivities <= 0 || settings_.maxActivities > kMaxRuns)
    settings_.maxActivities = kMaxRuns;
  table_ = std::make_unique<RunTable>(sharedTable_.address(), settings_.maxActivities);
  table_->Reset();
  RenewLease(registered);

  ArmStatus();

  ConsoleEvent started = Event(EventStarted, 0, StreamText(settings_.serverName));
  started.time = settings_.startTime;
  PostBoth(started);

  state_ = kStateRunning;
  pollDue_ = settings_.pollInterval != 0;
  started_ = true;
}

void Scheduler::Fail(uint32_t status, int32_t event, const char* format) {
  std::fprintf(stderr, format, tw::message_text(status).c_str());
  std::fflush(stderr);
  PostBoth(Event(event));
}

Scheduler::~Scheduler() {
  // Runs are left only when the loop did not end normally: end their processes and take
  // their ends off the command pipe, so no runner thread waits for room there.
  for (auto& run : runs_) SchedulerKillRun(run->runNumber, false);
  while (!runs_.empty()) {
    SchedulerCommand c;
    if (ReadSchedulerCommand(pipes_.commands, &c) != TWSUCCESS) break;
    if (c.code != SchedRunEnded) continue;
    ActivityRun* run = RunByHandle(c.argument);
    if (run == nullptr || run->generation != c.run) continue;
    // Going down: the control store logs what it cannot record, and nobody is left to tell.
    if (!run->lost)
      (void)store_->DoneActivity(run->handle, CompletionOf(run->endReason, 0).completion);
    DropRun(run);
  }
  if (started_) {
    RetryDoneReports();
    CancelPendingLaunch();
    (void)store_->ServerState(CSMGR_STATE_DOWN);
  }
  if (sessionOpen_) (void)store_->Term();
  table_.reset();
  sharedTable_.Destroy();
  if (systemStarted_) TWSystemTerm();
  TWStreamDataFree(&settings_.serverName);
  TWStreamDataFree(&next_.activityName);
  if (timerPipe_ != nullptr) {
    PostTimer(TimerCommand{TimerRemoveStatus, {}, 0, 0});
    PostTimer(TimerCommand{TimerQuit, {}, 0, 0});
    if (timerThread_ != nullptr) TWProcThreadWait(timerThread_, nullptr);
    TWProcPipeDestroy(timerPipe_);
  }
}

// ---------------------------------------------------------------- the loop ---------------

int Scheduler::SchedulerRun() {
  if (!started_) return 1;
  ArmPoll();
  while (!ended_)
    if (!Step()) TWKeyboardSleep();
  PostBoth(Event(EventEnded));
  return 0;
}

bool Scheduler::Step() {
  if (ended_) return false;
  if (TWProcPipePeek(pipes_.commands)) {
    SchedulerCommand c;
    if (ReadSchedulerCommand(pipes_.commands, &c) == TWSUCCESS) Handle(c);
    return true;
  }
  if (launchPending_) {
    // Polls go on at once while runs start and slots are free; a refused run leaves the
    // next poll to the next tick.
    pollDue_ = SchedulerLaunch();
    launchPending_ = false;
    EndWhenIdle();
    return true;
  }
  if (pollDue_) {
    bool found = SchedulerPoll();
    pollDue_ = found;
    launchPending_ = found;
    if (refreshPoll_) {
      refreshPoll_ = false;
      RemovePollTimer();
      if (state_ == kStateRunning) ArmPoll();
    }
    EndWhenIdle();
    return true;
  }
  return false;
}

void Scheduler::Handle(const SchedulerCommand& c) {
  switch (c.code) {
    case SchedPoll:
      if (statusFailed_) SchedulerPostStatus();
      RetryDoneReports();
      if (state_ == kStateRunning) pollDue_ = true;
      break;
    case SchedStatus:
      SchedulerPostStatus();
      if (refreshStatus_) {
        refreshStatus_ = false;
        PostTimer(TimerCommand{TimerRemoveStatus, {}, 0, 0});
        statusArmed_ = false;
        ArmStatus();
      }
      break;
    case SchedRunEnded:
      SchedulerRunEnded(c.argument, c.run);
      break;
    case SchedTimeout:
      SchedulerTimeout(c.argument, c.run);
      break;
    case SchedKill: {
      // A kill timer outlived by its run names a number that a later run may hold now.
      ActivityRun* run = RunByNumber(c.argument);
      if (run != nullptr && run->generation == c.run) SchedulerKillRun(c.argument, false);
      break;
    }
    case SchedRunStarted:
      RunStarted(c.argument, c.run);
      break;
    case SchedDown:
      state_ = kStateShuttingDown;
      StopTakingWork();
      PostConsole(Event(runs_.empty() ? EventShutdown : EventWaiting));
      BeginEnd();
      break;
    case SchedList:
      List(c.source);
      break;
    case SchedShowStatus:
      ShowStatus(c.source);
      break;
    case SchedTraceOn:
      traceMask_.fetch_or(static_cast<uint32_t>(c.argument));
      break;
    case SchedTraceOff:
      traceMask_.fetch_and(~static_cast<uint32_t>(c.argument));
      break;
    case SchedClose:
      SchedulerCloseRun(c.argument, false, false, true);
      break;
    case SchedKillConfirmed:
      SchedulerKillRun(c.argument, true);
      break;
    case SchedKillPrompt:
      KillPrompt(c.argument);
      break;
    case SchedRefresh:
      Refresh();
      break;
    default:  // SchedStop and every code without a meaning
      state_ = kStateStopping;
      StopTakingWork();
      PostConsole(Event(EventStopping));
      for (auto& run : runs_) SchedulerCloseRun(run->runNumber, false, true, false);
      BeginEnd();
      break;
  }
}

// Down and Stop end the taking of work at once: a poll tick read before them polls no more,
// and an activity that a poll took but that has not started is given back to the control
// store as closed during the stop, so that it is not left locked.
void Scheduler::StopTakingWork() {
  pollDue_ = false;
  CancelPendingLaunch();
}

void Scheduler::BeginEnd() {
  Trace(kTraceKill, TWMSG_TRACE_KILLING_POLL);
  refreshPoll_ = false;
  RemovePollTimer();
  if (runs_.empty())
    ended_ = true;
  else
    waitingForLast_ = true;
}

void Scheduler::EndWhenIdle() {
  if (!waitingForLast_ || !runs_.empty() || launchPending_ || pollDue_) return;
  PostBoth(Event(EventShutdown));
  ended_ = true;
}

void Scheduler::CancelPendingLaunch() {
  if (!launchPending_) return;
  launchPending_ = false;
  if (store_->DoneActivity(next_.activityHandle, TWMSG_COMPLETION_CLOSED_DURING_STOP))
    Trace(kTraceStoreErrors | kTraceInternal, TWMSG_TRACE_CLEANUP_ERROR);
}

void Scheduler::SchedulerPostStatus() {
  Trace(kTraceNotify, TWMSG_TRACE_STILL_ACTIVE);
  // Taken before the request: the control store records the server's time after it, and
  // other servers count their four intervals from that time.
  const int64_t anchor = env_->MonotonicSeconds();
  const uint32_t st = store_->ServerState(CSMGR_STATE_ALIVE);
  if (st == TWFAIL_SERVER_TAKEN_OVER) {
    // Registered again as a new start: the runs of the ended registration are not this
    // server's any more.
    AbandonRuns();
    statusFailed_ = false;
    RenewLease(anchor);
    return;
  }
  if (st != TWSUCCESS) {
    statusFailed_ = true;
    Trace(kTraceStoreErrors, TWMSG_TRACE_STATUS_FAILED);
    RecoverStore(st);
    return;
  }
  statusFailed_ = false;
  RenewLease(anchor);
}

// A server whose status stays unrecorded for four status intervals is ended by the other
// servers, which then run its activities. Its runs end by themselves at the end of the
// lease, two intervals after the last status that was recorded: before that, with time to
// close, and a status that fails now and then (an outage of the database) is tried again
// at the next poll, well inside the lease.
void Scheduler::RenewLease(int64_t anchor) {
  const int32_t interval = MinutesToSeconds(settings_.statusInterval);
  leaseUntil_ = interval > 0 ? anchor + 2 * int64_t{interval} : 0;
  if (!table_) return;
  const uint32_t word =
      leaseUntil_ > 0 && leaseUntil_ <= UINT32_MAX ? static_cast<uint32_t>(leaseUntil_) : 0;
  for (auto& run : runs_)
    if (!run->lost && !run->abandoned) table_->SetLease(run->entry, word);
}

// Whether less than a quarter of the lease is left: a status has been missed, and the
// server must reach the database before it takes new work.
bool Scheduler::LeaseShort() const {
  if (leaseUntil_ == 0) return false;
  const int64_t quarterLease = MinutesToSeconds(settings_.statusInterval) / 2;
  return env_->MonotonicSeconds() + quarterLease >= leaseUntil_;
}

// The control store keeps the handles of the ended registration's runs: their ends, those
// waiting to be reported included, are still reported, and change nothing but a note of a
// late report. The runs are not this server's to go on with: closed at once, and killed after
// CloseTimeout, but not as a stop would (the server goes on) nor with a new end reason (one
// that has ended by itself meanwhile keeps its own outcome).
void Scheduler::AbandonRuns() {
  for (auto& run : runs_) {
    if (run->lost || run->abandoned) continue;
    run->abandoned = true;
    if (run->entry < 0 || table_->Handle(run->entry) != run->handle) continue;
    // Its lease ends now: the runner closes its work at once.
    table_->SetLease(run->entry, 1);
    table_->SetCloseRequest(run->entry, TWCLOSE_REQUESTED);
    run->closeRequested = 1;
    ArmKill(run.get());
  }
}

void Scheduler::RetryDoneReports() {
  for (auto it = doneReports_.begin(); it != doneReports_.end();) {
    const int64_t ago = env_->MonotonicHundredths() - it->ended;
    const uint32_t st = store_->DoneActivity(
        it->handle, it->completion,
        static_cast<int32_t>(std::clamp<int64_t>(ago, 0, INT32_MAX)));
    // Still out of reach: the rest wait too. The failure is traced once for each report.
    if (Unreached(st)) {
      if (!it->traced) Trace(kTraceStoreErrors | kTraceInternal, TWMSG_TRACE_CLEANUP_ERROR);
      it->traced = true;
      return;
    }
    if (st != TWSUCCESS) Trace(kTraceStoreErrors | kTraceInternal, TWMSG_TRACE_CLEANUP_ERROR);
    it = doneReports_.erase(it);
  }
}

// ---------------------------------------------------------------- polling and launching --

bool Scheduler::SchedulerPoll() {
  Trace(kTracePolling, TWMSG_TRACE_POLLING);
  if (static_cast<int32_t>(runs_.size()) >= settings_.maxActivities) return false;
  // New work only while the claim holds: after a silence (a freeze, the database out of
  // reach) the server first makes sure that it is still registered.
  if (LeaseShort()) {
    SchedulerPostStatus();
    if (LeaseShort()) return false;
  }
  // A run of a lost control store, or of an ended registration, may still use its handle,
  // which the manager serving now could hand to a new run (the latter only once no other
  // slot is free): nothing is taken until such runs have ended.
  if (std::any_of(runs_.begin(), runs_.end(),
                  [](const auto& r) { return r->lost || r->abandoned; }))
    return false;
  TWStreamDataFree(&next_.activityName);
  next_.activityHandle = 0;
  if (uint32_t st = store_->NextActivity(&next_)) {
    Trace(kTraceActivityErrors | kTraceInternal, TWMSG_TRACE_POLL_ERROR);
    if (st == TWFAIL_NO_CONFIG_DOC)
      // The control store no longer knows this server (its registration was stopped under
      // it): told that the server is alive, it registers it again as a new start.
      SchedulerPostStatus();
    else
      RecoverStore(st);
    return false;
  }
  return next_.activityHandle != 0;
}

void Scheduler::RecoverStore(uint32_t status) {
  if (status != TWFAIL_CSMGR_UNREACHABLE && status != TWFAIL_CSMGR_COMMUNICATION) return;
  // A passing failure while the manager still serves changes nothing.
  if (store_->Serving()) return;
  // The manager is gone: another is started as at start-up and the server registers with it
  // again. Finding this server alive, the new manager takes over the runs of the lost one
  // (their handles, their documents), and they go on; their ends are reported to it. A
  // failure is tried again at the next poll.
  if (store_->Startup() != TWSUCCESS) return;
  CSMgrServerSettings fresh{};
  NewTextStream(&fresh.serverName);
  uint32_t st = store_->ServerState(CSMGR_STATE_STARTING);
  if (st == TWSUCCESS) st = store_->Init(&fresh);
  TWStreamDataFree(&fresh.serverName);
  if (st != TWSUCCESS) {
    Trace(kTraceStoreErrors, TWMSG_TRACE_STATUS_FAILED);
    return;
  }
  // A run the new manager does not hold under its handle (it could not take the runs over
  // and ended them as terminated abnormally) is over as far as the control store knows: it
  // is closed as a stop closes runs, killed when it does not close, and never reported; nor
  // is a waiting report of such a run.
  auto held = [&](int32_t handle, const std::string& name) {
    std::string now;
    return store_->RunName(handle, &now) == TWSUCCESS && now == name;
  };
  std::erase_if(doneReports_, [&](const DoneReport& d) { return !held(d.handle, d.name); });
  for (auto& run : runs_) {
    if (run->lost || held(run->handle, run->name)) continue;
    run->lost = true;
    SchedulerCloseRun(run->runNumber, false, true, false);
  }
  RetryDoneReports();
}

bool Scheduler::SchedulerLaunch() {
  auto run = std::make_unique<ActivityRun>();
  run->handle = next_.activityHandle;
  run->maxDuration = next_.maxDuration == -1 ? settings_.maxDuration : next_.maxDuration;
  run->priority = next_.priority;
  run->startTime = next_.startTime;
  run->name = NativeText(next_.activityName);
  run->commandPipe = pipes_.commands;
  run->consolePipe = pipes_.consoleEvents;
  run->launcher = launcher_;
  run->traceMask = &traceMask_;
  run->generation = nextGeneration_;
  nextGeneration_ = nextGeneration_ == INT32_MAX ? 1 : nextGeneration_ + 1;

  auto room = [&] { return static_cast<int32_t>(runs_.size()) < settings_.maxActivities; };

  run->entry = SchedulerClaimEntry(run->handle);
  if (run->entry < 0) {
    // No free entry: the runner could not find its handle, so the run is refused and the
    // activity released at once.
    Trace(kTraceInternal, TWMSG_TRACE_TABLE_NOT_CLEAN);
    if (store_->DoneActivity(run->handle, TWMSG_COMPLETION_ABNORMAL))
      Trace(kTraceStoreErrors | kTraceInternal, TWMSG_TRACE_CLEANUP_ERROR);
    return false;
  }
  if (leaseUntil_ > 0 && leaseUntil_ <= UINT32_MAX)
    table_->SetLease(run->entry, static_cast<uint32_t>(leaseUntil_));
  run->timeoutPayload =
      SchedulerCommand{SchedTimeout, kSourceInternal, run->handle, run->generation};

  int32_t number = 1;
  auto at = runs_.begin();
  for (; at != runs_.end(); ++at, ++number)
    if ((*at)->runNumber > number) break;
  run->runNumber = number;
  ActivityRun* r = runs_.insert(at, std::move(run))->get();

  if (TWProcThreadCreate(TWMainRunnerThread, r, &r->thread) != TWSUCCESS) {
    Trace(kTraceActivityErrors | kTraceInternal, TWMSG_TRACE_LAUNCH_THREAD);
    r->thread = nullptr;
    int32_t handle = r->handle;
    DropRun(r);
    if (store_->DoneActivity(handle, TWMSG_COMPLETION_ABNORMAL))
      Trace(kTraceStoreErrors | kTraceInternal, TWMSG_TRACE_CLEANUP_ERROR);
    return false;
  }
  if (int32_t seconds = MinutesToSeconds(r->maxDuration))
    PostTimer(TimerCommand{TimerAddOnce, r->timeoutPayload, r->generation, seconds});
  return room();
}

// Takes the run-table entry for handle: one that still holds it (a run before left it
// behind) is taken again with a note, else the first free one. -1 when none is free.
int Scheduler::SchedulerClaimEntry(int32_t handle) {
  bool retaken = false;
  const int entry = table_->Claim(handle, &retaken);
  if (retaken) Trace(kTraceInternal, TWMSG_TRACE_TABLE_NOT_CLEAN);
  return entry;
}

// ---------------------------------------------------------------- ends of runs -----------

void Scheduler::RunStarted(int32_t handle, int32_t generation) {
  ActivityRun* run = RunByHandle(handle);
  if (run == nullptr || run->generation != generation)
    Trace(kTraceInternal, TWMSG_TRACE_NO_ACTIVITY_DATA);
}

void Scheduler::SchedulerRunEnded(int32_t handle, int32_t generation) {
  ActivityRun* run = RunByHandle(handle);
  if (run == nullptr || run->generation != generation) {
    Trace(kTraceInternal, TWMSG_TRACE_NO_ACTIVITY_DATA);
    return;
  }
  PostTimer(TimerCommand{TimerRemove, {}, run->generation, 0});
  const bool own = table_->Handle(run->entry) == handle;
  uint32_t result = own ? table_->Result(run->entry) : TWMSGTBL_NO_RESULT;
  CompletionOutcome outcome = CompletionOf(run->endReason, result);
  if (!run->lost) {
    // When the work ended, as the runner noted it: this thread may hear of it only later
    // (the server was frozen). The word holds the clock's hundredths modulo 2^32, so the
    // difference is taken in that width; one that reads as negative was not noted by this
    // run.
    const int64_t now = env_->MonotonicHundredths();
    const uint32_t noted = own ? table_->Ended(run->entry) : 0;
    const auto ago = static_cast<int32_t>(static_cast<uint32_t>(now) - noted);
    const int64_t ended = noted != 0 && ago > 0 ? now - ago : now;
    // Reported after those still waiting, in the order the runs ended.
    doneReports_.push_back(DoneReport{handle, outcome.completion, ended, run->name});
    RetryDoneReports();
  }
  Trace(kTraceDone, outcome.message, run->name.c_str());
  DropRun(run);
  EndWhenIdle();
}

void Scheduler::DropRun(ActivityRun* run) {
  if (run->thread != nullptr) TWProcThreadWait(run->thread, nullptr);
  run->thread = nullptr;
  if (ProcessLauncher::Process p = run->process.exchange(nullptr)) launcher_->Free(p);
  if (run->entry >= 0 && table_->Handle(run->entry) == run->handle) table_->Free(run->entry);
  auto it = std::find_if(runs_.begin(), runs_.end(), [&](const auto& r) { return r.get() == run; });
  if (it != runs_.end()) runs_.erase(it);
}

void Scheduler::SchedulerTimeout(int32_t handle, int32_t generation) {
  Trace(kTraceTimeout, TWMSG_TRACE_TIMED_OUT);
  // A time-out outlived by its run names a handle that a later run of the activity may hold.
  ActivityRun* run = RunByHandle(handle);
  if (run == nullptr || run->generation != generation) return;
  SchedulerCloseRun(run->runNumber, true, true, false);
}

void Scheduler::SchedulerCloseRun(int32_t number, bool timedOut, bool armKill, bool byUser) {
  ActivityRun* run = RunByNumber(number);
  if (number == 0 || run == nullptr || run->entry < 0 ||
      table_->Handle(run->entry) != run->handle) {
    PostConsole(Event(EventNoRunToClose, number));
    return;
  }
  table_->SetCloseRequest(run->entry, timedOut ? TWCLOSE_TIMEOUT : TWCLOSE_REQUESTED);
  run->closeRequested = 1;
  // A run already killed ends for that reason, whatever close follows; a user's close does
  // not replace the reason of a time-out's or a stop's close, whose kill timer still runs.
  if (!run->killRequested.load() && (!byUser || run->endReason == kEndedByItself))
    run->endReason = timedOut ? kClosedTimeout : byUser ? kClosedUser : kClosedStop;
  int32_t reason = timedOut ? kReasonTimedOut : byUser ? kReasonUser : kReasonStopping;
  PostConsole(Event(EventClosing, reason, run->name));
  if (armKill) ArmKill(run);
}

void Scheduler::ArmKill(ActivityRun* run) {
  if (settings_.closeTimeout <= 0) return;
  PostTimer(TimerCommand{TimerRemove, {}, run->generation, 0});
  PostTimer(TimerCommand{
      TimerAddOnce, SchedulerCommand{SchedKill, kSourceInternal, run->runNumber, run->generation},
      run->generation, settings_.closeTimeout});
}

void Scheduler::SchedulerKillRun(int32_t number, bool byUser) {
  ActivityRun* run = RunByNumber(number);
  if (run == nullptr) return;
  int32_t reason;
  if (run->abandoned && !byUser) {
    // Not closed after the end of its registration: ended without a word of a stop, and as
    // a run that wrote no result.
    run->killRequested.store(true);
    if (ProcessLauncher::Process p = run->process.load())
      if (launcher_->Kill(p)) Trace(kTraceInternal, TWMSG_TRACE_KILL_FAILED);
    return;
  }
  if (byUser) {
    run->endReason = kKilledUser;
    reason = kReasonUser;
  } else if (run->endReason == kClosedTimeout || run->endReason == kKilledTimeout) {
    run->endReason = kKilledTimeout;
    reason = kReasonTimedOut;
  } else {
    run->endReason = kKilledStop;
    reason = kReasonStopping;
  }
  PostConsole(Event(EventKilled, reason, run->name));
  // The runner thread stores the process and then looks at the request; this thread sets the
  // request and then looks at the process: whichever comes second kills.
  run->killRequested.store(true);
  if (ProcessLauncher::Process p = run->process.load())
    if (launcher_->Kill(p)) Trace(kTraceInternal, TWMSG_TRACE_KILL_FAILED);
}

// ---------------------------------------------------------------- answers ----------------

void Scheduler::KillPrompt(int32_t number) {
  if (ActivityRun* run = RunByNumber(number))
    PostConsole(Event(EventConfirmKill, number, run->name));
  else
    PostConsole(Event(EventNoRunToKill, number));
}

void Scheduler::List(int32_t source) {
  if (runs_.empty()) return PostTo(source, Event(EventListEmpty));
  PostTo(source, Event(EventListBegin));
  for (const auto& run : runs_) {
    ConsoleEvent e = Event(EventListLine, run->runNumber, run->name);
    e.closeRequested = run->closeRequested;
    e.time = run->startTime;
    PostTo(source, e);
  }
  PostTo(source, Event(EventListEnd));
}

void Scheduler::ShowStatus(int32_t source) {
  ConsoleEvent e = Event(EventStatus);
  e.status = StatusValues{settings_.serverId,
                          settings_.statusInterval,
                          settings_.pollInterval,
                          settings_.maxDuration,
                          settings_.closeTimeout,
                          settings_.maxActivities,
                          state_};
  TWDatetime now{};
  if (store_->Time(&now) == TWSUCCESS) e.time = now;
  PostTo(source, e);
}

void Scheduler::Refresh() {
  CSMgrServerSettings fresh{};
  NewTextStream(&fresh.serverName);
  if (store_->ServerInfo(&fresh)) {
    // Nothing the operator asked for has changed; the settings stay as they were.
    TWStreamDataFree(&fresh.serverName);
    return;
  }
  // The run table keeps its size.
  fresh.maxActivities = settings_.maxActivities;
  TWStreamDataFree(&settings_.serverName);
  settings_ = fresh;
  // The new intervals take effect at the next poll and the next status tick; a timer that is
  // not armed (its interval was 0) has no tick to wait for and is armed at once.
  if (statusArmed_)
    refreshStatus_ = true;
  else
    ArmStatus();
  if (state_ == kStateRunning) {
    if (pollArmed_)
      refreshPoll_ = true;
    else
      ArmPoll();
  }
}

// ---------------------------------------------------------------- helpers ----------------

ActivityRun* Scheduler::RunByNumber(int32_t number) {
  for (auto& run : runs_)
    if (run->runNumber == number) return run.get();
  return nullptr;
}

ActivityRun* Scheduler::RunByHandle(int32_t handle) {
  for (auto& run : runs_)
    if (run->handle == handle) return run.get();
  return nullptr;
}

void Scheduler::Trace(uint32_t classes, uint32_t message, const char* text) {
  if ((traceMask_.load() & classes) == 0) return;
  PostConsole(Event(EventTrace, static_cast<int32_t>(message), text));
}

void Scheduler::PostConsole(const ConsoleEvent& e) {
  // The pipe waits for room and fails only once it is gone, when nobody is left to hear.
  if (pipes_.consoleEvents != nullptr) (void)PostConsoleEvent(pipes_.consoleEvents, e);
}

void Scheduler::PostBoth(const ConsoleEvent& e) {
  PostConsole(e);
  if (pipes_.snmpEvents != nullptr) (void)PostConsoleEvent(pipes_.snmpEvents, e);
}

void Scheduler::PostTo(int32_t source, const ConsoleEvent& e) {
  if (source == kSourceInternal) return PostBoth(e);
  if (source == kSourceConsole) return PostConsole(e);
  if (source == kSourceSnmp && pipes_.snmpEvents != nullptr)
    (void)PostConsoleEvent(pipes_.snmpEvents, e);
}

void Scheduler::PostTimer(const TimerCommand& c) {
  // The pipe waits for room and fails only once it is gone, when nobody is left to hear.
  if (timerPipe_ != nullptr) (void)PostTimerCommand(timerPipe_, c);
}

void Scheduler::ArmPoll() {
  if (settings_.pollInterval <= 0) return;
  PostTimer(TimerCommand{TimerAddPoll, SchedulerCommand{SchedPoll, kSourceInternal, 0, 0}, 0,
                         settings_.pollInterval});
  pollArmed_ = true;
}

void Scheduler::RemovePollTimer() {
  PostTimer(TimerCommand{TimerRemovePoll, {}, 0, 0});
  pollArmed_ = false;
}

void Scheduler::ArmStatus() {
  int32_t seconds = MinutesToSeconds(settings_.statusInterval);
  if (seconds == 0) return;
  PostTimer(TimerCommand{TimerAddStatus, SchedulerCommand{SchedStatus, kSourceInternal, 0, 0}, 0,
                         seconds});
  statusArmed_ = true;
}

}  // namespace tw::server
