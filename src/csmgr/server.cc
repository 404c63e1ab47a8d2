// The control-store pipe server: the loop that accepts one request per connection on
// "TWCSMP", the dispatcher, and the handlers behind every request code. Requests are read
// with tw/coding.h at the offsets of csmgr_wire.h and never beyond their Length; a client
// that sends a malformed message is dropped and the service goes on.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "csmgr.h"
#include "env.h"
#include "event.h"
#include "getparm.h"
#include "ipc.h"
#include "log.h"
#include "ordexio.h"
#include "putparm.h"
#include "rundir.h"
#include "tw/coding.h"
#include "tw/guard.h"

namespace tw::csmgr {

namespace {

using hdr = CSMgrMsgHeader;  // the offsets of the header words

std::atomic<TWIPC*> g_pipe{nullptr};

// ------------------------------------------------------------------------ one per installation
//
// The pipe lives in a run directory that the environment picks (TMPDIR, XDG_RUNTIME_DIR), so
// a pipe that answers is no proof that no other manager serves the installation: one left
// behind by a killed server in another run directory would serve the same Administrator
// database beside this one. A lock in the installation directory makes the manager one per
// installation. The lock file holds the holder's process mark and, while a server program is
// attached, that program's mark, so that a new manager can tell an orphan (its server gone)
// from a manager that serves a live server.

constexpr char kStoreLockFile[] = "ctlstore.lock";
// The runs of this manager's slots, kept current after each request, so that a manager that
// replaces a lost one under a live server program takes them over.
constexpr char kRunsFile[] = "ctlstore.runs";
constexpr uint32_t kMarkRoom = 128;  // bytes for each mark in the lock file
// How long a new manager waits for the lock of one that is ending, or of an orphan it asked
// to end.
constexpr int64_t kOrphanWaitMicros = 10'000'000;
constexpr int64_t kOrphanPollMicros = 50'000;

int g_storeLock = -1;

std::string InstallationFile(const char* name) {
  const char* dir = TWFileExeDir();
  return dir == nullptr || *dir == '\0' ? std::string() : std::string(dir) + name;
}

std::string StoreLockPath() {
  return InstallationFile(kStoreLockFile);
}

// The taken slots, one a line: handle, document id, log id, flags, Lock server, LockRun,
// last message, holder mark, then the name up to the line's end.
std::string RunsText() {
  std::string text;
  for (const ActivitySlot& slot : Service().slots) {
    if (slot.Free()) continue;
    text += std::to_string(slot.handle) + '\t' + std::to_string(slot.documentId) + '\t' +
            std::to_string(slot.logId) + '\t' + std::to_string(slot.flags) + '\t' +
            std::to_string(slot.lockServer) + '\t' + std::to_string(slot.lockRun) + '\t' +
            std::to_string(slot.lastMessage) + '\t' + slot.holder + '\t' + slot.name + '\n';
  }
  return text;
}

std::string g_runsWritten;

// Writes the runs when they changed. A file that cannot be written leaves the last one; the
// failure is reported in the error file, once for each change that could not be written.
void SaveRuns() {
  std::string text = RunsText();
  if (text == g_runsWritten) return;
  const std::string path = InstallationFile(kRunsFile);
  if (path.empty()) return;
  if (!tw::Env::Default()->ReplaceFile(path, text)) {
    CSMgrDetail(TWMSG_DETAIL_FILE, path);
    CSMgrReport(TWFAIL_PROGRAM | kLogOnly);
  }
  g_runsWritten = std::move(text);
}

// The slots the lost manager wrote last.
std::vector<ActivitySlot> LoadRuns() {
  std::vector<ActivitySlot> slots;
  const std::string path = InstallationFile(kRunsFile);
  std::string text;
  if (path.empty() || tw::Env::Default()->ReadConfigFile(path, 1 << 20, &text) != tw::Env::Read::ok)
    return slots;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    std::vector<std::string_view> f;
    for (int i = 0; i < 8; ++i) {
      size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      f.push_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    if (f.size() != 8) continue;
    auto number = [](std::string_view v) {
      return std::strtoll(std::string(v).c_str(), nullptr, 10);
    };
    ActivitySlot slot;
    slot.handle = static_cast<int32_t>(number(f[0]));
    slot.documentId = static_cast<uint32_t>(number(f[1]));
    slot.logId = static_cast<uint32_t>(number(f[2]));
    slot.flags = static_cast<uint32_t>(number(f[3]));
    slot.lockServer = static_cast<uint32_t>(number(f[4]));
    slot.lockRun = static_cast<int32_t>(number(f[5]));
    slot.lastMessage = static_cast<int32_t>(number(f[6]));
    slot.holder = std::string(f[7]);
    slot.name = std::string(line);
    if (IsSlotHandle(slot.handle) && slot.documentId != 0) slots.push_back(std::move(slot));
  }
  return slots;
}

// Writes mark into its field of the lock file (0: the manager's own, 1: its server's).
[[nodiscard]] bool WriteMark(int field, std::string_view mark) {
  if (g_storeLock < 0) return true;
  std::string room(kMarkRoom, '\0');
  room.replace(0, std::min<size_t>(mark.size(), kMarkRoom - 1), mark.substr(0, kMarkRoom - 1));
  return tw::Env::Default()->WriteAt(g_storeLock, uint64_t{kMarkRoom} * field, room);
}

// The two marks of the lock file at path; empty texts for what it does not hold.
void ReadMarks(const std::string& path, std::string* store, std::string* server) {
  store->clear();
  server->clear();
  tw::Env* env = tw::Env::Default();
  const int fd = env->OpenRead(path);
  if (fd < 0) return;
  std::string bytes(2 * kMarkRoom, '\0');
  size_t got = 0;
  for (long n;
       got < bytes.size() && (n = env->ReadSome(fd, bytes.data() + got, bytes.size() - got)) > 0;)
    got += static_cast<size_t>(n);
  // Read only: nothing was written that a failed close could lose.
  (void)env->Close(fd);
  auto field = [&](int i) {
    std::string text = bytes.substr(kMarkRoom * i, kMarkRoom);
    return text.substr(0, text.find('\0'));
  };
  *store = field(0);
  *server = field(1);
}

// Takes the installation's manager lock. A holder whose server program is gone is an orphan:
// it is asked to end. The lock is waited for a while. 0; TWFAIL_CSMGR_EXISTS while another
// manager still holds it; TWFAIL_CSMGR_PIPE_CREATE when the lock cannot be made.
[[nodiscard]] uint32_t TakeStoreLock() {
  const std::string path = StoreLockPath();
  if (path.empty()) return 0;
  tw::Env* env = tw::Env::Default();
  bool asked = false;
  const int64_t until = env->NowMicros() + kOrphanWaitMicros;
  for (;;) {
    const int fd = tw::lock_owner(path);
    if (fd >= 0) {
      g_storeLock = fd;
      // The manager before this one was lost while its server program lives on: its runs
      // are taken over, and that program stays noted as the one served.
      std::string lostStore, server;
      ReadMarks(path, &lostStore, &server);
      if (!ProcessMarkAlive(server)) server.clear();
      if (!server.empty()) {
        Service().resuming = true;
        Service().resumedSlots = LoadRuns();
      }
      if (!WriteMark(0, ProcessMark(0)) || !WriteMark(1, server)) return TWFAIL_CSMGR_PIPE_CREATE;
      return 0;
    }
    if (errno != EWOULDBLOCK) return TWFAIL_CSMGR_PIPE_CREATE;
    // A holder that serves a live server keeps its lock; one that is ending (its server
    // stopped it a moment ago) frees it soon, and so does an orphan once asked to end.
    std::string store, server;
    ReadMarks(path, &store, &server);
    if (!asked && !server.empty() && !ProcessMarkAlive(server)) {
      // Its lock goes with it; a manager that ended meanwhile has freed it already.
      (void)EndMarkedProcess(store);
      asked = true;
    }
    if (env->NowMicros() >= until) return TWFAIL_CSMGR_EXISTS;
    env->SleepMicros(kOrphanPollMicros);
  }
}

// Notes the server program attached to this manager (pid 0: none) in the lock file. A note
// that cannot be written leaves this manager taken for one that serves a live server, which
// keeps a second manager out: the safe side.
void NoteServerProgram(int pid) {
  (void)WriteMark(1, pid > 0 ? ProcessMark(pid) : std::string());
}

// The request block in the server's buffer: its first Length bytes.
class Request {
 public:
  explicit Request(std::vector<uint8_t>& buffer) : buf_(buffer) {}
  uint8_t* data() { return buf_.data(); }
  uint32_t length() const { return get_u32(buf_.data() + hdr::kLength); }
  bool Has(uint32_t offset, uint32_t width) const {
    return offset <= length() && width <= length() - offset;
  }
  int32_t I32(uint32_t offset) const { return get_i32(buf_.data() + offset); }
  void SetI32(uint32_t offset, int32_t v) { put_i32(buf_.data() + offset, v); }
  void SetStatus(uint32_t status) { put_u32(buf_.data() + hdr::kStatus, status); }
  // The NUL-terminated text at offset within at most room bytes and within Length; false
  // when it is not terminated there.
  bool Text(uint32_t offset, uint32_t room, std::string* out) const {
    if (offset >= length()) return false;
    const uint32_t span = std::min(room, length() - offset);
    const void* start = buf_.data() + offset;
    const void* nul = std::memchr(start, '\0', span);
    if (nul == nullptr) return false;
    out->assign(static_cast<const char*>(start),
                static_cast<size_t>(static_cast<const uint8_t*>(nul) - buf_.data() - offset));
    return true;
  }
  // Writes text and its NUL into a field of room bytes (cut to room - 1).
  void PutText(uint32_t offset, uint32_t room, std::string_view text) {
    const size_t n = std::min<size_t>(text.size(), room - 1);
    std::memcpy(buf_.data() + offset, text.data(), n);
    std::memset(buf_.data() + offset + n, 0, room - n);
  }
  std::vector<uint8_t>& buffer() { return buf_; }

