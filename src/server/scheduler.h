// The scheduler of twmain: owns the runs and the run table, polls the control store for due
// activities, starts one runner thread (and through it one taskrun process) per activity,
// enforces MaxDuration and close requests, and reports each run's end to the control store.
// Everything else talks to it by SchedulerCommands on its command pipe; it answers with
// ConsoleEvents.
//
// Thread rules: constructed, run and destroyed on the scheduler thread. A run record is read
// by its runner thread; the scheduler changes none of the fields that thread reads while it
// runs, and the process handle and kill request cross between them as atomics.
#ifndef TW_SERVER_SCHEDULER_H_
#define TW_SERVER_SCHEDULER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flowcore.h"
#include "platform.h"
#include "records.h"
#include "runtable.h"
#include "scheduler_services.h"
#include "timer.h"
#include "twengine.h"

namespace tw::server {

// Why a run ended (0: by itself).
enum EndReason : int32_t {
  kEndedByItself = 0,
  kKilledUser = 1,
  kClosedUser = 2,
  kKilledStop = 3,
  kClosedStop = 4,
  kKilledTimeout = 5,
  kClosedTimeout = 6,
};

// The completion code handed to CSMgrDoneActivity (a TWMSG_COMPLETION_ id, or 0 when a run
// ended by itself with result 0) and the console message (a TWMSG_TRACE_ id) of a run that
// ended for reason with the run table's result word.
struct CompletionOutcome {
  uint32_t completion;
  uint32_t message;
};
CompletionOutcome CompletionOf(int32_t reason, uint32_t result);

// One running activity. Owned by the scheduler's run list; its runner thread gets a pointer.
struct ActivityRun {
  int32_t runNumber = 0;
  int32_t generation = 0;  // unique per run, never 0: names the run in internal commands
  int32_t handle = 0;
  int32_t maxDuration = 0;  // minutes
  int32_t priority = 0;
  TWDatetime startTime{};
  std::string name;  // native text
  int32_t closeRequested = 0;
  int32_t endReason = kEndedByItself;
  // Taken from a control store that was lost since: its handle means nothing to the
  // manager serving now, so its end is not reported.
  bool lost = false;
  // Taken under a registration that another server has ended since (it found this server
  // silent): the run is closed without a word of a stop, and its end is still reported,
  // which the control store notes as a late report.
  bool abandoned = false;
  int entry = -1;  // run-table index
  SchedulerCommand timeoutPayload;
  TWProcPipe* commandPipe = nullptr;
  TWProcPipe* consolePipe = nullptr;
  ProcessLauncher* launcher = nullptr;
  const std::atomic<uint32_t>* traceMask = nullptr;
  TWProcThread* thread = nullptr;
  std::atomic<ProcessLauncher::Process> process{nullptr};
  std::atomic<bool> killRequested{false};
};

// The three pipes of the program. snmpEvents is null when SNMP support is off: events for
// "both" then go to the console only.
struct SchedulerPipes {
  TWProcPipe* commands = nullptr;
  TWProcPipe* consoleEvents = nullptr;
  TWProcPipe* snmpEvents = nullptr;
};

// What the scheduler reaches outside itself. Null members take the production services.
// With runTimerThread false no timer thread is started: a test drives a Timer over
// timer_pipe() itself.
struct SchedulerServices {
  ControlStore* store = nullptr;
  ProcessLauncher* launcher = nullptr;
  tw::Env* env = nullptr;
  bool runTimerThread = true;
};

class Scheduler {
 public:
  // The construction steps: timer pipe and thread, the run table (another live server
  // holding it: 4177 and event 3, and nothing else is touched), TWSystemInit, the server's
  // registration (ServerState STARTING), CSMgrInit, the status timer, event 1. Failures are
  // printed on standard error and posted as event 2 or 3.
  Scheduler(const SchedulerPipes& pipes, const SchedulerServices& services = {});
  // Reports the server down, ends the control-store session, destroys the run table and ends
  // the timer thread; runs still held are killed and waited for.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The command loop: until the scheduler has ended (event 13 then goes to both). Answers 1
  // at once when construction did not complete, else 0.
  int SchedulerRun();

  // One turn of the loop: one command from the pipe, else a pending launch, else a due poll.
  // Answers false when there was nothing to do (Run then idles).
  bool Step();

  bool started() const { return started_; }
  bool ended() const { return ended_; }
  int32_t state() const { return state_; }
  uint32_t trace_mask() const { return traceMask_.load(); }
  const CSMgrServerSettings& settings() const { return settings_; }
  TWProcPipe* timer_pipe() const { return timerPipe_; }
  const std::vector<std::unique_ptr<ActivityRun>>& runs() const { return runs_; }
  RunTable* run_table() { return table_.get(); }

