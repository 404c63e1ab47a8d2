// The test control-store manager: serves one request per connection on its own thread, in
// the order and with the reply layouts of the real manager, over an in-memory model.
#include "fake_ctlstore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "tw/coding.h"

namespace twtest {
namespace {

namespace wire = tw::csmgr;
using hdr = tw::csmgr::CSMgrMsgHeader;
using rec = tw::csmgr::CSMgrFieldRecord;

// Statuses the handlers write into the reply header's status field. A status of zero means success
// throughout the handlers.
constexpr uint32_t kBadRequest = TWFAIL_CSMGR_ARGUMENT;
constexpr uint32_t kNoAdministrator = 787;
constexpr uint32_t kConversion = 790;
constexpr uint32_t kNoServer = 795;
constexpr uint32_t kNoActivity = TWFAIL_NO_ACTIVITY_DOC;
constexpr uint32_t kActivityItem = TWFAIL_ACTIVITY_ITEM;
constexpr uint32_t kNoLink = TWFAIL_NO_LINK_DOC;
constexpr uint32_t kLogItem = TWFAIL_LOG_ITEM;

// Gives the status a kGetID lookup answers when no document of this kind has the name. The table
// is indexed by the kind value itself, so kGetID checks the kind range before calling.
uint32_t NotFoundStatus(uint32_t kind) {
  static constexpr uint32_t kByKind[] = {0,           kNoAdministrator, kNoServer,
                                         kNoActivity, kNoLink,          TWFAIL_NO_OPTIONS_DOC};
  return kByKind[kind];
}

// The NUL-terminated text at offset within max bytes of the block; false without its NUL.
bool TextAt(const std::string& block, uint32_t offset, size_t max, std::string* out) {
  // An offset at or past the end yields false rather than a read beyond the block.
  if (offset >= block.size()) return false;
  // The scan window is capped by both max and the bytes left. A fixed-width field therefore never
  // runs into the next one: offset 10 with max 64 in a 40-byte block scans only 30 bytes.
  std::string_view rest(block.data() + offset, std::min(max, block.size() - offset));
  size_t end = rest.find('\0');
  if (end == std::string_view::npos) return false;
  *out = std::string(rest.substr(0, end));
  return true;
}

// Copies at most max-1 bytes and always writes the terminator, so a 70-character name put into a
// 64-byte field keeps 63 characters plus its NUL. The caller must give a max of at least 1 and a
// field that lies inside the block.
void PutText(std::string* block, uint32_t offset, const std::string& text, size_t max) {
  size_t n = std::min(text.size(), max - 1);
  std::memcpy(block->data() + offset, text.data(), n);
  (*block)[offset + n] = '\0';
}

// Writes the datetime as 8 bytes: ticks at offset and date at offset+4, the same order Gather uses
// for datetime records.
void PutDatetime(std::string* block, uint32_t offset, TWDatetime d) {
  tw::put_u32(block->data() + offset, d.ticks);
  tw::put_u32(block->data() + offset + 4, d.date);
}

// Writes four int32 header fields in the first 16 bytes. Then come seven text entries in the order
// am, pm, currency, thousands, decimal, date, time, each the raw text array followed by its 4-byte
// length.
void PutIntl(std::string* block, uint32_t offset, const TWIntlFormat& f) {
  char* p = block->data() + offset;
  tw::put_i32(p, f.flags);
  tw::put_i32(p + 4, f.format1);
  tw::put_i32(p + 8, f.format2);
  tw::put_i32(p + 12, f.zone);
  p += 16;
  for (const TWIntlText* t :
       {&f.am, &f.pm, &f.currency, &f.thousands, &f.decimal, &f.date, &f.time}) {
    // The whole array is copied, not just length bytes, so each entry keeps its fixed width
    // whatever text it holds.
    std::memcpy(p, t->text, sizeof t->text);
    tw::put_i32(p + sizeof t->text, t->length);
    p += sizeof t->text + 4;
  }
}

// Reads a u16 count, then count u16 lengths, then the entries back to back. For example, count 2
// with lengths 3 and 1 over "abcd" gives "abc" and "d". A truncated table or entry gives false,
// and bytes after the last entry are ignored.
bool ParseTextList(std::string_view bytes, std::vector<std::string>* out) {
  tw::Reader r(bytes.data(), bytes.size());
  uint16_t count = 0;
  if (!r.u16(&count)) return false;
  std::vector<uint16_t> lengths(count);
  for (auto& len : lengths)
    if (!r.u16(&len)) return false;
  // The output is cleared only once the whole length table has been read. On failure it may hold
  // the entries read so far.
  out->clear();
  for (uint16_t len : lengths) {
    std::string_view entry;
    if (!r.bytes(len, &entry)) return false;
    out->emplace_back(entry);
  }
  return true;
}

// Appends a record header of kind, format, token and data length, followed by the data. Store
// reads these back as four consecutive u32 values before the data.
void AppendRecord(std::string* records, uint32_t kind, uint32_t format, uint32_t token,
                  std::string_view data) {
  char head[rec::kHeadSize];
  tw::put_u32(head + rec::kKind, kind);
  tw::put_u32(head + rec::kFormat, format);
  tw::put_u32(head + rec::kToken, token);
  tw::put_u32(head + rec::kDataLength, static_cast<uint32_t>(data.size()));
  records->append(head, sizeof head);
  records->append(data);
}

// The 4-byte encoding used as the data of every number record Gather emits.
std::string Int32Bytes(int32_t v) {
  std::string s(4, '\0');
  tw::put_i32(s.data(), v);
  return s;
}

// A minimal ini with CRLF line ends whose Directory entry points at the installation directory.
std::string Ini(const std::string& dir) {
  return "[Configuration]\r\nDirectory=" + dir + "\r\n";
}

}  // namespace

// ---------------------------------------------------------------- installation ---------

Installation::Installation() {
  // Ends any platform state left by an earlier test so that TWPlatInit below starts afresh from
  // this directory.
  TWPlatTerm();
  // The empty prog file is the program path handed to TWPlatInit. Its directory is what
  // TWFileExeDir is then expected to report.
  WriteFile(dir_ / "prog", "");
  WriteFile(dir_ / "twmain.ini", Ini(dir_.path()));
  EXPECT_EQ(TWPlatInit((dir_ / "prog").c_str()), TWSUCCESS);
  EXPECT_EQ(std::string(TWFileExeDir()), dir_.path());
}

Installation::~Installation() {
  TWPlatTerm();
}

// ---------------------------------------------------------------- values ---------------

FakeValue FakeValue::Number(int32_t n) {
  // Each factory sets only the kind and its matching field and leaves the others at their
  // defaults. This matters because operator== compares every field.
  FakeValue v;
  v.kind = Kind::kNumber;
  v.number = n;
  return v;
}
FakeValue FakeValue::Datetime(TWDatetime d) {
  FakeValue v;
  v.kind = Kind::kDatetime;
  v.datetime = d;
  return v;
}
FakeValue FakeValue::Text(std::string t) {
  FakeValue v;
  v.kind = Kind::kText;
  v.text = std::move(t);
  return v;
}
FakeValue FakeValue::TextList(std::vector<std::string> entries) {
  FakeValue v;
  v.kind = Kind::kTextList;
  v.list = std::move(entries);
  return v;
}
// Rich text shares the text field with plain text and differs from it only by kind.
FakeValue FakeValue::RichText(std::string bytes) {
  FakeValue v;
  v.kind = Kind::kRichText;
  v.text = std::move(bytes);
  return v;
}
// All fields are compared whatever the kind. Two values of one kind are equal only if their unused
// fields also match.
bool FakeValue::operator==(const FakeValue& o) const {
  return kind == o.kind && number == o.number && datetime.ticks == o.datetime.ticks &&
         datetime.date == o.datetime.date && text == o.text && list == o.list;
}

// ---------------------------------------------------------------- life -----------------

FakeCtlstore::FakeCtlstore() {
  // Starts from the platform's international format when one is available, else keeps the default
  // in settings_.
  if (const TWIntlFormat* intl = TWPlatGetIntlFormat()) settings_.intl = *intl;
  // A fixed starting clock, so every reply that carries a time is reproducible until SetNow or
  // kAdjustClock changes it.
  TWDatetimeParts parts{2026, 3, 1, 0, 10, 0, 0, 0, 0, 0};
  TWDatetimeSetParts(&now_, &parts, TWPARTSF_GMT);
  // If the pipe cannot be created, no thread starts and serving_ stays false, so nothing serves
  // requests.
  pipe_ = TWIPCCreate(wire::kPipeName);
  serving_ = pipe_ != nullptr;
  if (serving_) thread_ = std::thread([this] { Serve(); });
}

FakeCtlstore::~FakeCtlstore() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Wakes the thread waiting for a connection; it then ends.
    if (pipe_ != nullptr) TWIPCShutdown(pipe_, wire::kPipeName);
    // Nulling pipe_ under the lock keeps Serve's shutdown path from shutting the pipe a second
    // time.
    pipe_ = nullptr;
  }
  // The join happens after the lock is released, since Serve takes mu_ to journal its last
  // exchange.
  if (thread_.joinable()) thread_.join();
}

