// The control-store client: the exchange of one request and its reply over "TWCSMP", and
// the layout of each request and reply (csmgr_wire.h), read and written with tw/coding.h.
#include "csmgr_client.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "csmgr_records.h"
#include "csmgr_wire.h"
#include "tw/coding.h"

namespace tw::engine::csmgr {
namespace {

namespace wire = tw::csmgr;
using hdr = tw::csmgr::CSMgrMsgHeader;

// The first read's room; a longer reply is read on in steps of the same size.
constexpr uint32_t kReadStep = 4096;

// Closes the connection when Exchange returns by any path after a successful open, so the returns
// after a failed write or read leave no connection open.
struct Connection {
  TWIPC* conn;
  ~Connection() { TWIPCClose(conn); }
};

// Requests of this process that await their reply.
std::atomic<int> g_pending{0};
// Holds one count in g_pending from construction to destruction; copying is deleted, so each
// instance adds and removes exactly one.
struct Pending {
  Pending() { g_pending.fetch_add(1); }
  ~Pending() { g_pending.fetch_sub(1); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
};

// Longest prefix of text of at most max bytes that does not split a UTF-8 character.
std::string_view Cut(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte left out. While it is a continuation byte (10xxxxxx), its character
  // began earlier, so n steps back to that character's lead byte. Example: "aé" (é as two bytes)
  // with max 2: text[2] is a continuation byte, n becomes 1, and "a" is returned.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// A fixed text field of kTextField bytes; the block is zero-filled, so the NUL is there.
void PutFixedText(std::string* block, uint32_t offset, std::string_view text) {
  // Only the text before any NUL is kept. The cut leaves the field's last byte untouched, so the
  // zero already there terminates it.
  std::string_view t = Cut(text.substr(0, text.find('\0')), wire::kTextField - 1);
  std::memcpy(block->data() + offset, t.data(), t.size());
}

// A request whose last parameter is a NUL-terminated text of any length at offset.
[[nodiscard]] uint32_t RequestWithText(uint32_t code, uint32_t offset, std::string_view text,
                                       std::string* block) {
  text = text.substr(0, text.find('\0'));
  // Written as a subtraction so the sum offset + size + 1 is never formed; the block, the text and
  // its NUL must fit in kMaxMessage.
  if (text.size() > wire::kMaxMessage - offset - 1) return TWFAIL_OVERFLOW;
  *block = NewRequest(code, offset + static_cast<uint32_t>(text.size()) + 1);
  // No NUL is copied: NewRequest's zero fill supplies the terminator in the block's last byte.
  std::memcpy(block->data() + offset, text.data(), text.size());
  return 0;
}

// The NUL-terminated text at offset within at most max bytes of the block.
bool ReadText(const std::string& block, uint32_t offset, size_t max, std::string* out) {
  // An offset at or past the end gives false instead of a view outside the block.
  if (offset >= block.size()) return false;
  // The window is clipped to the block, so a reply whose text has no NUL is refused rather than
  // read past its end.
  std::string_view rest(block.data() + offset, std::min(max, block.size() - offset));
  size_t end = rest.find('\0');
  if (end == std::string_view::npos) return false;
  *out = std::string(rest.substr(0, end));
  return true;
}

// There is no bounds check here. Callers read only offsets inside the request they sent, and
// Exchange accepts no reply shorter than that request.
TWDatetime ReadDatetime(const std::string& block, uint32_t offset) {
  return TWDatetime{tw::get_u32(block.data() + offset), tw::get_u32(block.data() + offset + 4)};
}

// The record is packed: its words are stored by value, never through member pointers.
static_assert(16 + 7 * (sizeof(TWIntlText::text) + 4) == TWINTL_RECORD_SIZE);
// Reads four words, then seven text records in the order am, pm, currency, thousands, decimal,
// date, time. Each record is its text bytes followed by an i32 length. Like ReadDatetime, it
// relies on the reply being at least as long as the request.
TWIntlFormat ReadIntl(const std::string& block, uint32_t offset) {
  const char* p = block.data() + offset;
  TWIntlFormat f{};
  f.flags = tw::get_i32(p);
  f.format1 = tw::get_i32(p + 4);
  f.format2 = tw::get_i32(p + 8);
  f.zone = tw::get_i32(p + 12);
  p += 16;
  for (TWIntlText* t : {&f.am, &f.pm, &f.currency, &f.thousands, &f.decimal, &f.date, &f.time}) {
    std::memcpy(t->text, p, sizeof t->text);
    t->length = tw::get_i32(p + sizeof t->text);
    p += sizeof t->text + 4;
  }
  return f;
}

// Zero stands for no handle and is accepted alongside any slot handle.
bool IsSlotOrNone(int32_t handle) {
  return handle == 0 || wire::IsSlotHandle(handle);
}

// Whether a reply of code may have length bytes, for a request of sent bytes. The server
// answers with the request block; only GetDescription and GetField grow it, by what their
// contents need.
bool LengthFits(uint32_t code, const std::string& reply, uint32_t sent) {
  // A reply of exactly sent bytes is accepted for any code and a shorter one never; a longer one
  // is accepted only for the two codes below.
  uint32_t length = static_cast<uint32_t>(reply.size());
  if (length == sent) return true;
  if (length < sent) return false;
  if (code == wire::code::kGetDescription) {
    size_t records = 0;
    // The records start at kList; the reply is refused unless they reach an end record within it.
    std::string_view list(reply.data() + wire::get_description::kList,
                          length - wire::get_description::kList);
    // The reply may run past the end record only by fewer than kStep bytes, that is, length <
    // kList + records + kStep.
    return MeasureRecords(list, &records) &&
           length - wire::get_description::kStep < wire::get_description::kList + records;
  }
  if (code == wire::code::kGetField) {
    // The value is the text from kValue up to its first NUL; the reply must end exactly where
    // GrownLength puts it for that text length.
    const char* value = reply.data() + wire::get_field::kValue;
    const void* nul = std::memchr(value, '\0', length - wire::get_field::kValue);
    return nul != nullptr && length == wire::get_field::GrownLength(static_cast<uint32_t>(
                                           static_cast<const char*>(nul) - value));
  }
  return false;
}

}  // namespace

// A length below the header still yields a header-sized block. The Length word holds the block's
// real size, not the length asked for.
std::string NewRequest(uint32_t code, uint32_t length) {
  std::string block(std::max(length, hdr::kSize), '\0');
  tw::put_u32(block.data() + hdr::kCode, code);
  tw::put_u32(block.data() + hdr::kLength, static_cast<uint32_t>(block.size()));
  return block;
}

uint32_t Exchange(std::string* block, uint32_t flags) {
  // The header words below are written in place, so a block without a full header is refused
  // before anything is sent.
  if (block->size() < hdr::kSize) return TWFAIL_PROGRAM;
  const uint32_t code = tw::get_u32(block->data() + hdr::kCode);
  // The server refuses, unread, a request longer than its code's can be.
  if (block->size() > wire::MaxLength(code)) return TWFAIL_OVERFLOW;
  // sent is the request's size and also the least size a synchronous reply may have.
  const uint32_t sent = static_cast<uint32_t>(block->size());
  const bool async = (flags & wire::CSMGR_ASYNC) != 0;
  // Length, Flags and Status are set here whatever the caller left in them; Status goes out as
  // zero.
  tw::put_u32(block->data() + hdr::kLength, sent);
  tw::put_u32(block->data() + hdr::kFlags, flags);
  tw::put_u32(block->data() + hdr::kStatus, 0);

  // Counted from before the open, so a request still waiting to connect already counts as pending;
  // the count drops on every return.
  Pending pending;
  // Each request opens its own connection; none is kept between calls.
  TWIPC* conn = TWIPCOpen(wire::kPipeName, 0);
  if (conn == nullptr) return TWFAIL_CSMGR_UNREACHABLE;
  Connection closer{conn};
  uint32_t written = 0;
  // A write that reports fewer bytes than were sent counts as a broken exchange.
  if (!TWIPCWrite(conn, block->data(), sent, &written) || written != sent)
    return TWFAIL_CSMGR_COMMUNICATION;

  // A synchronous reply is never shorter than the request, so the buffer starts at max(sent,
  // kReadStep); an acknowledgement is only a header. Example: sent 40 gives 4096 bytes. A
  // 5000-byte reply fills them with more set, so the buffer grows to 8192. The second read adds
  // 904 and clears more, so got is 5000.
  std::string reply(async ? hdr::kSize : std::max(sent, kReadStep), '\0');
  uint32_t got = 0;
  for (;;) {
    uint32_t n = 0;
    int more = 0;
    if (!TWIPCRead(conn, reply.data() + got, static_cast<uint32_t>(reply.size()) - got, &n, &more))
      return TWFAIL_CSMGR_COMMUNICATION;
    got += n;
    if (!more) break;
    // The pipe refuses messages above its limit, so this stays bounded.
    if (got == reply.size()) reply.resize(reply.size() + kReadStep);
  }
  // Trims the unread room so that the reply's size is exactly the bytes received, which the Length
  // check below compares against.
  reply.resize(got);

  if (got < hdr::kSize || tw::get_u32(reply.data() + hdr::kLength) != got)
    return TWFAIL_CSMGR_COMMUNICATION;
  if (async) {
    // The acknowledgement: zeros but Length 16; the handler's status never comes back.
    if (got != hdr::kSize || tw::get_u32(reply.data() + hdr::kCode) != 0 ||
        tw::get_u32(reply.data() + hdr::kFlags) != 0 ||
        tw::get_u32(reply.data() + hdr::kStatus) != 0)
      return TWFAIL_CSMGR_COMMUNICATION;
    *block = std::move(reply);
    return 0;
  }
  // The reply must echo the request's code; LengthFits then rules on its size.
  if (tw::get_u32(reply.data() + hdr::kCode) != code || !LengthFits(code, reply, sent))
    return TWFAIL_CSMGR_COMMUNICATION;
  // Status is read before the move, from the reply that then replaces the request.
  uint32_t status = tw::get_u32(reply.data() + hdr::kStatus);
  *block = std::move(reply);
  return status;
}

int PendingExchanges() {
  return g_pending.load();
}

// For codes with no parameters, the block is just kBareMinLength zero-filled bytes.
uint32_t Bare(uint32_t code) {
  std::string block = NewRequest(code, wire::kBareMinLength);
  return Exchange(&block);
}

// The reply's fields are read at fixed offsets inside the kMinLength request, and the reply is at
// least that long. *out is filled only after the name has been found terminated.
uint32_t ServerInit(bool reread, ServerInfo* out) {
  namespace si = wire::server_init;
  std::string block = NewRequest(wire::code::kServerInit, si::kMinLength);
  // The reread flag travels as a word of 1 or 0.
  tw::put_i32(block.data() + si::kReread, reread ? 1 : 0);
  if (uint32_t st = Exchange(&block)) return st;
  ServerInfo info;
  if (!ReadText(block, si::kServerName, wire::kTextField, &info.serverName))
    return TWFAIL_CSMGR_COMMUNICATION;
  const char* b = block.data();
  info.serverId = tw::get_i32(b + si::kServerId);
  info.statusInterval = tw::get_i32(b + si::kStatusInterval);
  info.pollInterval = tw::get_i32(b + si::kPollInterval);
  info.maxDuration = tw::get_i32(b + si::kMaxDuration);
  info.maxActivities = tw::get_i32(b + si::kMaxActivities);
  info.closeTimeout = tw::get_i32(b + si::kCloseTimeout);
  info.translate = tw::get_i32(b + si::kTranslate);
  info.time = ReadDatetime(block, si::kTime);
  info.intl = ReadIntl(block, si::kIntl);
  *out = std::move(info);
  return 0;
}

uint32_t ServerState(int32_t state) {
  std::string block = NewRequest(wire::code::kServerState, wire::server_state::kMinLength);
  tw::put_i32(block.data() + wire::server_state::kState, state);
  return Exchange(&block);
}

// A reply whose handle is neither 0 nor a slot handle, or whose name lacks its NUL within one text
// field, is refused, and *out is left alone.
uint32_t NextActivity(NextRun* out) {
  namespace na = wire::next_activity;
  std::string block = NewRequest(wire::code::kNextActivity, na::kMinLength);
  if (uint32_t st = Exchange(&block)) return st;
  NextRun next;
  next.handle = tw::get_i32(block.data() + na::kHandle);
  if (!IsSlotOrNone(next.handle) || !ReadText(block, na::kName, wire::kTextField, &next.name))
    return TWFAIL_CSMGR_COMMUNICATION;
  next.maxDuration = tw::get_i32(block.data() + na::kMaxDuration);
  next.priority = tw::get_i32(block.data() + na::kPriority);
  next.time = ReadDatetime(block, na::kTime);
  *out = std::move(next);
  return 0;
}

uint32_t DoneActivity(int32_t handle, uint32_t completion, int32_t endedAgo) {
  namespace da = wire::done_activity;
  std::string block = NewRequest(wire::code::kDoneActivity, da::kMinLength);
  tw::put_i32(block.data() + da::kHandle, handle);
  // A negative endedAgo is sent as 0.
  tw::put_i32(block.data() + da::kEndedAgo, std::max(endedAgo, 0));
  tw::put_u32(block.data() + da::kCompletion, completion);
  return Exchange(&block);
}

uint32_t RunActivity(int32_t waiter, std::string_view wireList) {
  namespace ra = wire::run_activity;
  // Two bytes is the smallest text list: its count word alone. The list's content is not checked
  // here.
  if (wireList.size() < 2) return TWFAIL_INVALID_TEXT_LIST;
  // Keeps kNames plus the list within kMaxMessage without forming the sum.
  if (wireList.size() > wire::kMaxMessage - ra::kNames) return TWFAIL_OVERFLOW;
  std::string block =
      NewRequest(wire::code::kRunActivity, ra::kNames + static_cast<uint32_t>(wireList.size()));
  tw::put_i32(block.data() + ra::kWaiter, waiter);
  std::memcpy(block.data() + ra::kNames, wireList.data(), wireList.size());
  return Exchange(&block);
}

uint32_t DoneRun(int32_t waiter, bool* finished) {
  namespace dr = wire::done_run;
  std::string block = NewRequest(wire::code::kDoneRun, dr::kMinLength);
  tw::put_i32(block.data() + dr::kHandle, waiter);
  if (uint32_t st = Exchange(&block)) return st;
  // The handle word comes back as 0 when the run has finished, or as the waiter while it has not;
  // any other value is refused.
  int32_t word = tw::get_i32(block.data() + dr::kHandle);
  if (word != 0 && word != waiter) return TWFAIL_CSMGR_COMMUNICATION;
  *finished = word == 0;
  return 0;
}

uint32_t GetDescription(int32_t handle, std::string* records) {
  namespace gd = wire::get_description;
  // kClientLength is what the client sends; the server may grow the reply to carry the records.
  std::string block = NewRequest(wire::code::kGetDescription, gd::kClientLength);
  tw::put_i32(block.data() + gd::kHandle, handle);
  if (uint32_t st = Exchange(&block)) return st;
  std::string_view list(block.data() + gd::kList, block.size() - gd::kList);
  size_t length = 0;
  // The copy stops after the end record, so any bytes the reply carries beyond it are dropped.
  if (!MeasureRecords(list, &length)) return TWFAIL_CSMGR_COMMUNICATION;
  *records = std::string(list.substr(0, length));
  return 0;
}

uint32_t PutDescription(int32_t handle, std::string_view records) {
  namespace pd = wire::put_description;
  if (records.size() > wire::kMaxMessage - pd::kList) return TWFAIL_OVERFLOW;
  // The block has at least kMinLength bytes even for a short record list; the records themselves
  // are not checked here.
  std::string block =
      NewRequest(wire::code::kPutDescription,
                 std::max(pd::kMinLength, pd::kList + static_cast<uint32_t>(records.size())));
  tw::put_i32(block.data() + pd::kHandle, handle);
  std::memcpy(block.data() + pd::kList, records.data(), records.size());
  return Exchange(&block);
}

uint32_t GetID(uint32_t kind, std::string_view name, int32_t* documentId) {
  namespace gi = wire::get_id;
  std::string block;
  if (uint32_t st = RequestWithText(wire::code::kGetID, gi::kName, name, &block)) return st;
  // The kind is written after RequestWithText, because that call builds the block and would
  // replace anything set before it.
  tw::put_u32(block.data() + gi::kKind, kind);
  if (uint32_t st = Exchange(&block)) return st;
  int32_t id = tw::get_i32(block.data() + gi::kDocumentId);
  // Document ids are even and positive; anything else is not an answer.
  if (id <= 0 || (id & 1) != 0) return TWFAIL_CSMGR_COMMUNICATION;
  *documentId = id;
  return 0;
}

uint32_t LogText(int32_t handle, uint32_t messageId, std::string_view text) {
  namespace lg = wire::log_request;
  std::string block;
  if (uint32_t st = RequestWithText(wire::code::kLog, lg::kText, text, &block)) return st;
  tw::put_u32(block.data() + lg::kMode, lg::kModeText);
  tw::put_i32(block.data() + lg::kHandle, handle);
  tw::put_u32(block.data() + lg::kMessageId, messageId);
  return Exchange(&block);
}

uint32_t LogCounts(int32_t handle, const int32_t* counts) {
  namespace lg = wire::log_request;
  // counts must point to CSMGR_LOG_COUNTS values; each is stored as a word 4 bytes after the
  // previous one.
  std::string block = NewRequest(wire::code::kLog, lg::kCountsMinLength);
  tw::put_u32(block.data() + lg::kMode, lg::kModeCounts);
  tw::put_i32(block.data() + lg::kHandle, handle);
  for (uint32_t i = 0; i < CSMGR_LOG_COUNTS; ++i)
    tw::put_i32(block.data() + lg::kCounts + 4 * i, counts[i]);
  return Exchange(&block);
}

uint32_t Time(TWDatetime* now) {
  std::string block = NewRequest(wire::code::kTime, wire::time_request::kMinLength);
  if (uint32_t st = Exchange(&block)) return st;
  *now = ReadDatetime(block, wire::time_request::kTime);
  return 0;
}

uint32_t AdjustClock(const CSMgrClockAdjustment& a) {
  namespace ac = wire::adjust_clock;
  std::string block = NewRequest(wire::code::kAdjustClock, ac::kMinLength);
  // The fields go out in this order, unused included, so that each keeps its place among the
  // adjustment's words.
  const int32_t words[ac::kWords] = {a.years, a.months,  a.days,    a.unused,
                                     a.hours, a.minutes, a.seconds, a.fraction};
  for (uint32_t i = 0; i < ac::kWords; ++i)
    tw::put_i32(block.data() + ac::kAdjustment + 4 * i, words[i]);
  return Exchange(&block);
}

uint32_t GetField(int32_t handle, std::string_view item, std::string* value) {
  namespace gf = wire::get_field;
  // Room for a value of one text field's length; longer values grow the reply.
  std::string block = NewRequest(wire::code::kGetField, gf::kValue + wire::kTextField);
  tw::put_i32(block.data() + gf::kHandle, handle);
  // The item is cut at its first NUL and then to one text field at a character boundary; the value
  // area after it starts zeroed.
  PutFixedText(&block, gf::kItemName, item);
  if (uint32_t st = Exchange(&block)) return st;
  std::string text;
  // The limit is the whole block, so a grown reply's value may be of any length as long as a NUL
  // ends it.
  if (!ReadText(block, gf::kValue, block.size(), &text)) return TWFAIL_CSMGR_COMMUNICATION;
  *value = std::move(text);
  return 0;
}

uint32_t PutField(int32_t handle, std::string_view item, std::string_view value) {
  namespace pf = wire::put_field;
  std::string block;
  // The value may be of any length up to the message limit, while the item name is cut to one text
  // field.
  if (uint32_t st = RequestWithText(wire::code::kPutField, pf::kValue, value, &block)) return st;
  tw::put_i32(block.data() + pf::kHandle, handle);
  PutFixedText(&block, pf::kItemName, item);
  return Exchange(&block);
}

uint32_t OpenActivity(std::string_view name, uint32_t flags, int32_t* handle) {
  namespace oa = wire::open_activity;
  std::string block;
  if (uint32_t st = RequestWithText(wire::code::kOpenActivity, oa::kName, name, &block)) return st;
  tw::put_u32(block.data() + oa::kFlags, flags);
  if (uint32_t st = Exchange(&block)) return st;
  int32_t h = tw::get_i32(block.data() + oa::kHandle);
  // Unlike NextActivity, 0 is not accepted here: opening must yield a slot handle.
  if (!wire::IsSlotHandle(h)) return TWFAIL_CSMGR_COMMUNICATION;
  *handle = h;
  return 0;
}

}  // namespace tw::engine::csmgr

namespace tw::engine {

uint32_t FetchDescription(int32_t handle, Description* out) {
  // The null check comes first, so no request is sent when there is nowhere to put the result.
  if (out == nullptr) return TWFAIL_NULL_RESULT;
  std::string records;
  if (uint32_t st = csmgr::GetDescription(handle, &records)) return st;
  // The records include the end record, which DecodeDescription needs in order to measure them.
  return DecodeDescription(records, out);
}

}  // namespace tw::engine
