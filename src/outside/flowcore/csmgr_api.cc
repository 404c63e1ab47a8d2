// The control-store calls of twengine.h (CSMgr*): argument checks, text conversion between
// the caller's streams and QMBCS, start-up of the manager, and the international record kept
// from the last ServerInit for the activity layer.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "csmgr_client.h"
#include "csmgr_records.h"
#include "csmgr_wire.h"
#include "flowcore.h"
#include "platform.h"
#include "tw/guard.h"

namespace tw::engine {
namespace {

namespace cs = tw::engine::csmgr;

// How long CSMgrStartup waits for a started manager to serve the pipe.
constexpr auto kStartupWait = std::chrono::seconds(90);

// This holds the international format from the last successful ServerInit under its own mutex. It
// is empty before then and after CSMgrTerm.
struct Kept {
  std::mutex mu;
  std::optional<TWIntlFormat> intl;
};

Kept& KeptState() {
  // The function-local static is built on first use, and its initialisation is thread-safe.
  static Kept kept;
  return kept;
}

// A null pointer forgets the kept format; anything else replaces it with a copy.
void Keep(const TWIntlFormat* intl) {
  Kept& k = KeptState();
  std::lock_guard<std::mutex> lock(k.mu);
  if (intl != nullptr)
    k.intl = *intl;
  else
    k.intl.reset();
}

// The caller's text as QMBCS; a null stream is the empty text.
[[nodiscard]] uint32_t ToQmbcs(const TWStream* text, std::string* out) {
  if (text == nullptr) {
    out->clear();
    return 0;
  }
  // A non-zero length with no data is rejected. Zero length with null data goes on to conversion.
  if (text->length != 0 && text->data == nullptr) return TWFAIL_NULL_BUFFER;
  flowcore::StreamData q;
  if (uint32_t st = TWStreamDataConvert(q.get(), text, 0, TWSTREAMFMT_QMBCS, nullptr, nullptr))
    return st;
  *out = std::string(q.view());
  return 0;
}

// Text the manager sent (QMBCS, which is the native set here) into the caller's stream,
// keeping its maxLength and flags.
[[nodiscard]] uint32_t ToNative(const std::string& text, TWStream* dest) {
  return TWStreamDataSet(dest, TWSTREAMFMT_NATIVE, text.data(), static_cast<uint32_t>(text.size()));
}

[[nodiscard]] uint32_t FillSettings(const cs::ServerInfo& info, CSMgrServerSettings* settings) {
  // The name is converted first; if that fails, none of the numeric fields are written.
  if (uint32_t st = ToNative(info.serverName, &settings->serverName)) return st;
  settings->serverId = info.serverId;
  settings->statusInterval = info.statusInterval;
  settings->pollInterval = info.pollInterval;
  settings->maxDuration = info.maxDuration;
  settings->maxActivities = info.maxActivities;
  settings->closeTimeout = info.closeTimeout;
  settings->startTime = info.time;
  return 0;
}

uint32_t ServerInit(bool reread, CSMgrServerSettings* settings) {
  cs::ServerInfo info;
  if (uint32_t st = cs::ServerInit(reread, &info)) return st;
  if (settings != nullptr) {
    if (uint32_t st = FillSettings(info, settings)) return st;
  }
  // The international record is replaced only after a successful exchange and fill. A failure
  // leaves the previously kept one in place.
  Keep(&info.intl);
  return 0;
}

[[nodiscard]] uint32_t Startup() {
  // A pipe that is already served means a manager is running, and nothing is started.
  if (TWIPCExists(tw::csmgr::kPipeName, 90)) return 0;
  // Without an installation directory there is no program to start (nor a pipe to find).
  if (*TWFileExeDir() == '\0') return TWFAIL_PROCESS_EXEC;
  TWProcProcess* process = nullptr;
  // Both a failed launch and a missing process handle count as exec failure.
  if (TWProcShellExec("ctlstore", &process, 0, 0) != 0 || process == nullptr)
    return TWFAIL_PROCESS_EXEC;
  // The process handle is freed on every return from here on, whatever the manager's outcome.
  struct Release {
    TWProcProcess* p;
    ~Release() { TWProcProcessFree(p); }
  } release{process};
  const auto deadline = std::chrono::steady_clock::now() + kStartupWait;
  // Each pass checks the pipe, then whether the manager has ended, then the deadline, and sleeps
  // before trying again.
  for (;;) {
    if (TWIPCExists(tw::csmgr::kPipeName, 90)) return 0;
    // A manager that ended (it found another, or failed) will never serve; one killed by a
    // signal reads as still running and is waited for until the deadline.
    if (TWProcProcessExitCode(process) >= 0) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    TWKeyboardSleep();
  }
  // One last check lets a manager that ended because another was serving still count as success.
  return TWIPCExists(tw::csmgr::kPipeName, 90) ? 0 : TWFAIL_CSMGR_UNREACHABLE;
}

// Records as the caller gave them, made complete: through their end record, or with the end
// record (or its last byte) appended when every record is whole.
[[nodiscard]] uint32_t CompleteRecords(const TWStream* records, std::string* out) {
  if (records->length != 0 && records->data == nullptr) return TWFAIL_NULL_BUFFER;
  std::string_view bytes =
      records->data == nullptr
          ? std::string_view{}
          : std::string_view(static_cast<const char*>(records->data), records->length);
  size_t length = 0;
  // Input that already contains its end record is cut just after it, so any bytes beyond are
  // dropped.
  if (MeasureRecords(bytes, &length)) {
    *out = std::string(bytes.substr(0, length));
    return 0;
  }
  std::string whole(bytes);
  AppendEndRecord(&whole);
  // After the end record is appended, the records must measure as complete and reach past the
  // caller's bytes; otherwise the input was malformed.
  if (!MeasureRecords(whole, &length) || length <= bytes.size()) return TWFAIL_INVALID_STREAM;
  whole.resize(length);
  *out = std::move(whole);
  return 0;
}

}  // namespace

bool KeptInternational(TWIntlFormat* out) {
  Kept& k = KeptState();
  std::lock_guard<std::mutex> lock(k.mu);
  // The call returns false both when nothing is kept and when out is null, and leaves out
  // untouched.
  if (!k.intl || out == nullptr) return false;
  *out = *k.intl;
  return true;
}

}  // namespace tw::engine