 private:
  void Handle(const SchedulerCommand& c);
  void SchedulerPostStatus();
  void RenewLease(int64_t anchor);
  bool LeaseShort() const;
  void AbandonRuns();
  void RetryDoneReports();
  void StopTakingWork();
  void BeginEnd();
  void EndWhenIdle();
  void RecoverStore(uint32_t status);
  void SchedulerRunEnded(int32_t handle, int32_t generation);
  void RunStarted(int32_t handle, int32_t generation);
  void SchedulerTimeout(int32_t handle, int32_t generation);
  // Closes the run with this number (none, or its entry lost: event 18); a kill follows
  // after CloseTimeout when armKill.
  void SchedulerCloseRun(int32_t number, bool timedOut, bool armKill, bool byUser);
  // Kills the run with this number (none: nothing happens); it stays listed until its runner
  // thread reports the end.
  void SchedulerKillRun(int32_t number, bool byUser);
  // Kills run after CloseTimeout (none when it is 0), in place of a kill timer set before.
  void ArmKill(ActivityRun* run);
  void KillPrompt(int32_t number);
  void List(int32_t source);
  void ShowStatus(int32_t source);
  void Refresh();
  bool SchedulerPoll();
  // Starts the run of the polled activity. Answers whether to poll again at once: the run
  // started and a slot is still free. A refused run waits for the next poll tick, or its
  // activity, due again at once, would be taken and refused again without end.
  bool SchedulerLaunch();
  int SchedulerClaimEntry(int32_t handle);
  void CancelPendingLaunch();
  void DropRun(ActivityRun* run);

  ActivityRun* RunByNumber(int32_t number);
  ActivityRun* RunByHandle(int32_t handle);

  void Trace(uint32_t classes, uint32_t message, const char* text = "");
  void PostConsole(const ConsoleEvent& e);
  void PostBoth(const ConsoleEvent& e);
  void PostTo(int32_t source, const ConsoleEvent& e);
  void PostTimer(const TimerCommand& c);
  void ArmPoll();
  void RemovePollTimer();
  void ArmStatus();
  void Fail(uint32_t status, int32_t event, const char* format);

  SchedulerPipes pipes_;
  ControlStore* store_;
  ProcessLauncher* launcher_;
  tw::Env* env_;

  TWProcPipe* timerPipe_ = nullptr;
  TWProcThread* timerThread_ = nullptr;
  TimerThreadArgs timerArgs_;

  bool systemStarted_ = false;
  bool sessionOpen_ = false;
  SharedRunTable sharedTable_;
  std::unique_ptr<RunTable> table_;

  CSMgrServerSettings settings_{};
  CSMgrNextActivityRecord next_{};
  std::vector<std::unique_ptr<ActivityRun>> runs_;  // ascending run number
  int32_t nextGeneration_ = 1;

  // The claim of this server on its runs: until leaseUntil_ (seconds of the monotonic clock)
  // the runs may go on; 0 while no status interval asks for one. Renewed by each status that
  // the control store has recorded in the Administrator database.
  int64_t leaseUntil_ = 0;
  bool statusFailed_ = false;  // the last status did not reach the database: tried at polls
  // Ends of runs that the control store could not record while the Administrator database
  // was out of reach, reported again until it does.
  struct DoneReport {
    int32_t handle;
    uint32_t completion;
    int64_t ended;  // when the run ended, in hundredths of a second of the monotonic clock
    std::string name;
    bool traced = false;  // its failure to reach the control store was traced
  };
  std::vector<DoneReport> doneReports_;

  std::atomic<uint32_t> traceMask_{kTraceDefaultMask};
  int32_t state_ = kStateRunning;
  bool started_ = false;
  bool ended_ = false;
  bool pollDue_ = false;
  bool launchPending_ = false;
  bool waitingForLast_ = false;
  // Periodic timers armed, and re-arms a Reconfigure asked for at their next tick.
  bool pollArmed_ = false;
  bool statusArmed_ = false;
  bool refreshPoll_ = false;
  bool refreshStatus_ = false;
};

}  // namespace tw::server

// The runner thread of one run (argument: its ActivityRun): starts "taskrun =N", reports the
// start, waits for the process and reports its end. Answers 0 (1 for a null argument).
extern "C" uint32_t TWMainRunnerThread(void* argument);

#endif  // TW_SERVER_SCHEDULER_H_