 private:
  std::vector<uint8_t>& buf_;
};

[[nodiscard]] uint32_t ActivityMissing(std::string_view name) {
  CSMgrDetail(TWMSG_DETAIL_DATABASE, Service().adminTitle);
  CSMgrDetail(TWMSG_DETAIL_DOCUMENT, name);
  return CSMgrReport(TWFAIL_NO_ACTIVITY_DOC);
}

[[nodiscard]] uint32_t ActivityIdMissing(GVNOTEID id) {
  CSMgrDetail(TWMSG_DETAIL_DATABASE, Service().adminTitle);
  CSMgrDetail(TWMSG_DETAIL_DOCUMENT_NUMBER, static_cast<int64_t>(id));
  return CSMgrReport(TWFAIL_NO_ACTIVITY_DOC);
}

[[nodiscard]] uint32_t ActivityItemMissing(std::string_view item) {
  CSMgrDetail(TWMSG_DETAIL_DATABASE, Service().adminTitle);
  CSMgrDetail(TWMSG_DETAIL_FIELD, item);
  return CSMgrReport(TWFAIL_ACTIVITY_ITEM);
}

// An activity document opened by id for one request, closed on every path.
class ActivityDoc {
 public:
  ~ActivityDoc() {
    if (doc_ != 0) OrdexCloseDocument(&doc_, keep_);
  }
  // Opens the document and, with readName, reads its Name: 0, 797 or 798.
  uint32_t Open(GVNOTEID id, uint32_t flags, bool readName = true) {
    if (id == 0 || (id & 1) != 0 || !OrdexOpenDocument(Service().adminDb, id, flags, &doc_))
      return ActivityIdMissing(id);
    if (readName && !OrdexReadText(doc_, "Name", &name_)) return ActivityItemMissing("Name");
    return 0;
  }
  GVDOC get() const { return doc_; }
  void Keep() { keep_ = true; }