// Reports whether a kShutdown request has been served.
bool FakeCtlstore::shutDown() {
  std::lock_guard<std::mutex> lock(mu_);
  return shutDown_;
}

// Writes the block (nothing when it is empty) and ends the connection.
void FakeCtlstore::Send(TWIPC* conn, const std::string& block) {
  if (!block.empty()) {
    uint32_t written = 0;
    // The written count is not checked; each reply goes out in one write.
    TWIPCWrite(conn, block.data(), static_cast<uint32_t>(block.size()), &written);
    TWIPCFlush(conn);
  }
  // Every connection carries exactly one request, so it is closed after each reply or empty send.
  TWIPCDisconnect(conn);
}

// Waits up to timeoutMs for Serve to set shutDown_ and notify changed_. Returns whether shutdown
// was reached.
bool FakeCtlstore::WaitForShutdown(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shutDown_; });
}

void FakeCtlstore::Serve() {
  // Works on a copy of the pipe taken at start. The loop ends when TWIPCWaitForConnection returns
  // null after a shutdown.
  TWIPC* pipe = pipe_;
  for (;;) {
    TWIPC* conn = TWIPCWaitForConnection(pipe);
    if (conn == nullptr) return;
    // The buffer starts at one step and grows by a step whenever it is full and more data is
    // pending. With a step S, a 2.5S request ends in a 3S buffer cut back to 2.5S.
    std::string block(wire::kServerBufferStep, '\0');
    uint32_t got = 0;
    bool ok = true;
    for (;;) {
      uint32_t n = 0;
      int more = 0;
      if (!TWIPCRead(conn, block.data() + got, static_cast<uint32_t>(block.size()) - got, &n,
                     &more)) {
        ok = false;
        break;
      }
      got += n;
      // A zero more flag marks the end of the message.
      if (!more) break;
      // The buffer grows only when full; otherwise the next read fills the space still left.
      if (got == block.size()) block.resize(block.size() + wire::kServerBufferStep);
    }
    block.resize(got);
    // A failed read, a block shorter than the header, or a header length that disagrees with the
    // bytes read drops the connection. Nothing is replied or journaled for it.
    if (!ok || got < hdr::kSize || tw::get_u32(block.data() + hdr::kLength) != got) {
      TWIPCDisconnect(conn);
      continue;
    }
    FakeExchange x;
    x.code = tw::get_u32(block.data() + hdr::kCode);
    // The request is saved before Dispatch rewrites the block in place.
    x.request = block;
    x.async = (tw::get_u32(block.data() + hdr::kFlags) & wire::CSMGR_ASYNC) != 0;
    const bool end = x.code == wire::code::kShutdown;
    const bool async = x.async;
    std::string reply;
    // Async requests get an immediate header-only reply with status zero and length equal to the
    // header size. They are handled afterwards, and the handler's output is discarded. Tamper
    // hooks never see async replies.
    if (async) {
      reply.assign(hdr::kSize, '\0');
      tw::put_u32(reply.data() + hdr::kLength, hdr::kSize);
      Send(conn, reply);
      Dispatch(std::move(block));
    } else {
      reply = Dispatch(std::move(block));
      // The hook is copied out under the lock and run without it, so a hook may call the fake's
      // locking accessors.
      std::function<void(std::string&)> tamper;
      {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = tamper_.find(x.code);
        if (it != tamper_.end()) tamper = it->second;
      }
      if (tamper) tamper(reply);
    }
    x.reply = reply;
    // Entered before a synchronous reply goes out, so that a client that has its reply finds
    // the request in the journal.
    {
      std::lock_guard<std::mutex> lock(mu_);
      journal_.push_back(std::move(x));
      // A kShutdown request closes the pipe here so no further connection is accepted. Nulling
      // pipe_ makes the destructor skip its own shutdown.
      if (end) {
        shutDown_ = true;
        if (pipe_ != nullptr) TWIPCShutdown(pipe_, wire::kPipeName);
        pipe_ = nullptr;
      }
    }
    // Wakes WaitForJournal and WaitForShutdown once the lock is released.
    changed_.notify_all();
    if (!async) Send(conn, reply);
    // Serving ends after the shutdown request has had its reply.
    if (end) return;
  }
}

