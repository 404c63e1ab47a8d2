// The life of one Oracle connection: initialise and terminate, connect with the character
// set, disconnect, the property dispatch with its follow-ups, commit counting and actions.
#include "connection.h"

#include <cstring>
#include <string_view>

#include "charset.h"

namespace oracle {

// The METADATA follow-up: each assignment takes a fresh generation from nextGeneration, so a
// Description made under the older generation now has an identity different from the current one.
// For example, right after Initialize, generation 1 becomes 2 and nextGeneration becomes 3.
uint32_t MetadataSet(Connection& c, bool assigned) {
  (void)assigned;
  c.metadataGeneration = c.nextGeneration++;
  return TWSUCCESS;
}

// The CommitFrequency follow-up: when connected, it switches autocommit at once; before Connect,
// ApplyAutocommit does nothing, and Connect applies the value itself.
uint32_t CommitFrequencySet(Connection& c, bool assigned) {
  (void)assigned;
  return c.ApplyAutocommit();
}

// The engine terminates every context it made (TWXTerminate answers a failed disconnect):
// only a Connection never terminated is still connected here, and nobody is left to answer.
Connection::~Connection() {
  (void)Terminate(0);
}

// Generations start at 1 with 2 as the next, and props receives the table's defaults; flags is
// ignored.
uint32_t Connection::Initialize(uint32_t connectCode, uint32_t flags) {
  (void)flags;
  connectCode_ = connectCode;
  metadataGeneration = 1;
  nextGeneration = 2;
  tw::twx::ApplyDefaults(kProperties, props);
  return TWSUCCESS;
}

// Disconnects only when connected, then frees the property values and the scratch stream whatever
// the disconnect answered, and returns that answer.
uint32_t Connection::Terminate(uint32_t flags) {
  (void)flags;
  // Log off commits: a failure of it is answered, after everything is released all the same.
  const uint32_t st = connected_ ? Disconnect(0) : TWSUCCESS;
  tw::twx::ReleaseProperties(kProperties, props);
  TWStreamDataFree(&scratch_);
  return st;
}

// A token with no settable row gets InvalidProperty's answer. The connection's text format goes
// along so that text values are kept in the server's format.
uint32_t Connection::SetProperty(uint32_t token, TWFIELD src) {
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kSet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  return tw::twx::SetProperty(*row, *this, props, src, static_cast<uint32_t>(props.textFormat));
}

uint32_t Connection::GetProperty(uint32_t token, TWFIELD dest) {
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kGet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  return tw::twx::GetProperty(*row, props, dest);
}

// The bytes are copied as they are, with no conversion; a stream without data gives an empty
// string.
std::string Connection::TextOf(const TWStream& stream) {
  if (stream.data == nullptr) return {};
  return std::string(static_cast<const char*>(stream.data), stream.length);
}

// Tries the connection's format first and falls back to native when that set fails, so the text is
// still logged; rc is passed on as the logged entry's code.
uint32_t Connection::LogError(int rc) {
  char text[1000] = {};
  (void)OraErrorText(&lda_, rc, text, sizeof text);
  size_t n = strnlen(text, sizeof text);
  if (n > 0 && text[n - 1] == '\n') --n;
  uint32_t st = TWStreamDataSet(&scratch_, static_cast<uint32_t>(props.textFormat), text,
                                static_cast<uint32_t>(n));
  if (st != TWSUCCESS)
    TWStreamDataSet(&scratch_, TWSTREAMFMT_NATIVE, text, static_cast<uint32_t>(n));
  return TWActivityLogStream(0, &scratch_, static_cast<uint32_t>(rc));
}

uint32_t Connection::CursorError(const OraCursor& cursor) {
  // A missing table is answered without logging, leaving the logging to callers that want it.
  if (cursor.rc == ORA_RC_NO_TABLE) return TWFAIL_INVALID_METADATA;
  return LogError(cursor.rc);
}

uint32_t Connection::ApplyAutocommit() {
  if (!connected_) return TWSUCCESS;
  // Only frequency 1 turns autocommit on; 0, or 2 and more, leave it off, and for 2 and more
  // CountWritten commits.
  int rc = props.commitFrequency == 1 ? OraAutocommitOn(&lda_) : OraAutocommitOff(&lda_);
  return rc != 0 ? LogError(lda_.rc) : TWSUCCESS;
}

uint32_t Connection::CountWritten(uint32_t units) {
  // For example, with frequency 100 and 90 counted, writing 15 reaches 105: the counter restarts
  // at 0, not 5, and a commit follows, or is held in commitHeld_ while a writeback selection is
  // open.
  if (props.commitFrequency < 2 || units == 0) return TWSUCCESS;
  sinceCommit_ += units;
  if (sinceCommit_ < static_cast<uint32_t>(props.commitFrequency)) return TWSUCCESS;
  sinceCommit_ = 0;
  if (HoldingRows()) {
    commitHeld_ = true;
    return TWSUCCESS;
  }
  return OraCommit(&lda_) != 0 ? LogError(lda_.rc) : TWSUCCESS;
}

uint32_t Connection::Connect() {
  // Reconnecting first disconnects, which commits; a failure there stops the connect.
  if (connected_) {
    if (uint32_t st = Disconnect(0)) return st;
  }
  std::string text = TextOf(props.userid);
  if (props.password.length > 0) text += "/" + TextOf(props.password);
  if (props.server.length > 0) text += "@" + TextOf(props.server);
  if (OraLogon(&lda_, &hda_, text.c_str(), -1, nullptr, -1, 0) != 0) return LogError(lda_.rc);
  // Must come before ApplyAutocommit, which returns early when not connected.
  connected_ = true;  // for the autocommit switch
  uint32_t st = ApplyAutocommit();
  if (st == TWSUCCESS && OraOpen(&selection_.cursor, &lda_, nullptr, -1, -1, nullptr, -1) != 0)
    st = LogError(lda_.rc);
  // A failure after logon logs off again, so nothing stays open.
  if (st != TWSUCCESS) {
    connected_ = false;
    (void)OraLogoff(&lda_);
    return st;
  }
  selection_.open = true;
  selection_.mergeFlag = TWMERGEF_FETCH;
  insert_.mergeFlag = TWMERGEF_INSERT;
  update_.mergeFlag = TWMERGEF_UPDATE;
  remove_.mergeFlag = TWMERGEF_REMOVE;
  // Reset before the read, so a failed read leaves native rather than the previous connection's
  // format.
  props.textFormat = TWSTREAMFMT_NATIVE;
  (void)ReadCharacterSet();  // an unreadable set leaves the native format
  sinceCommit_ = 0;
  return TWSUCCESS;
}

uint32_t Connection::ReadCharacterSet() {
  // Uses a short-lived cursor of its own, closed on every path once it is open; name holds 40
  // bytes plus a terminator, and length receives the fetched size.
  OraCursor cursor{};
  if (OraOpen(&cursor, &lda_, nullptr, -1, -1, nullptr, -1) != 0) return LogError(lda_.rc);
  char name[41] = {};
  uint16_t length = 0;
  uint32_t st = TWSUCCESS;
  if (OraParse(&cursor, "SELECT VALUE FROM V$NLS_PARAMETERS WHERE PARAMETER = 'NLS_CHARACTERSET'",
               -1, 0, 1) != 0 ||
      OraDefine(&cursor, 1, name, 40, ORA_VARCHAR2, -1, nullptr, nullptr, -1, -1, &length,
                nullptr) != 0 ||
      OraExecute(&cursor) != 0 || OraFetch(&cursor) != 0)
    st = CursorError(cursor);
  if (st == TWSUCCESS) {
    std::string_view set(name, length);
    props.textFormat = static_cast<int32_t>(FormatOfCharacterSet(set));
    // Native means an unknown set: its name is logged as a character-set event, and st stays
    // success.
    if (props.textFormat == TWSTREAMFMT_NATIVE) {
      TWStreamDataSet(&scratch_, TWSTREAMFMT_NATIVE, set.data(), static_cast<uint32_t>(set.size()));
      TWActivityLogEx(TWEVENT_CHARACTER_SET, 0, 0, 0, &scratch_, nullptr, nullptr);
    } else {
      ConvertTextProperties();
    }
  }
  (void)OraClose(&cursor);
  return st;
}

void Connection::ConvertTextProperties() {
  // Each text property with data is replaced by its conversion; when a conversion fails, the old
  // value stays and the partial result is freed.
  for (TWStream Props::*p : {&Props::metadata, &Props::index, &Props::condition, &Props::stampField,
                             &Props::createLongColumn}) {
    TWStream& old = props.*p;
    if (old.data == nullptr) continue;
    TWStream converted{};
    if (TWStreamDataConvert(&converted, &old, 0, static_cast<uint32_t>(props.textFormat), nullptr,
                            nullptr) == TWSUCCESS) {
      TWStreamDataFree(&old);
      old = converted;
    } else {
      TWStreamDataFree(&converted);
    }
  }
}

void Connection::ReleaseSlot(Slot& slot) {
  slot.Unprepare();
  slot.description.reset();
  // Clearing open keeps a second release from closing the cursor again.
  if (slot.open) (void)OraClose(&slot.cursor);
  slot.open = false;
}

uint32_t Connection::ReleaseStatements() {
  // Ends the result set first, since that may make a held commit; the selection keeps its cursor.
  const uint32_t st = EndResultSet();
  for (Slot* slot : {&insert_, &update_, &remove_}) ReleaseSlot(*slot);
  sinceCommit_ = 0;
  return st;
}

uint32_t Connection::Disconnect(uint32_t errorFlag) {
  if (!connected_) return TWSUCCESS;
  // Clearing commitHeld_ stops the EndResultSet inside ReleaseStatements from committing after the
  // rollback.
  if (errorFlag != 0 && props.rollbackOnError != 0) {
    (void)OraRollback(&lda_);
    commitHeld_ = false;
  }
  const uint32_t released = ReleaseStatements();
  ReleaseSlot(selection_);
  connected_ = false;
  // Log off commits: its failure is the caller's to know.
  if (OraLogoff(&lda_) != 0) return LogError(lda_.rc);
  return released;
}

uint32_t Connection::Action(uint32_t code) {
  switch (code) {
    case TWACTION_RESET:
      return ReleaseStatements();
    case TWACTION_TRUNCATE:
      return Truncate();
    case TWACTION_COMMIT:
    case TWACTION_ROLLBACK: {
      // Both the counter and any held commit are cleared even when the server call fails.
      int rc = code == TWACTION_COMMIT ? OraCommit(&lda_) : OraRollback(&lda_);
      sinceCommit_ = 0;
      commitHeld_ = false;
      return rc != 0 ? LogError(lda_.rc) : TWSUCCESS;
    }
    default:
      return TWFAIL_UNAVAILABLE;
  }
}

}  // namespace oracle