 private:
  GVDOC doc_ = 0;
  bool keep_ = false;
  std::string name_;
};

// Replaces a slot's open copy of its document by a fresh one (another process may have
// changed it since). 797 when the document is gone.
[[nodiscard]] uint32_t ReopenSlotDocument(CSMgrActivitySlot& slot) {
  if (slot.document != 0) OrdexCloseDocument(&slot.document, false);
  if (!OrdexOpenDocument(Service().adminDb, slot.documentId, 0, &slot.document)) {
    slot.document = 0;
    return ActivityIdMissing(slot.documentId);
  }
  return 0;
}

// Resolves handle for writing. *doc is the document to change, 0 with status 0 when the
// slot may lack its document (nothing to do). An id's document is held by owner.
[[nodiscard]] uint32_t ResolveForWriting(int32_t handle, ActivityDoc& owner, GVDOC* doc) {
  *doc = 0;
  if (handle & 1) {
    CSMgrActivitySlot* slot = CSMgrSlotFind(handle);
    if (slot == nullptr) return ActivityIdMissing(static_cast<GVNOTEID>(handle));
    if (slot->flags & kSlotMayBeMissing) return 0;
    if (!slot->HasDocument()) return ActivityItemMissing(slot->name);
    if (uint32_t st = ReopenSlotDocument(*slot)) return st;
    *doc = slot->document;
    return 0;
  }
  if (uint32_t st = owner.Open(static_cast<GVNOTEID>(handle), 0)) return st;
  *doc = owner.get();
  return 0;
}

// ------------------------------------------------------------------------ handlers ---

[[nodiscard]] uint32_t HandleServerInit(Request& r) {
  namespace si = server_init;
  ServiceState& s = Service();
  // A reread that fails has reported why; the reply carries the settings as they stand.
  if (r.I32(si::kReread) != 0) (void)CSMgrReadConfig();
  const ServerSettings& set = s.settings;
  r.SetI32(si::kServerId, static_cast<int32_t>(s.serverId));
  r.SetI32(si::kStatusInterval, set.statusInterval);
  r.SetI32(si::kPollInterval, set.pollInterval);
  r.SetI32(si::kMaxDuration, set.maxDuration);
  r.SetI32(si::kMaxActivities, set.maxActivities);
  r.SetI32(si::kCloseTimeout, set.closeTimeout);
  r.SetI32(si::kTranslate, set.translate);
  const GVTIMEDATE now = CSMgrNow();
  put_u32(r.data() + si::kTime, now.ticks);
  put_u32(r.data() + si::kTime + 4, now.date);
  r.PutText(si::kServerName, kTextField, s.serverName);
  std::memcpy(r.data() + si::kIntl, s.intl.data(), s.intl.size());
  return 0;
}

[[nodiscard]] uint32_t HandleServerState(Request& r) {
  ServiceState& s = Service();
  const int32_t state = r.I32(server_state::kState);
  if (state == CSMGR_STATE_STARTING) {
    const uint32_t st = CSMgrServerStarting();
    if (st == 0) NoteServerProgram(s.serverProcess);
    return st;
  }
  // A server whose registration was stopped under it (another client said it went down)
  // still says it is alive: it is registered again, as after another server judged it gone.
  if (s.serverId == 0 && !(state == CSMGR_STATE_ALIVE && s.serverAttached)) {
    CSMgrDetail(TWMSG_DETAIL_DOCUMENT, s.serverName);
    return CSMgrReport(TWFAIL_NO_CONFIG_DOC);
  }
  if (state != CSMGR_STATE_DOWN && state != CSMGR_STATE_ALIVE)
    return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  if (state == CSMGR_STATE_DOWN) {
    const uint32_t st = CSMgrServerStop(s.serverId, true);
    s.serverId = 0;
    // Only the server program itself takes its leave; after another client's word it serves
    // on, and its next request finds it no longer registered.
    if (s.requesterProcess <= 0 || s.requesterProcess == s.serverProcess) {
      s.serverAttached = false;
      s.serverProcess = 0;
      NoteServerProgram(0);
    }
    return st;
  }
  const uint32_t st = CSMgrServerAlive();
  const uint32_t reread = CSMgrReadConfig();
  return st != 0 ? st : reread;
}

[[nodiscard]] uint32_t HandleNextActivity(Request& r) {
  namespace na = next_activity;
  r.SetI32(na::kHandle, 0);
  // Without a registration a take would store Lock 0, which locks nothing: the activity would
  // stay due and be handed out again at every request while it runs.
  if (Service().serverId == 0) {
    CSMgrDetail(TWMSG_DETAIL_DOCUMENT, Service().serverName);
    return CSMgrReport(TWFAIL_NO_CONFIG_DOC);
  }
  // A run whose runner outlived an earlier life of this server has its activity locked until
  // the runner ends: noticed here, so that the activity is due again at once. The clean-up
  // reports its own failures; the poll goes on.
  (void)CSMgrReleaseGoneHolders();
  CSMgrActivitySlot* slot = CSMgrSlotTake();
  if (slot == nullptr) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  NextEventReply reply;
  const uint32_t st = CSMgrNextEvent(*slot, &reply);
  if (st != 0 || !reply.taken) {
    CSMgrSlotFree(slot);
    return st;
  }
  r.SetI32(na::kHandle, slot->handle);
  r.SetI32(na::kMaxDuration, reply.max_duration);
  r.SetI32(na::kPriority, reply.priority);
  put_u32(r.data() + na::kTime, reply.now.ticks);
  put_u32(r.data() + na::kTime + 4, reply.now.date);
  r.PutText(na::kName, kTextField, slot->name);
  return 0;
}

[[nodiscard]] uint32_t HandleDoneActivity(Request& r) {
  const int32_t handle = r.I32(done_activity::kHandle);
  CSMgrActivitySlot* slot = CSMgrSlotFind(handle);
  if (slot == nullptr) return ActivityIdMissing(static_cast<GVNOTEID>(handle));
  if (slot->flags & kSlotRetired) {
    // A run of an earlier life of the server: the clean-up of its registration has ended it.
    (void)CSMgrRunHoldsLock(*slot);
    CSMgrSlotFree(slot);
    return 0;
  }
  if (slot->HasDocument()) {
    if (uint32_t st = ReopenSlotDocument(*slot)) {
      // The Administrator database is out of reach: the slot keeps the run, whose end the
      // server reports again once the database answers.
      if (OrdexServerLost()) return CSMgrReport(TWFAIL_CSMGR_ORDEX_SERVER);
      // The run is over either way: its slot must not stay taken.
      CSMgrSlotFree(slot);
      return st;
    }
  }
  slot->endedAgo = std::max(r.I32(done_activity::kEndedAgo), 0);
  return CSMgrEventDone(*slot, r.I32(done_activity::kCompletion));
}

// The document id that a handle or id names for RunActivity and DoneRun (0 when none).
GVNOTEID HandleToId(int32_t handle, CSMgrActivitySlot** slotOut) {
  *slotOut = nullptr;
  if (handle & 1) {
    CSMgrActivitySlot* slot = CSMgrSlotFind(handle);
    *slotOut = slot;
    return slot != nullptr && slot->HasDocument() ? slot->documentId : 0;
  }
  return static_cast<GVNOTEID>(handle);
}

[[nodiscard]] uint32_t HandleRunActivity(Request& r) {
  namespace ra = run_activity;
  const uint32_t length = r.length() - ra::kNames;
  const uint8_t* names = r.data() + ra::kNames;
  if (get_u16(names) == 0) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  if (GVTextListGetCount(names, length) == 0) return CSMgrReport(TWFAIL_API);
  CSMgrActivitySlot* slot = nullptr;
  const GVNOTEID waiter = HandleToId(r.I32(ra::kWaiter), &slot);
  return CSMgrRunActivities(waiter, names, length);
}

[[nodiscard]] uint32_t HandleDoneRun(Request& r) {
  const int32_t handle = r.I32(done_run::kHandle);
  CSMgrActivitySlot* slot = nullptr;
  const GVNOTEID id = HandleToId(handle, &slot);
  if (id == 0) {
    if (slot != nullptr) {
      CSMgrDetail(TWMSG_DETAIL_DOCUMENT, slot->name);
      return CSMgrReport(TWFAIL_NO_ACTIVITY_DOC);
    }
    return ActivityIdMissing(static_cast<GVNOTEID>(handle & 1 ? handle : 0));
  }
  bool finished = false;
  const uint32_t st = CSMgrDoneRun(id, &finished);
  if (st == 0 && finished) r.SetI32(done_run::kHandle, 0);
  return st;
}

[[nodiscard]] uint32_t HandleGetDescription(Request& r) {
  const int32_t handle = r.I32(get_description::kHandle);
  std::vector<uint8_t>& block = r.buffer();
  if (handle & 1) {
    CSMgrActivitySlot* slot = CSMgrSlotFind(handle);
    if (slot == nullptr) return ActivityIdMissing(static_cast<GVNOTEID>(handle));
    if (slot->document != 0) {
      if (uint32_t st = CSMgrRecordRunner(*slot)) return st;
      return CSMgrGetParms(slot->document, block);
    }
    // A slot that may lack its document is gathered from what it has: without a document
    // there is no PropNameList (798), and the reply holds an empty list.
    if (slot->flags & kSlotMayBeMissing) return CSMgrGetParms(slot->document, block);
    return ActivityItemMissing(slot->name);
  }
  ActivityDoc doc;
  if (uint32_t st = doc.Open(static_cast<GVNOTEID>(handle), kOpenLookOnly)) {
    std::memset(block.data() + get_description::kList, 0, CSMgrFieldRecord::kEndSize);
    return st;
  }
  return CSMgrGetParms(doc.get(), block);
}

[[nodiscard]] uint32_t HandlePutDescription(Request& r) {
  namespace pd = put_description;
  ActivityDoc owner;
  GVDOC doc = 0;
  if (uint32_t st = ResolveForWriting(r.I32(pd::kHandle), owner, &doc)) return st;
  if (doc == 0) return 0;
  const std::string_view records(reinterpret_cast<const char*>(r.data() + pd::kList),
                                 r.length() - pd::kList);
  const uint32_t st = CSMgrPutParms(doc, records);
  if (!OrdexSaveDocument(doc) && st == 0) return CSMgrReport(TWFAIL_API);
  return st;
}

constexpr const char* kIdViews[] = {"(CS_Administrators)", "(CS_Servers)", "(CS_Activities)",
                                    "(CS_Links)", "(CS_Options)"};
constexpr uint32_t kIdMissing[] = {TWFAIL_ADMIN_DB, TWFAIL_NO_CONFIG_DOC, TWFAIL_NO_ACTIVITY_DOC,
                                   TWFAIL_NO_LINK_DOC, TWFAIL_NO_OPTIONS_DOC};

[[nodiscard]] uint32_t HandleGetID(Request& r) {
  namespace gi = get_id;
  ServiceState& s = Service();
  const int32_t kind = r.I32(gi::kKind);
  std::string name;
  if (kind < 1 || kind > 5) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  if (!r.Text(gi::kName, r.length(), &name)) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  const GVNOTEID views[] = {s.admin.administrators, s.admin.servers, s.admin.activities,
                            s.admin.links, s.admin.options};
  const GVNOTEID id = OrdexFirstIdOfKey(s.adminDb, views[kind - 1], kIdViews[kind - 1], name);
  if (id == 0) {
    CSMgrDetail(TWMSG_DETAIL_DATABASE, s.adminTitle);
    CSMgrDetail(TWMSG_DETAIL_DOCUMENT, name);
    return CSMgrReport(kIdMissing[kind - 1]);
  }
  r.SetI32(gi::kDocumentId, static_cast<int32_t>(id));
  return 0;
}

[[nodiscard]] uint32_t HandleLog(Request& r) {
  namespace lr = log_request;
  const int32_t mode = r.I32(lr::kMode);
  const int32_t handle = r.I32(lr::kHandle);
  uint32_t status = 0;
  CSMgrActivitySlot blank;
  CSMgrActivitySlot* slot = &blank;
  if (handle != 0) {
    slot = CSMgrSlotFind(handle);
    if (slot == nullptr) {
      status = ActivityIdMissing(static_cast<GVNOTEID>(handle));
      slot = &blank;
    }
  }
  if (slot->flags & kSlotLogOff) return status;
  if (mode != static_cast<int32_t>(lr::kModeText) && mode != static_cast<int32_t>(lr::kModeCounts))
    return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  // A run that another server has ended writes nothing more into any log.
  if (slot != &blank && !CSMgrRunHoldsLock(*slot)) return status;
  if (mode == static_cast<int32_t>(lr::kModeText)) {
    std::string text;
    if (!r.Has(lr::kMessageId, 4) || !r.Text(lr::kText, r.length(), &text))
      return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
    const int32_t id = r.I32(lr::kMessageId);
    if (id != slot->lastMessage || id == 0) {
      CSMgrLogText(slot->logDocument, static_cast<uint32_t>(id), text);
      if (((static_cast<uint32_t>(id) >> 8) & 0xFF) == 3) slot->lastMessage = id;
    }
    return status;
  }
  int32_t counts[CSMGR_LOG_COUNTS];
  for (uint32_t i = 0; i < CSMGR_LOG_COUNTS; ++i) counts[i] = r.I32(lr::kCounts + 4 * i);
  if (slot->logDocument == 0) {
    CSMgrDetail(TWMSG_DETAIL_FIELD, "CountList");
    const uint32_t st = CSMgrReport(TWFAIL_LOG_ITEM);
    return status != 0 ? status : st;
  }
  const uint32_t st = CSMgrLogCounts(slot->logDocument, counts, CSMGR_LOG_COUNTS);
  return status != 0 ? status : st;
}

[[nodiscard]] uint32_t HandleTime(Request& r) {
  const GVTIMEDATE now = CSMgrNow();
  put_u32(r.data() + time_request::kTime, now.ticks);
  put_u32(r.data() + time_request::kTime + 4, now.date);
  return 0;
}

[[nodiscard]] uint32_t HandleAdjustClock(Request& r) {
  namespace ac = adjust_clock;
  GVTIMEADJUST next = Service().CSMgrClockOffset;
  int32_t* parts[] = {&next.years, &next.months,  &next.days,    nullptr,
                      &next.hours, &next.minutes, &next.seconds, &next.hundredths};
  for (uint32_t i = 0; i < ac::kWords; ++i) {
    if (parts[i] == nullptr) continue;
    // An offset that no longer fits its word would wrap: refused, the clock unchanged.
    const int64_t sum = int64_t{*parts[i]} + r.I32(ac::kAdjustment + 4 * i);
    if (sum < INT32_MIN || sum > INT32_MAX) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
    *parts[i] = static_cast<int32_t>(sum);
  }
  // Nor may the control-store time leave the calendar a date-time holds.
  GVTIMEDATE probe{};
  if (GVDatetimeCurrent(&probe) != 0 || CSMgrApplyClockOffset(next, &probe) != 0)
    return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  Service().CSMgrClockOffset = next;
  return 0;
}

[[nodiscard]] uint32_t HandleGetField(Request& r) {
  namespace gf = get_field;
  const int32_t handle = r.I32(gf::kHandle);
  std::string item;
  if (!r.Text(gf::kItemName, kTextField, &item)) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  GVDOC doc = 0;
  ActivityDoc owner;
  if (handle & 1) {
    CSMgrActivitySlot* slot = CSMgrSlotFind(handle);
    if (slot == nullptr) return ActivityIdMissing(static_cast<GVNOTEID>(handle));
    // A success must carry a terminated value: the request's own bytes there may be anything.
    if (slot->flags & kSlotMayBeMissing) {
      r.data()[gf::kValue] = 0;
      return 0;
    }
    if (slot->document == 0) return ActivityIdMissing(slot->documentId);
    doc = slot->document;
  } else {
    if (uint32_t st = owner.Open(static_cast<GVNOTEID>(handle), kOpenLookOnly, false)) return st;
    doc = owner.get();
  }
  std::string value;
  if (!OrdexReadText(doc, item.c_str(), &value)) return ActivityItemMissing(item);
  // The whole value comes back: a block too short for it grows to fit.
  if (value.size() > kMaxMessage - gf::GrownLength(0)) return CSMgrReport(TWFAIL_API);
  const uint32_t need = gf::kValue + static_cast<uint32_t>(value.size()) + 1;
  if (need > r.length()) {
    const uint32_t grown = gf::GrownLength(static_cast<uint32_t>(value.size()));
    std::vector<uint8_t>& block = r.buffer();
    if (block.size() < grown) block.resize(grown);
    std::memset(block.data() + r.length(), 0, grown - r.length());
    put_u32(block.data() + hdr::kLength, grown);
  }
  std::memcpy(r.data() + gf::kValue, value.data(), value.size());
  r.data()[gf::kValue + value.size()] = 0;
  return 0;
}

[[nodiscard]] uint32_t HandlePutField(Request& r) {
  namespace pf = put_field;
  std::string item, value;
  if (!r.Text(pf::kItemName, kTextField, &item) || !r.Text(pf::kValue, r.length(), &value))
    return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  ActivityDoc owner;
  GVDOC doc = 0;
  if (uint32_t st = ResolveForWriting(r.I32(pf::kHandle), owner, &doc)) return st;
  if (doc == 0) return 0;
  if (!OrdexWriteText(doc, item.c_str(), value)) return ActivityItemMissing(item);
  if (!OrdexSaveDocument(doc)) return ActivityItemMissing(item);
  return 0;
}

[[nodiscard]] uint32_t HandleOpenActivity(Request& r) {
  namespace oa = open_activity;
  ServiceState& s = Service();
  std::string name;
  r.SetI32(oa::kHandle, 0);
  if (!r.Text(oa::kName, std::min(r.length(), kTextField), &name))
    return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  CSMgrActivitySlot* slot = CSMgrSlotTake();
  if (slot == nullptr) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  // The request's flags (may be missing, logging off) are the slot's; the slot's own marks
  // are not the client's to set.
  slot->flags =
      (static_cast<uint32_t>(r.I32(oa::kFlags)) & (kSlotMayBeMissing | kSlotLogOff)) | kSlotByName;
  slot->name = name;
  const GVNOTEID id = OrdexFirstIdOfKey(s.adminDb, s.admin.activities, "(CS_Activities)", name);
  if (id == 0) {
    if (!(slot->flags & kSlotMayBeMissing)) {
      CSMgrSlotFree(slot);
      return ActivityMissing(name);
    }
  } else {
    slot->flags &= ~kSlotMayBeMissing;
    if (!OrdexOpenDocument(s.adminDb, id, 0, &slot->document)) {
      slot->document = 0;
      CSMgrSlotFree(slot);
      return ActivityMissing(name);
    }
    slot->documentId = id;
    // Two runs of one activity at once would both write its destination.
    if (uint32_t st = CSMgrLockByName(*slot)) {
      CSMgrSlotFree(slot);
      return st;
    }
  }
  // Also a run without its document gets its log. One whose log cannot be opened still runs;
  // the failure has been reported.
  (void)CSMgrLogStart(*slot);
  r.SetI32(oa::kHandle, slot->handle);
  return 0;
}

// The least Length a request of code must have to be handled.
uint32_t NeededLength(uint32_t code, const Request& r) {
  if (code == code::kLog && r.Has(log_request::kMode, 4) &&
      r.I32(log_request::kMode) == static_cast<int32_t>(log_request::kModeText))
    return log_request::kTextMinLength;
  return MinLength(code);
}

[[nodiscard]] uint32_t RunHandler(uint32_t code, Request& r) {
  if (r.length() < NeededLength(code, r)) return CSMgrReport(TWFAIL_CSMGR_ARGUMENT);
  switch (code) {
    case code::kShutdown:
      CSMgrServerClose();
      return 0;
    case code::kInit:
    case code::kTerm:
      return 0;
    case code::kServerInit:
      return HandleServerInit(r);
    case code::kServerState:
      return HandleServerState(r);
    case code::kNextActivity:
      return HandleNextActivity(r);
    case code::kDoneActivity:
      return HandleDoneActivity(r);
    case code::kRunActivity:
      return HandleRunActivity(r);
    case code::kDoneRun:
      return HandleDoneRun(r);
    case code::kGetDescription:
      return HandleGetDescription(r);
    case code::kPutDescription:
      return HandlePutDescription(r);
    case code::kGetID:
      return HandleGetID(r);
    case code::kLog:
      return HandleLog(r);
    case code::kTime:
      return HandleTime(r);
    case code::kAdjustClock:
      return HandleAdjustClock(r);
    case code::kGetField:
      return HandleGetField(r);
    case code::kPutField:
      return HandlePutField(r);
    case code::kOpenActivity:
      return HandleOpenActivity(r);
    case code::kFileField:
      return CSMgrReport(TWFAIL_PROGRAM);
    default:
      return 0;
  }
}

void CSMgrSignalHandler(int signalNumber) {
  TWIPCShutdown(g_pipe.exchange(nullptr), kPipeName);
  std::fprintf(stderr, "%s terminating because of signal %d\n", "ctlstore", signalNumber);
  std::fflush(stderr);
  // The serving thread may be inside a request: leave without running destructors under it.
  // 6 tells a signal's end from a failure's (1), as the server's own does.
  std::_Exit(6);
}

bool Tracing() {
  return (Service().diagnostics & kDiagTrace) != 0;
}

std::string TraceName(uint32_t code) {
  const std::string_view name = CodeName(code);
  return name.empty() ? "code " + std::to_string(static_cast<int32_t>(code)) : std::string(name);
}

// How reading a message ended.
enum class ReadResult {
  kWhole,      // the message, its Length bytes
  kFailed,     // no byte of it came, the read failed, or it was longer than its code can be
  kMalformed,  // its bytes and its Length differ: it ended early or went on beyond its Length
};

// Reads one whole message into buffer: its header first, then, when more follows, the rest
// into one block of the message's Length, so that a message costs its own size once and
// nothing more. A message longer than its code's requests can be is refused before its body
// is read. Bytes still waiting behind the Length tell a message whose Length is short of what
// was sent.
ReadResult ReadMessage(TWIPC* conn, std::vector<uint8_t>& buffer, uint32_t* total) {
  uint32_t got = 0;
  int more = 0;
  if (!TWIPCRead(conn, buffer.data(), hdr::kSize, &got, &more) || got == 0)
    return ReadResult::kFailed;
  if (more) {
    const uint32_t length = get_u32(buffer.data() + hdr::kLength);
    // A Length that does not even cover what came differs from the bytes sent.
    if (length <= got) return ReadResult::kMalformed;
    if (length > MaxLength(get_u32(buffer.data() + hdr::kCode))) return ReadResult::kFailed;
    if (buffer.size() < length) buffer.resize(length);
    while (more) {
      uint32_t n = 0;
      if (got == length || !TWIPCRead(conn, buffer.data() + got, length - got, &n, &more))
        return ReadResult::kMalformed;
      got += n;
    }
  }
  *total = got;
  if (got < hdr::kSize || TWIPCPeek(conn)) return ReadResult::kMalformed;
  return ReadResult::kWhole;
}

// ------------------------------------------------------------------------ the loop ---
//
// Every accepted connection is read by a thread of its own, which hands its request to the
// serving thread only once the request is whole, and writes the reply back. A client that
// connects and stays silent, sends half a request or reads its reply slowly costs only its
// own thread (the pipe drops it after its time-out); the requests themselves are handled one
// after another on the serving thread, the only one that touches the service state or the
// databases.

// The least size of a block that is mapped on its own (see CSMgrServerMain).
constexpr int kMappedBlock = 256 * 1024;

// Connections read at once; the next client waits in the pipe's backlog until one ends.
constexpr size_t kMaxConnections = 256;

// One accepted connection between its threads. Guarded by the hub's mutex.
struct Conn {
  TWIPC* ipc = nullptr;
  std::vector<uint8_t> reply;
  bool replied = false;    // reply holds the block to send
  bool cancelled = false;  // the service ends without handling the request
  bool sent = false;       // the reply's write has ended
  uint32_t written = 0;    // bytes of the reply written; 0 when the write failed
};

struct Job {
  enum class Kind { kRequest, kReport, kMalformed, kAcceptFailed };
  Kind kind = Kind::kRequest;
  std::vector<uint8_t> block;  // the request, its first Length bytes
  int peer = 0;                // the client's process id (0: unknown)
  uint32_t report = 0;         // kReport: the message to report
  std::shared_ptr<Conn> conn;  // waits for the reply; null when none is sent
};

struct Hub {
  std::mutex mu;
  std::condition_variable work;     // a job arrived
  std::condition_variable changed;  // a reply, a thread ended, the service stops
  std::deque<Job> jobs;
  std::set<std::shared_ptr<Conn>> reading;  // requests not read whole yet
  size_t threads = 0;                       // connection threads alive
  bool stopping = false;
};

void Post(Hub& hub, Job job) {
  hub.jobs.push_back(std::move(job));
  hub.work.notify_one();
}

void Report(Hub& hub, uint32_t id, Job::Kind kind = Job::Kind::kReport) {
  std::lock_guard<std::mutex> lock(hub.mu);
  if (hub.stopping) return;
  Job job;
  job.kind = kind;
  job.report = id;
  Post(hub, std::move(job));
}

// Reads one request, has it handled and sends the reply (an asynchronous request is
// acknowledged before it is handled); the connection is ended on every path.
void ReadAndAnswer(Hub& hub, const std::shared_ptr<Conn>& conn) {
  TWIPC* ipc = conn->ipc;
  std::vector<uint8_t> buffer(kServerBufferStep);
  uint32_t got = 0;
  const ReadResult read = ReadMessage(ipc, buffer, &got);
  {
    std::lock_guard<std::mutex> lock(hub.mu);
    hub.reading.erase(conn);
    if (hub.stopping) return;
  }
  // A malformed message costs its client the connection, never the service; one whose
  // bytes and Length differ leaves an assertion record.
  if (read == ReadResult::kFailed) {
    Report(hub, TWFAIL_CSMGR_RECEIVE | kLogOnly);
    return;
  }
  if (read == ReadResult::kMalformed) {
    Report(hub, 0, Job::Kind::kMalformed);
    return;
  }
  const CSMgrMsgHeader head = CSMgrMsgHeader::Read(buffer.data());
  const bool async = (head.flags & CSMGR_ASYNC) != 0;
  Job job;
  job.block = std::move(buffer);
  job.peer = IpcPeerProcessId(ipc);
  if (!async) job.conn = conn;
  std::unique_lock<std::mutex> lock(hub.mu);
  if (hub.stopping) return;
  Post(hub, std::move(job));
  if (async) {
    // Queued before the client hears of it, so that its next request comes after it; the
    // acknowledgement does not wait for the handling.
    lock.unlock();
    uint8_t ack[CSMgrMsgHeader::kSize];
    CSMgrMsgHeader{0, CSMgrMsgHeader::kSize, 0, 0}.Write(ack);
    uint32_t written = 0;
    TWIPCWrite(ipc, ack, hdr::kSize, &written);
    TWIPCFlush(ipc);
    return;
  }
  hub.changed.wait(lock, [&] { return conn->replied || conn->cancelled; });
  if (!conn->replied) return;
  std::vector<uint8_t> reply = std::move(conn->reply);
  lock.unlock();
  const uint32_t length = get_u32(reply.data() + hdr::kLength);
  uint32_t written = 0;
  const bool ok = TWIPCWrite(ipc, reply.data(), length, &written) && written == length;
  // A client that went away before its reply costs only its own request.
  if (!ok) Report(hub, TWFAIL_CSMGR_RECEIVE | kLogOnly);
  TWIPCFlush(ipc);
  // The serving thread traces the reply (it waits for this while tracing, so that the lines
  // come in the order of the requests).
  lock.lock();
  conn->sent = true;
  conn->written = ok ? written : 0;
  hub.changed.notify_all();
}

void ServeConnection(std::shared_ptr<Hub> hub, std::shared_ptr<Conn> conn) {
  static_cast<void>(tw::guard([&] {
    ReadAndAnswer(*hub, conn);
    return 0u;
  }));
  TWIPCDisconnect(conn->ipc);
  std::lock_guard<std::mutex> lock(hub->mu);
  --hub->threads;
  hub->changed.notify_all();
}

// The accepting thread: a connection thread for each client, until the pipe is shut down.
void AcceptConnections(std::shared_ptr<Hub> hub, TWIPC* pipe) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(hub->mu);
      hub->changed.wait(lock, [&] { return hub->stopping || hub->threads < kMaxConnections; });
      if (hub->stopping) return;
    }
    TWIPC* ipc = TWIPCWaitForConnection(pipe);
    std::lock_guard<std::mutex> lock(hub->mu);
    if (ipc == nullptr || hub->stopping) {
      if (ipc != nullptr) TWIPCDisconnect(ipc);
      if (!hub->stopping) {
        Job job;
        job.kind = Job::Kind::kAcceptFailed;
        Post(*hub, std::move(job));
      }
      return;
    }
    auto conn = std::make_shared<Conn>();
    conn->ipc = ipc;
    try {
      std::thread(ServeConnection, hub, conn).detach();
    } catch (const std::system_error&) {
      // No thread for it: this client is dropped, the others go on.
      TWIPCDisconnect(ipc);
      continue;
    }
    ++hub->threads;
    hub->reading.insert(conn);
  }
}