// The whole dispatch holds mu_, so handlers and test accessors never interleave. The order of
// precedence is startup status, then not initialised, then a forced per-code failure, then the
// real handler. If a startup status and a FailCode are both set, the startup status wins. Failures
// only set the status and echo the rest of the request unchanged.
std::string FakeCtlstore::Dispatch(std::string block) {
  std::lock_guard<std::mutex> lock(mu_);
  uint32_t code = tw::get_u32(block.data() + hdr::kCode);
  uint32_t status = 0;
  auto forced = failCodes_.find(code);
  if (startupStatus_ != 0) {
    status = startupStatus_;
  } else if (!initialised_) {
    status = TWFAIL_CSMGR_NOT_INIT;
  } else if (forced != failCodes_.end()) {
    status = forced->second;
  } else {
    Handle(block);
    return block;
  }
  tw::put_u32(block.data() + hdr::kStatus, status);
  return block;
}

// ---------------------------------------------------------------- handlers -------------

void FakeCtlstore::Handle(std::string& block) {
  const uint32_t code = tw::get_u32(block.data() + hdr::kCode);
  auto i32 = [&](uint32_t offset) { return tw::get_i32(block.data() + offset); };
  auto answer = [&](uint32_t status) { tw::put_u32(block.data() + hdr::kStatus, status); };
  // kValidMsg and codes at or beyond kCount return the request untouched, so the status field
  // keeps whatever the client sent.
  if (code == wire::code::kValidMsg || code >= wire::code::kCount) return;
  // Rejects a block shorter than the code's minimum before any fixed offset below is read.
  if (block.size() < wire::MinLength(code)) return answer(kBadRequest);

  switch (code) {
    // These codes succeed with no change to the model.
    case wire::code::kShutdown:
    case wire::code::kInit:
    case wire::code::kTerm:
      return answer(0);

    // Fills every server_init output field from settings_ and the current clock.
    case wire::code::kServerInit: {
      namespace si = wire::server_init;
      tw::put_i32(block.data() + si::kServerId, settings_.serverId);
      tw::put_i32(block.data() + si::kStatusInterval, settings_.statusInterval);
      tw::put_i32(block.data() + si::kPollInterval, settings_.pollInterval);
      tw::put_i32(block.data() + si::kMaxDuration, settings_.maxDuration);
      tw::put_i32(block.data() + si::kMaxActivities, settings_.maxActivities);
      tw::put_i32(block.data() + si::kCloseTimeout, settings_.closeTimeout);
      tw::put_i32(block.data() + si::kTranslate, settings_.translate);
      PutDatetime(&block, si::kTime, now_);
      PutText(&block, si::kServerName, settings_.serverName, wire::kTextField);
      PutIntl(&block, si::kIntl, settings_.intl);
      return answer(0);
    }

    // A state request needs a registered server. DOWN clears the server id, so a later state
    // request answers kNoServer. ALIVE and STARTING are accepted without change, and any other
    // state is a bad request.
    case wire::code::kServerState: {
      int32_t state = i32(wire::server_state::kState);
      if (settings_.serverId == 0) return answer(kNoServer);
      if (state == CSMGR_STATE_DOWN) {
        settings_.serverId = 0;
        return answer(0);
      }
      return answer(state == CSMGR_STATE_ALIVE || state == CSMGR_STATE_STARTING ? 0 : kBadRequest);
    }

    // A slot is taken before the queue is checked. When nothing is due, it is freed again and the
    // reply carries handle 0 with status 0. Names leave due_ from the front, first queued first
    // served.
    case wire::code::kNextActivity: {
      namespace na = wire::next_activity;
      FakeSlot* slot = TakeSlot();
      if (slot == nullptr) return answer(kBadRequest);
      if (due_.empty()) {
        FreeSlot(slot);
        tw::put_i32(block.data() + na::kHandle, 0);
        return answer(0);
      }
      slot->name = due_.front();
      due_.erase(due_.begin());
      FakeDocument* doc = FindByName(CSMGR_ID_ACTIVITY, slot->name);
      // A due name with no activity document still gets a slot, with documentId 0 and the defaults
      // of -1 for max duration and 0 for priority.
      slot->documentId = doc != nullptr ? doc->id : 0;
      int32_t maxDuration = -1, priority = 0;
      if (doc != nullptr) {
        // Only number items override the defaults; an item of any other kind is ignored.
        auto md = doc->items.find("MaxDuration");
        if (md != doc->items.end() && md->second.kind == FakeValue::Kind::kNumber)
          maxDuration = md->second.number;
        auto pr = doc->items.find("Priority");
        if (pr != doc->items.end() && pr->second.kind == FakeValue::Kind::kNumber)
          priority = pr->second.number;
      }
      tw::put_i32(block.data() + na::kHandle, slot->handle);
      tw::put_i32(block.data() + na::kMaxDuration, maxDuration);
      tw::put_i32(block.data() + na::kPriority, priority);
      PutDatetime(&block, na::kTime, now_);
      PutText(&block, na::kName, slot->name, wire::kTextField);
      return answer(0);
    }

    case wire::code::kDoneActivity: {
      // Records the completion, releases every wait pending on the slot's document, and frees the
      // slot. An unknown handle answers kNoActivity.
      FakeSlot* slot = SlotOf(i32(wire::done_activity::kHandle));
      if (slot == nullptr) return answer(kNoActivity);
      done_.push_back(
          {slot->handle, slot->name, tw::get_u32(block.data() + wire::done_activity::kCompletion)});
      if (slot->documentId != 0) ReleaseLocked(slot->documentId);
      FreeSlot(slot);
      return answer(0);
    }

    case wire::code::kRunActivity: {
      namespace ra = wire::run_activity;
      std::vector<std::string> names;
      // The name list runs from kNames to the end of the block. A zero count is rejected before
      // parsing.
      std::string_view list(block.data() + ra::kNames, block.size() - ra::kNames);
      if (tw::get_u16(list.data()) == 0) return answer(kBadRequest);
      if (!ParseTextList(list, &names)) return answer(kConversion);
      int32_t waiter = i32(ra::kWaiter);
      // A slot handle as waiter stands for its slot's document, or 0 if the slot is not open.
      if (wire::IsSlotHandle(waiter)) {
        FakeSlot* slot = SlotOf(waiter);
        waiter = slot != nullptr ? slot->documentId : 0;
      }
      uint32_t status = 0;
      std::vector<int32_t> ids;
      for (const std::string& name : names) {
        FakeDocument* doc = FindByName(CSMGR_ID_ACTIVITY, name);
        // A missing name sets kNoActivity, but the other names are still started and queued.
        if (doc == nullptr) {
          status = kNoActivity;
          continue;
        }
        started_.push_back(name);
        due_.push_back(name);
        ids.push_back(doc->id);
      }
      // A wait is registered only for a nonzero waiter when every name was found. It replaces any
      // earlier wait of the same waiter, so each waiter has at most one.
      if (waiter != 0 && status == 0 && !ids.empty()) {
        std::erase_if(waits_, [&](const Wait& w) { return w.waiterId == waiter; });
        waits_.push_back({waiter, ids});
      }
      return answer(status);
    }

    case wire::code::kDoneRun: {
      // The handle is either a slot handle, resolved to its document, or a plain document id that
      // must be positive, even and present.
      int32_t handle = i32(wire::done_run::kHandle);
      int32_t id = 0;
      if (wire::IsSlotHandle(handle)) {
        FakeSlot* slot = SlotOf(handle);
        id = slot != nullptr ? slot->documentId : 0;
      } else if (handle > 0 && (handle & 1) == 0 && Find(handle) != nullptr) {
        id = handle;
      }
      if (id == 0) return answer(kNoActivity);
      bool waiting = std::any_of(waits_.begin(), waits_.end(),
                                 [&](const Wait& w) { return w.waiterId == id; });
      // The handle field comes back 0 when the resolved document has no pending wait and unchanged
      // while it is still waiting.
      if (!waiting) tw::put_i32(block.data() + wire::done_run::kHandle, 0);
      return answer(0);
    }

    case wire::code::kGetDescription: {
      namespace gd = wire::get_description;
      int32_t handle = i32(gd::kHandle);
      std::string records;
      uint32_t status = 0;
      const FakeDocument* doc = nullptr;
      // A slot without a document answers kActivityItem. A bad plain handle answers kNoActivity.
      if (wire::IsSlotHandle(handle)) {
        FakeSlot* slot = SlotOf(handle);
        doc = slot != nullptr && slot->documentId != 0 ? Find(slot->documentId) : nullptr;
        if (doc == nullptr) status = kActivityItem;
      } else if (handle > 0 && (handle & 1) == 0) {
        doc = Find(handle);
        if (doc == nullptr) status = kNoActivity;
      } else {
        status = kNoActivity;
      }
      // If Gather fails, the records gathered so far stay in the reply ahead of the end marker.
      if (status == 0) status = Gather(*doc, &records);
      // The end marker is appended even for errors, so every reply has a terminated list.
      records.append(rec::kEndSize, '\0');
      size_t need = gd::kList + records.size();
      if (need > block.size()) {
        // Grows in whole steps: a shortfall of 1 byte adds one step and a shortfall of one step
        // plus 1 adds two. The header length then follows the new size.
        size_t steps = (need - block.size() + gd::kStep - 1) / gd::kStep;
        block.resize(block.size() + steps * gd::kStep, '\0');
        tw::put_u32(block.data() + hdr::kLength, static_cast<uint32_t>(block.size()));
      }
      std::memcpy(block.data() + gd::kList, records.data(), records.size());
      return answer(status);
    }

    case wire::code::kPutDescription: {
      namespace pd = wire::put_description;
      int32_t handle = i32(pd::kHandle);
      FakeDocument* doc = nullptr;
      if (wire::IsSlotHandle(handle)) {
        FakeSlot* slot = SlotOf(handle);
        if (slot == nullptr) return answer(kNoActivity);
        // A slot opened for a missing activity with MAY_BE_MISSING answers success and stores
        // nothing.
        if (slot->documentId == 0) return answer(slot->mayBeMissing ? 0 : kActivityItem);
        doc = Find(slot->documentId);
      } else if (handle > 0 && (handle & 1) == 0) {
        doc = Find(handle);
      }
      if (doc == nullptr) return answer(kNoActivity);
      return answer(Store(*doc, block, pd::kList));
    }

    case wire::code::kGetID: {
      namespace gi = wire::get_id;
      uint32_t kind = tw::get_u32(block.data() + gi::kKind);
      std::string name;
      // Kinds outside the administrator-to-options range and unterminated names are bad requests.
      // The name scan is bounded only by the block end.
      if (kind < CSMGR_ID_ADMINISTRATOR || kind > CSMGR_ID_OPTIONS ||
          !TextAt(block, gi::kName, block.size(), &name))
        return answer(kBadRequest);
      FakeDocument* doc = FindByName(kind, name);
      if (doc == nullptr) return answer(NotFoundStatus(kind));
      tw::put_i32(block.data() + gi::kDocumentId, doc->id);
      return answer(0);
    }

    case wire::code::kLog: {
      namespace lg = wire::log_request;
      uint32_t mode = tw::get_u32(block.data() + lg::kMode);
      int32_t handle = i32(lg::kHandle);
      FakeSlot* slot = nullptr;
      uint32_t status = 0;
      // An unknown nonzero handle sets kNoActivity, yet text is still logged, with handle 0 and an
      // empty name.
      if (handle != 0) {
        slot = SlotOf(handle);
        if (slot == nullptr) status = kNoActivity;
      }
      if (mode == lg::kModeText) {
        uint32_t id = tw::get_u32(block.data() + lg::kMessageId);
        std::string text;
        if (!TextAt(block, lg::kText, block.size(), &text)) return answer(kBadRequest);
        // Messages whose second-lowest id byte is 3 are deduplicated per slot. The same such id
        // twice in a row from one slot logs only the first, and a different id in between logs
        // both.
        bool own = ((id >> 8) & 0xFF) == 3;
        if (slot != nullptr && own && id == slot->lastMessage) return answer(status);
        if (slot != nullptr && own) slot->lastMessage = id;
        log_.push_back(
            {slot != nullptr ? slot->handle : 0, slot != nullptr ? slot->name : "", id, text});
        return answer(status);
      }
      if (mode == lg::kModeCounts) {
        // Without a slot, counts are not recorded and the status from the handle check is
        // answered.
        if (slot == nullptr) return answer(status);
        if (logWithoutCounts_) return answer(kLogItem);
        FakeCounts c;
        c.handle = slot->handle;
        c.activity = slot->name;
        // Reads CSMGR_LOG_COUNTS int32 values at 4-byte steps from kCounts.
        for (uint32_t k = 0; k < CSMGR_LOG_COUNTS; ++k) c.counts[k] = i32(lg::kCounts + 4 * k);
        counts_.push_back(c);
        return answer(status);
      }
      return answer(kBadRequest);
    }

    case wire::code::kTime:
      PutDatetime(&block, wire::time_request::kTime, now_);
      return answer(0);

    case wire::code::kAdjustClock: {
      namespace ac = wire::adjust_clock;
      // The adjustment is a run of int32 fields at 4-byte steps, and the one at +12 is not read.
      // TWDatetimeAdjust then shifts the fake clock by these parts.
      TWDatetimeParts parts{};
      parts.year = i32(ac::kAdjustment);
      parts.month = i32(ac::kAdjustment + 4);
      parts.day = i32(ac::kAdjustment + 8);
      parts.hour = i32(ac::kAdjustment + 16);
      parts.minute = i32(ac::kAdjustment + 20);
      parts.second = i32(ac::kAdjustment + 24);
      parts.hundredth = i32(ac::kAdjustment + 28);
      TWDatetimeAdjust(&now_, &parts);
      return answer(0);
    }

    case wire::code::kGetField: {
      namespace gf = wire::get_field;
      int32_t handle = i32(gf::kHandle);
      std::string item;
      // The item name must end within one text field.
      if (!TextAt(block, gf::kItemName, wire::kTextField, &item)) return answer(kBadRequest);
      const FakeDocument* doc = nullptr;
      if (wire::IsSlotHandle(handle)) {
        FakeSlot* slot = SlotOf(handle);
        // A slot opened for a missing activity answers success and leaves the value field as sent.
        if (slot != nullptr && slot->documentId == 0 && slot->mayBeMissing) return answer(0);
        if (slot != nullptr && slot->documentId != 0) doc = Find(slot->documentId);
      } else if (handle > 0 && (handle & 1) == 0) {
        doc = Find(handle);
      }
      if (doc == nullptr) return answer(kNoActivity);
      auto it = doc->items.find(item);
      std::string text;
      // Unknown items, rich text, and datetimes that fail conversion answer kActivityItem.
      if (it == doc->items.end() || !ItemText(it->second, &text)) return answer(kActivityItem);
      // The value needs its length plus a NUL from kValue. A 10-character value needs kValue+11
      // bytes, or the block is regrown with GrownLength.
      if (gf::kValue + text.size() + 1 > block.size()) {
        block.resize(gf::GrownLength(static_cast<uint32_t>(text.size())), '\0');
        tw::put_u32(block.data() + hdr::kLength, static_cast<uint32_t>(block.size()));
      }
      std::memcpy(block.data() + gf::kValue, text.data(), text.size());
      block[gf::kValue + text.size()] = '\0';
      return answer(0);
    }

    case wire::code::kPutField: {
      namespace pf = wire::put_field;
      int32_t handle = i32(pf::kHandle);
      std::string item, value;
      if (!TextAt(block, pf::kItemName, wire::kTextField, &item) ||
          !TextAt(block, pf::kValue, block.size(), &value))
        return answer(kBadRequest);
      FakeDocument* doc = nullptr;
      if (wire::IsSlotHandle(handle)) {
        FakeSlot* slot = SlotOf(handle);
        if (slot == nullptr) return answer(kNoActivity);
        if (slot->documentId == 0) return answer(slot->mayBeMissing ? 0 : kActivityItem);
        doc = Find(slot->documentId);
      } else if (handle > 0 && (handle & 1) == 0) {
        doc = Find(handle);
      }
      if (doc == nullptr) return answer(kNoActivity);
      // Stores the value as text whatever kind the item had before, so a number item set to "42"
      // becomes text.
      doc->items[item] = FakeValue::Text(value);
      return answer(0);
    }

    case wire::code::kOpenActivity: {
      namespace oa = wire::open_activity;
      std::string name;
      if (!TextAt(block, oa::kName, block.size(), &name)) return answer(kBadRequest);
      uint32_t flags = tw::get_u32(block.data() + oa::kFlags);
      // The slot is taken before the lookup and freed if the activity is missing without
      // CSMGR_OPENF_MAY_BE_MISSING.
      FakeSlot* slot = TakeSlot();
      if (slot == nullptr) return answer(kBadRequest);
      slot->name = name;
      slot->openedByName = true;
      FakeDocument* doc = FindByName(CSMGR_ID_ACTIVITY, name);
      if (doc == nullptr && (flags & CSMGR_OPENF_MAY_BE_MISSING) == 0) {
        FreeSlot(slot);
        return answer(kNoActivity);
      }
      slot->documentId = doc != nullptr ? doc->id : 0;
      // A missing activity opened with that flag leaves documentId 0 and mayBeMissing set. Later
      // field and description calls on the slot then succeed with no effect.
      slot->mayBeMissing = doc == nullptr;
      tw::put_i32(block.data() + oa::kHandle, slot->handle);
      return answer(0);
    }

    case wire::code::kFileField:
      return answer(TWFAIL_PROGRAM);
  }
}

