// The production control-store and process services of the scheduler.
#include "scheduler_services.h"

#include "csmgr_wire.h"
#include "platform.h"

namespace tw::server {
namespace {

// Forwards each ControlStore call to the CSMgr* function of the same role and returns its status
// unchanged.
class EngineStore final : public ControlStore {
 public:
  uint32_t Startup() override { return CSMgrStartup(); }
  // Any nonzero answer of TWIPCExists for the manager's pipe counts as serving.
  bool Serving() override { return TWIPCExists(tw::csmgr::kPipeName, 0) != 0; }
  uint32_t Init(CSMgrServerSettings* settings) override { return CSMgrInit(settings); }
  uint32_t ServerInfo(CSMgrServerSettings* settings) override { return CSMgrServerInfo(settings); }
  uint32_t ServerState(int32_t state) override { return CSMgrServerState(state); }
  uint32_t NextActivity(CSMgrNextActivityRecord* next) override { return CSMgrNextActivity(next); }
  uint32_t DoneActivity(int32_t handle, uint32_t completion, int32_t endedAgo) override {
    return CSMgrDoneActivityAgo(handle, completion, endedAgo);
  }
  uint32_t Time(TWDatetime* now) override { return CSMgrTime(now); }
  // The stream is freed whatever the status, and name is written only on success, so a failed
  // lookup such as an unknown handle leaves the caller's string as it was.
  uint32_t RunName(int32_t handle, std::string* name) override {
    TWStream value{};
    TWStreamCreate(&value, 0, 0, TWSTREAMFMT_NATIVE);
    uint32_t st = CSMgrGetField(handle, "Name", &value);
    if (st == TWSUCCESS)
      name->assign(value.data != nullptr ? static_cast<const char*>(value.data) : "", value.length);
    TWStreamDataFree(&value);
    return st;
  }
  uint32_t Term() override { return CSMgrTerm(); }
};

class PlatformProcesses final : public ProcessLauncher {
 public:
  // *process is set only when TWProcShellExec succeeds, so a failed start never hands out a handle
  // for Free.
  uint32_t Start(const char* commandLine, int32_t priority, Process* process) override {
    TWProcProcess* p = nullptr;
    uint32_t st = TWProcShellExec(commandLine, &p, priority, 0);
    if (st == TWSUCCESS) *process = p;
    return st;
  }
  // Each Process is the TWProcProcess pointer that Start gave out, cast back.
  void Wait(Process process) override { TWProcProcessWait(static_cast<TWProcProcess*>(process)); }
  uint32_t Kill(Process process) override {
    return TWProcProcessKill(static_cast<TWProcProcess*>(process));
  }
  void Free(Process process) override { TWProcProcessFree(static_cast<TWProcProcess*>(process)); }
};

}  // namespace

// A function-local static is built on the first call, and that build is thread-safe, so every
// caller shares one object.
ControlStore* EngineControlStore() {
  static EngineStore store;
  return &store;
}

// As with EngineControlStore, one launcher serves all callers.
ProcessLauncher* PlatformLauncher() {
  static PlatformProcesses launcher;
  return &launcher;
}

}  // namespace tw::server