// The serving thread: handles the requests in the order they became whole until Shutdown
// has been handled or the pipe failed; the exit code.
void TraceAwaiting() {
  if (!Tracing()) return;
  std::printf("\nCSMgr Server:\tAwaiting connection to pipe with %d buffer\n",
              static_cast<int>(kServerBufferStep));
  std::fflush(stdout);
}

int ServeRequests(Hub& hub) {
  TraceAwaiting();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(hub.mu);
      hub.work.wait(lock, [&] { return !hub.jobs.empty(); });
      job = std::move(hub.jobs.front());
      hub.jobs.pop_front();
    }
    if (job.kind == Job::Kind::kAcceptFailed) {
      CSMgrReport(TWFAIL_CSMGR_RECEIVE);
      return 1;
    }
    if (job.kind == Job::Kind::kReport) {
      CSMgrReport(job.report);
      continue;
    }
    if (job.kind == Job::Kind::kMalformed) {
      CSMgrInternalFault(__FILE__, __LINE__);
      TraceAwaiting();
      continue;
    }
    const uint32_t code = get_u32(job.block.data() + hdr::kCode);
    if (Tracing())
      std::printf("CSMgr Server:  received %24s,  %6d bytes\n", TraceName(code).c_str(),
                  static_cast<int>(get_u32(job.block.data() + hdr::kLength)));
    Service().requesterProcess = job.peer;
    CSMgrDispatch(job.block);
    Service().requesterProcess = 0;
    SaveRuns();
    if (job.conn == nullptr && Tracing())
      std::printf("CSMgr Server:  sent     %24s,  asynchronous\n", TraceName(code).c_str());
    if (Tracing()) std::fflush(stdout);
    if (job.conn != nullptr) {
      std::unique_lock<std::mutex> lock(hub.mu);
      job.conn->reply = std::move(job.block);
      job.conn->replied = true;
      hub.changed.notify_all();
      if (Tracing()) {
        hub.changed.wait(lock, [&] { return job.conn->sent; });
        const uint32_t written = job.conn->written;
        lock.unlock();
        if (written != 0) {
          std::printf("CSMgr Server:  sent     %24s,  %6d bytes\n", TraceName(code).c_str(),
                      static_cast<int>(written));
          std::fflush(stdout);
        }
      }
    }
    if (code == code::kShutdown) return 0;
    TraceAwaiting();
  }
}

}  // namespace