uint32_t FakeCtlstore::Gather(const FakeDocument& doc, std::string* records) {
  // The parallel property arrays must be the same length, or the document is refused.
  if (doc.propNames.size() != doc.propTokens.size()) return kActivityItem;
  bool library = false;
  // Records follow property order, and properties whose item is absent are skipped.
  for (size_t i = 0; i < doc.propNames.size(); ++i) {
    auto it = doc.items.find(doc.propNames[i]);
    if (it == doc.items.end()) continue;
    const uint32_t token = doc.propTokens[i];
    const FakeValue& v = it->second;
    // Only an exact library token counts; variants that match just in the low bits do not.
    if (token == TWTOKEN_LIBRARY) library = true;
    // Masking off the top byte lets flagged variants of the link and option tokens match.
    const uint32_t low = token & 0xFFFFFFu;
    if ((low == TWTOKEN_LINK || low == TWTOKEN_OPTION) && v.kind == FakeValue::Kind::kText) {
      int32_t id = 0;
      // Link and option names become number records holding the named document's id. Empty text
      // gives id 0, a missing option gives 0, and a missing link fails the whole gather.
      if (!v.text.empty()) {
        const FakeDocument* named =
            FindByName(low == TWTOKEN_LINK ? CSMGR_ID_LINK : CSMGR_ID_OPTIONS, v.text);
        if (named == nullptr && low == TWTOKEN_LINK) return kNoLink;
        id = named != nullptr ? named->id : 0;
      }
      AppendRecord(records, rec::kNumber, 0, token, Int32Bytes(id));
      continue;
    }
    switch (v.kind) {
      case FakeValue::Kind::kNumber:
        AppendRecord(records, rec::kNumber, 0, token, Int32Bytes(v.number));
        break;
      case FakeValue::Kind::kDatetime: {
        std::string d(8, '\0');
        tw::put_u32(d.data(), v.datetime.ticks);
        tw::put_u32(d.data() + 4, v.datetime.date);
        AppendRecord(records, rec::kDatetime, 0, token, d);
        break;
      }
      case FakeValue::Kind::kText: {
        // Leading whitespace is dropped, and the data includes the NUL from c_str. "  ab" becomes
        // the 3 bytes "ab" plus NUL, and whitespace-only text gives no record.
        size_t start = v.text.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) break;
        AppendRecord(records, rec::kText, rec::kTextFormat, token,
                     std::string_view(v.text.c_str() + start, v.text.size() - start + 1));
        break;
      }
      case FakeValue::Kind::kTextList:
        // Empty lists and empty rich text produce no record.
        if (v.list.empty()) break;
        AppendRecord(records, rec::kList, rec::kTextListFormat, token,
                     twtest::TextList(v.list) + std::string(1, '\0'));
        break;
      case FakeValue::Kind::kRichText:
        if (v.text.empty()) break;
        AppendRecord(records, rec::kList, rec::kRichTextFormat, token,
                     v.text + std::string(1, '\0'));
        break;
    }
  }
  // Without a library property, a text item named Library is required and appended as the library
  // record. Otherwise the description is refused.
  if (!library) {
    auto it = doc.items.find("Library");
    if (it == doc.items.end() || it->second.kind != FakeValue::Kind::kText) return kActivityItem;
    AppendRecord(records, rec::kText, rec::kTextFormat, TWTOKEN_LIBRARY,
                 std::string_view(it->second.text.c_str(), it->second.text.size() + 1));
  }
  return 0;
}