namespace cs = tw::engine::csmgr;
namespace wire = tw::csmgr;

extern "C" {

TW_API uint32_t CSMgrStartup(void) {
  return tw::guard([] { return tw::engine::Startup(); });
}

TW_API uint32_t CSMgrInit(CSMgrServerSettings* settings) {
  return tw::guard([&]() -> uint32_t {
    // The init request must succeed before the server information is read. Settings may be null
    // here, unlike CSMgrServerInfo.
    if (uint32_t st = cs::Bare(wire::code::kInit)) return st;
    return tw::engine::ServerInit(false, settings);
  });
}

TW_API uint32_t CSMgrServerInfo(CSMgrServerSettings* settings) {
  return tw::guard([&]() -> uint32_t {
    if (settings == nullptr) return TWFAIL_NULL_RESULT;
    // This asks the manager to reread its settings before answering.
    return tw::engine::ServerInit(true, settings);
  });
}

TW_API uint32_t CSMgrServerState(int32_t state) {
  return tw::guard([&] { return cs::ServerState(state); });
}

TW_API uint32_t CSMgrNextActivity(CSMgrNextActivityRecord* next) {
  return tw::guard([&]() -> uint32_t {
    if (next == nullptr) return TWFAIL_NULL_RESULT;
    cs::NextRun run;
    if (uint32_t st = cs::NextActivity(&run)) return st;
    // The name is converted first, so a conversion failure leaves every field of the record unset.
    if (uint32_t st = tw::engine::ToNative(run.name, &next->activityName)) return st;
    next->activityHandle = run.handle;
    next->maxDuration = run.maxDuration;
    next->priority = run.priority;
    next->startTime = run.time;
    return 0;
  });
}

TW_API uint32_t CSMgrDoneActivity(int32_t handle, uint32_t completion) {
  return tw::guard([&] { return cs::DoneActivity(handle, completion); });
}

TW_API int CSMgrRequestsPending(void) {
  // This call returns the count directly, outside the guard used by the other calls.
  return cs::PendingExchanges();
}

TW_API uint32_t CSMgrDoneActivityAgo(int32_t handle, uint32_t completion, int32_t endedAgo) {
  return tw::guard([&] { return cs::DoneActivity(handle, completion, endedAgo); });
}

TW_API uint32_t CSMgrOpenActivity(int32_t* handle, const TWStream* name, uint32_t flags) {
  return tw::guard([&]() -> uint32_t {
    if (handle == nullptr) return TWFAIL_NULL_RESULT;
    // A null handle and a null name give different codes. Here a null name is refused, whereas
    // ToQmbcs alone would take it as empty.
    if (name == nullptr) return TWFAIL_NULL_BUFFER;
    std::string text;
    if (uint32_t st = tw::engine::ToQmbcs(name, &text)) return st;
    return cs::OpenActivity(text, flags, handle);
  });
}

TW_API uint32_t CSMgrLog(int32_t handle, uint32_t messageId, const TWStream* text) {
  return tw::guard([&]() -> uint32_t {
    std::string line;
    // A null text is logged as an empty line.
    if (uint32_t st = tw::engine::ToQmbcs(text, &line)) return st;
    return cs::LogText(handle, messageId, line);
  });
}

TW_API uint32_t CSMgrLogCounts(int32_t handle, const int32_t counts[CSMGR_LOG_COUNTS]) {
  return tw::guard([&]() -> uint32_t {
    if (counts == nullptr) return TWFAIL_NULL_BUFFER;
    return cs::LogCounts(handle, counts);
  });
}

TW_API uint32_t CSMgrTime(TWDatetime* now) {
  return tw::guard([&]() -> uint32_t {
    if (now == nullptr) return TWFAIL_NULL_RESULT;
    return cs::Time(now);
  });
}

TW_API uint32_t CSMgrAdjustClock(const CSMgrClockAdjustment* adjustment) {
  return tw::guard([&]() -> uint32_t {
    if (adjustment == nullptr) return TWFAIL_NULL_BUFFER;
    return cs::AdjustClock(*adjustment);
  });
}

TW_API uint32_t CSMgrGetDescription(int32_t handle, TWStream* records) {
  return tw::guard([&]() -> uint32_t {
    if (records == nullptr) return TWFAIL_NULL_RESULT;
    std::string list;
    if (uint32_t st = cs::GetDescription(handle, &list)) return st;
    // Descriptions pass as raw bytes, with no text conversion in either direction.
    return TWStreamDataSet(records, TWSTREAMFMT_BLOB, list.data(),
                           static_cast<uint32_t>(list.size()));
  });
}

TW_API uint32_t CSMgrPutDescription(int32_t handle, const TWStream* records) {
  return tw::guard([&]() -> uint32_t {
    if (records == nullptr) return TWFAIL_NULL_BUFFER;
    std::string list;
    if (uint32_t st = tw::engine::CompleteRecords(records, &list)) return st;
    return cs::PutDescription(handle, list);
  });
}

TW_API uint32_t CSMgrGetField(int32_t handle, const char* itemName, TWStream* value) {
  return tw::guard([&]() -> uint32_t {
    if (itemName == nullptr) return TWFAIL_NULL_BUFFER;
    if (value == nullptr) return TWFAIL_NULL_RESULT;
    std::string text;
    if (uint32_t st = cs::GetField(handle, itemName, &text)) return st;
    return tw::engine::ToNative(text, value);
  });
}

TW_API uint32_t CSMgrPutField(int32_t handle, const char* itemName, const TWStream* value) {
  return tw::guard([&]() -> uint32_t {
    if (itemName == nullptr) return TWFAIL_NULL_BUFFER;
    std::string text;
    // A null value is stored as the empty text.
    if (uint32_t st = tw::engine::ToQmbcs(value, &text)) return st;
    return cs::PutField(handle, itemName, text);
  });
}

TW_API uint32_t CSMgrRunActivity(int32_t waiter, const TWStream* names) {
  return tw::guard([&]() -> uint32_t {
    std::string list;
    if (uint32_t st = tw::engine::EncodeTextList(names, &list)) return st;
    return cs::RunActivity(waiter, list);
  });
}

TW_API uint32_t CSMgrDoneRun(int32_t waiter, int32_t* finished) {
  return tw::guard([&]() -> uint32_t {
    if (finished == nullptr) return TWFAIL_NULL_RESULT;
    bool done = false;
    if (uint32_t st = cs::DoneRun(waiter, &done)) return st;
    *finished = done ? 1 : 0;
    return 0;
  });
}

TW_API uint32_t CSMgrGetID(uint32_t kind, const TWStream* name, int32_t* documentId) {
  return tw::guard([&]() -> uint32_t {
    if (name == nullptr) return TWFAIL_NULL_BUFFER;
    if (documentId == nullptr) return TWFAIL_NULL_RESULT;
    std::string text;
    if (uint32_t st = tw::engine::ToQmbcs(name, &text)) return st;
    return cs::GetID(kind, text, documentId);
  });
}

TW_API uint32_t CSMgrTerm(void) {
  return tw::guard([] {
    // The kept format is forgotten before the term request, so it is gone even if that request
    // fails.
    tw::engine::Keep(nullptr);
    return cs::Bare(wire::code::kTerm);
  });
}

TW_API uint32_t CSMgrShutdown(void) {
  // Shutdown leaves the kept international format as it was.
  return tw::guard([] { return cs::Bare(wire::code::kShutdown); });
}

}  // extern "C"