void CSMgrDispatch(std::vector<uint8_t>& block) {
  Request r(block);
  const uint32_t code = get_u32(block.data() + hdr::kCode);
  ServiceState& s = Service();
  if (s.startupFailure != 0) {
    r.SetStatus(s.startupFailure);
    return;
  }
  if (!s.initialised) {
    r.SetStatus(TWFAIL_CSMGR_NOT_INIT);
    return;
  }
  if (code == code::kValidMsg || code >= code::kCount) return;
  // A lost server seen by an earlier request must not be taken for the cause of this one's.
  GVSetProperty(GVPROP_CLEAR_ERROR, 0);
  r.SetStatus(RunHandler(code, r));
  CSMgrClearDetail();
}

int CSMgrServerMain(const char* programPath) {
  // A block of a large request is mapped on its own and goes back to the system when its
  // request is done. Left to itself, the allocator raises this bound to the largest block
  // freed so far, after which a burst of large requests stays in its arenas (one a
  // connection thread) for the life of the service.
  mallopt(M_MMAP_THRESHOLD, kMappedBlock);
  ResetService();
  Service().platformFailure = TWPlatInit(programPath);
  TWProcSigHndlrSet(CSMgrSignalHandler);

  if (TWIPCExists(kPipeName, 90)) {
    CSMgrReport(TWFAIL_CSMGR_EXISTS);
    return 0;
  }
  if (uint32_t st = TakeStoreLock()) {
    CSMgrReport(st);
    return st == TWFAIL_CSMGR_EXISTS ? 0 : 1;
  }
  TWIPC* pipe = TWIPCCreate(kPipeName);
  if (pipe == nullptr) {
    CSMgrReport(TWFAIL_CSMGR_PIPE_CREATE);
    return 1;
  }
  g_pipe.store(pipe);

  // A failure is kept as the start-up failure, which every request then answers.
  (void)CSMgrServerOpen();

  auto hub = std::make_shared<Hub>();
  std::thread acceptor;
  try {
    acceptor = std::thread(AcceptConnections, hub, pipe);
  } catch (const std::system_error&) {
    CSMgrReport(TWFAIL_CSMGR_RECEIVE);
    if (Service().initialised) CSMgrServerClose();
    TWIPCShutdown(g_pipe.exchange(nullptr), kPipeName);
    TWPlatTerm();
    return 1;
  }

  const int exitCode = ServeRequests(*hub);

  // No new connection, no request left half read; replies already made are still sent.
  {
    std::lock_guard<std::mutex> lock(hub->mu);
    hub->stopping = true;
    hub->changed.notify_all();  // an acceptor waiting for room
  }
  TWIPCShutdown(g_pipe.exchange(nullptr), kPipeName);
  acceptor.join();
  {
    std::unique_lock<std::mutex> lock(hub->mu);
    for (Job& job : hub->jobs)
      if (job.conn) job.conn->cancelled = true;
    hub->jobs.clear();
    for (const std::shared_ptr<Conn>& c : hub->reading) TWIPCDisconnect(c->ipc);
    hub->changed.notify_all();
    hub->changed.wait(lock, [&] { return hub->threads == 0; });
  }
  if (Service().initialised) CSMgrServerClose();
  // Ended in order: nothing of this manager is for a successor to take over.
  NoteServerProgram(0);
  TWPlatTerm();
  return exitCode;
}

}  // namespace tw::csmgr