// Applies records until one with token 0. A token outside the property list answers kActivityItem,
// and a truncated record answers kBadRequest. Records applied before either failure stay applied.
uint32_t FakeCtlstore::Store(FakeDocument& doc, const std::string& block, size_t offset) {
  if (doc.propNames.size() != doc.propTokens.size()) return kActivityItem;
  tw::Reader r(block.data() + offset, block.size() - offset);
  for (;;) {
    uint32_t kind = 0, format = 0, token = 0, length = 0;
    if (!r.u32(&kind) || !r.u32(&format) || !r.u32(&token) || !r.u32(&length)) return kBadRequest;
    if (token == 0) return 0;
    std::string_view data;
    if (!r.bytes(length, &data)) return kBadRequest;
    auto at = std::find(doc.propTokens.begin(), doc.propTokens.end(), token);
    if (at == doc.propTokens.end()) return kActivityItem;
    const std::string& item = doc.propNames[at - doc.propTokens.begin()];
    // Records whose kind and size do not match one of these cases are skipped without error.
    if (kind == rec::kNumber && data.size() == 4) {
      doc.items[item] = FakeValue::Number(tw::get_i32(data.data()));
    } else if (kind == rec::kDatetime && data.size() == 8) {
      doc.items[item] =
          FakeValue::Datetime({tw::get_u32(data.data()), tw::get_u32(data.data() + 4)});
    } else if (kind == rec::kText && !data.empty()) {
      // Text is cut at its first NUL.
      doc.items[item] = FakeValue::Text(std::string(data.substr(0, data.find('\0'))));
    } else if (kind == rec::kList && format == rec::kRichTextFormat && !data.empty()) {
      // Drops the final byte, matching the NUL that Gather appends to rich text.
      doc.items[item] = FakeValue::RichText(std::string(data.substr(0, data.size() - 1)));
    }
  }
}

// Gives the text form kGetField returns. Lists are joined with ';', so {"a","b"} becomes "a;b".
// Rich text has no text form.
bool FakeCtlstore::ItemText(const FakeValue& v, std::string* text) {
  switch (v.kind) {
    case FakeValue::Kind::kNumber:
      *text = std::to_string(v.number);
      return true;
    case FakeValue::Kind::kText:
      *text = v.text;
      return true;
    case FakeValue::Kind::kTextList: {
      text->clear();
      for (size_t i = 0; i < v.list.size(); ++i) *text += (i ? ";" : "") + v.list[i];
      return true;
    }
    case FakeValue::Kind::kDatetime: {
      TWStream s{};
      bool ok = TWStreamFromDatetime(&s, &v.datetime, TWSTREAMFMT_QMBCS) == 0;
      if (ok) *text = std::string(static_cast<const char*>(s.data), s.length);
      // The stream buffer is freed whether or not the conversion succeeded.
      TWStreamDataFree(&s);
      return ok;
    }
    case FakeValue::Kind::kRichText:
      return false;
  }
  return false;
}

// ---------------------------------------------------------------- slots and waits ------

FakeDocument* FakeCtlstore::Find(int32_t id) {
  // Like the other lookups below, expects the caller to hold mu_.
  auto it = docs_.find(id);
  return it == docs_.end() ? nullptr : &it->second;
}

FakeDocument* FakeCtlstore::FindByName(uint32_t kind, const std::string& name) {
  // Matches on the document's name field, not its Name item. When names repeat, the first in docs_
  // order wins.
  for (auto& [id, doc] : docs_)
    if (doc.kind == kind && doc.name == name) return &doc;
  return nullptr;
}

FakeSlot* FakeCtlstore::SlotOf(int32_t handle) {
  // A slot's handle depends only on its index. A handle from a freed slot that was taken again
  // therefore refers to the new occupant, while a free slot yields null.
  if (!wire::IsSlotHandle(handle)) return nullptr;
  FakeSlot& slot = slots_[wire::SlotIndex(handle)];
  return slot.handle != 0 ? &slot : nullptr;
}

FakeSlot* FakeCtlstore::TakeSlot() {
  // Takes the lowest free index and resets the slot before giving it a handle. Returns null when
  // every slot is in use.
  for (uint32_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].handle == 0) {
      slots_[i] = FakeSlot{};
      slots_[i].handle = wire::SlotHandle(i);
      return &slots_[i];
    }
  }
  return nullptr;
}

void FakeCtlstore::FreeSlot(FakeSlot* slot) {
  *slot = FakeSlot{};
}

// Removes one occurrence of the finished id from each wait, then drops waits left with nothing
// pending. With pending {4,6}, releasing 4 leaves {6}, and releasing 6 removes the wait.
void FakeCtlstore::ReleaseLocked(int32_t finishedId) {
  for (Wait& w : waits_) {
    auto it = std::find(w.pending.begin(), w.pending.end(), finishedId);
    if (it != w.pending.end()) w.pending.erase(it);
  }
  std::erase_if(waits_, [](const Wait& w) { return w.pending.empty(); });
}

// ---------------------------------------------------------------- model access ---------

int32_t FakeCtlstore::AddDocument(uint32_t kind, const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  // Ids advance by 2; the handlers accept plain ids only when they are positive and even.
  int32_t id = nextId_;
  nextId_ += 2;
  FakeDocument& doc = docs_[id];
  doc.id = id;
  doc.kind = kind;
  doc.name = name;
  // The Name item starts equal to the name, but name lookups use the name field, so editing the
  // item does not rename the document.
  doc.items["Name"] = FakeValue::Text(name);
  return id;
}

void FakeCtlstore::SetItem(int32_t id, const std::string& item, const FakeValue& value) {
  std::lock_guard<std::mutex> lock(mu_);
  // An unknown id is ignored.
  if (FakeDocument* doc = Find(id)) doc->items[item] = value;
}

void FakeCtlstore::RemoveItem(int32_t id, const std::string& item) {
  std::lock_guard<std::mutex> lock(mu_);
  if (FakeDocument* doc = Find(id)) doc->items.erase(item);
}

void FakeCtlstore::AddProperty(int32_t id, const std::string& item, uint32_t token,
                               const FakeValue& value) {
  std::lock_guard<std::mutex> lock(mu_);
  if (FakeDocument* doc = Find(id)) {
    // The position in these parallel arrays sets the record order in Gather. With a repeated
    // token, Store updates the first matching name.
    doc->propNames.push_back(item);
    doc->propTokens.push_back(token);
    doc->items[item] = value;
  }
}

// Declares a property without a value; Gather skips it until the item is set.
void FakeCtlstore::ListProperty(int32_t id, const std::string& item, uint32_t token) {
  std::lock_guard<std::mutex> lock(mu_);
  if (FakeDocument* doc = Find(id)) {
    doc->propNames.push_back(item);
    doc->propTokens.push_back(token);
  }
}

// The edit runs under mu_, so it must not call the fake's locking methods.
void FakeCtlstore::EditDocument(int32_t id, const std::function<void(FakeDocument&)>& edit) {
  std::lock_guard<std::mutex> lock(mu_);
  if (FakeDocument* doc = Find(id)) edit(*doc);
}

std::optional<FakeDocument> FakeCtlstore::Document(int32_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  FakeDocument* doc = Find(id);
  // Returns a copy, so later requests do not change what the test holds.
  return doc != nullptr ? std::optional<FakeDocument>(*doc) : std::nullopt;
}

std::optional<FakeValue> FakeCtlstore::Item(int32_t id, const std::string& item) {
  std::lock_guard<std::mutex> lock(mu_);
  FakeDocument* doc = Find(id);
  if (doc == nullptr) return std::nullopt;
  auto it = doc->items.find(item);
  return it != doc->items.end() ? std::optional<FakeValue>(it->second) : std::nullopt;
}

void FakeCtlstore::SetSettings(const FakeSettings& settings) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_ = settings;
}

// Appends to the queue that kNextActivity serves from the front.
void FakeCtlstore::QueueDue(const std::string& activityName) {
  std::lock_guard<std::mutex> lock(mu_);
  due_.push_back(activityName);
}

std::vector<std::string> FakeCtlstore::Started() {
  std::lock_guard<std::mutex> lock(mu_);
  return started_;
}

// Lets a test finish a document's runs outside the kDoneActivity path.
void FakeCtlstore::ReleaseWaits(int32_t finishedId) {
  std::lock_guard<std::mutex> lock(mu_);
  ReleaseLocked(finishedId);
}

bool FakeCtlstore::Waiting(int32_t waiterId) {
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(waits_.begin(), waits_.end(),
                     [&](const Wait& w) { return w.waiterId == waiterId; });
}

std::optional<FakeSlot> FakeCtlstore::Slot(int32_t handle) {
  std::lock_guard<std::mutex> lock(mu_);
  FakeSlot* slot = SlotOf(handle);
  return slot != nullptr ? std::optional<FakeSlot>(*slot) : std::nullopt;
}

// Counts slots whose handle is nonzero, that is, slots now open.
int FakeCtlstore::OpenSlots() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const FakeSlot& s) { return s.handle != 0; }));
}

std::vector<FakeLogLine> FakeCtlstore::Log() {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

std::vector<FakeCounts> FakeCtlstore::Counts() {
  std::lock_guard<std::mutex> lock(mu_);
  return counts_;
}

std::vector<FakeDone> FakeCtlstore::Done() {
  std::lock_guard<std::mutex> lock(mu_);
  return done_;
}

void FakeCtlstore::SetNow(TWDatetime now) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = now;
}

TWDatetime FakeCtlstore::Now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

// Any nonzero status is answered to every request ahead of all other checks.
void FakeCtlstore::SetStartupStatus(uint32_t status) {
  std::lock_guard<std::mutex> lock(mu_);
  startupStatus_ = status;
}

void FakeCtlstore::SetInitialised(bool initialised) {
  std::lock_guard<std::mutex> lock(mu_);
  initialised_ = initialised;
}

// A later call for the same code replaces the status. Even a status of 0 skips the handler and
// echoes the request with status 0.
void FakeCtlstore::FailCode(uint32_t code, uint32_t status) {
  std::lock_guard<std::mutex> lock(mu_);
  failCodes_[code] = status;
}

// The hook edits only synchronous replies, after the handler and before journaling and sending.
void FakeCtlstore::TamperReply(uint32_t code, std::function<void(std::string& block)> tamper) {
  std::lock_guard<std::mutex> lock(mu_);
  tamper_[code] = std::move(tamper);
}

void FakeCtlstore::SetLogWithoutCounts(bool without) {
  std::lock_guard<std::mutex> lock(mu_);
  logWithoutCounts_ = without;
}

std::vector<FakeExchange> FakeCtlstore::Journal() {
  std::lock_guard<std::mutex> lock(mu_);
  return journal_;
}

// Counts every entry since start, not just new ones. Returns true once the journal holds at least
// n exchanges within the timeout.
bool FakeCtlstore::WaitForJournal(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return journal_.size() >= n; });
}

}  // namespace twtest
