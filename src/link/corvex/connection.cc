// The life of one Corvex link: the process's client-library context, messages, sessions,
// properties, connect with the character set, disconnect, running statements and actions.
#include "connection.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" int corvex_load_string(uint32_t id, char* buffer, int size);

namespace corvex {
namespace {

// The client-library context of the process, shared by every link and counted, so that the
// last link to go takes it down whatever flags the engine passed.
std::mutex gContextLock;
// The library context shared by every link; it is created by the first AcquireContext and ended
// only when ReleaseContext drops the user count to zero.
CS_CONTEXT* gContext = nullptr;
uint32_t gContextUsers = 0;

// The link a server connection belongs to (its CS_USERDATA), or null.
Connection* OwnerOf(CS_CONNECTION* con) {
  if (con == nullptr) return nullptr;
  Connection* owner = nullptr;
  // The owner is the Connection pointer that OpenConnection stores as CS_USERDATA before it
  // connects; a connection without one, or a failed lookup, gives null, and its messages are then
  // dropped.
  if (ct_con_props(con, CS_GET, CS_USERDATA, &owner, sizeof owner, nullptr) != CS_SUCCEED)
    return nullptr;
  return owner;
}

CS_RETCODE ClientMessage(CS_CONTEXT*, CS_CONNECTION* con, CS_CLIENTMSG* msg) {
  // Client messages whose severity part is zero are neither recorded nor logged.
  if (msg == nullptr || CS_SEVERITY(msg->msgnumber) == 0) return CS_SUCCEED;
  if (Connection* c = OwnerOf(con))
    c->Record(msg->msgnumber,
              std::string_view(msg->msgstring, std::max<CS_INT>(msg->msgstringlen, 0)));
  return CS_SUCCEED;
}

CS_RETCODE ServerMessage(CS_CONTEXT*, CS_CONNECTION* con, CS_SERVERMSG* msg) {
  if (msg == nullptr) return CS_SUCCEED;
  // The database a connection is in: the login's own comes only this way.
  constexpr CS_INT kChangedDatabase = 5701;
  if (msg->msgnumber == kChangedDatabase) {
    const std::string_view text(msg->text, std::max<CS_INT>(msg->textlen, 0));
    // The database name lies between the first and the last single quote; a text with one quote
    // has close equal to open and is skipped, so currentDatabase keeps its old value.
    const size_t open = text.find('\''), close = text.rfind('\'');
    Connection* c = OwnerOf(con);
    if (c != nullptr && open != std::string_view::npos && close > open)
      c->currentDatabase = std::string(text.substr(open + 1, close - open - 1));
  }
  // Severity 10 is information (a changed database); one below it (a print) is logged but
  // fails no statement.
  if (msg->severity == 10) return CS_SUCCEED;
  // Every other server message is recorded, but only a severity above 10 counts as failing its
  // statement; a lower one is only logged.
  if (Connection* c = OwnerOf(con))
    c->Record(msg->msgnumber, std::string_view(msg->text, std::max<CS_INT>(msg->textlen, 0)),
              msg->severity > 10);
  return CS_SUCCEED;
}

uint32_t LogCode(CS_RETCODE rc) {
  // Passes the library's return code, cast to unsigned, to the activity log with no text, and
  // answers that call's status.
  return TWActivityLogStream(0, nullptr, static_cast<uint32_t>(rc));
}

uint32_t AcquireContext() {
  std::lock_guard<std::mutex> lock(gContextLock);
  // Only the first user builds the context: allocation, init and both callbacks must all succeed,
  // or the partial context is ended and dropped, the count is left unchanged, and the code is
  // logged.
  if (gContext == nullptr) {
    CS_CONTEXT* ctx = nullptr;
    CS_RETCODE rc = cs_ctx_alloc(CS_VERSION_100, &ctx);
    if (rc == CS_SUCCEED) rc = ct_init(ctx, CS_VERSION_100);
    if (rc == CS_SUCCEED)
      rc = ct_callback(ctx, nullptr, CS_SET, CS_CLIENTMSG_CB,
                       reinterpret_cast<CS_VOID*>(&ClientMessage));
    if (rc == CS_SUCCEED)
      rc = ct_callback(ctx, nullptr, CS_SET, CS_SERVERMSG_CB,
                       reinterpret_cast<CS_VOID*>(&ServerMessage));
    if (rc != CS_SUCCEED) {
      if (ctx != nullptr) {
        (void)ct_exit(ctx, CS_FORCE_EXIT);
        (void)cs_ctx_drop(ctx);
      }
      return LogCode(rc);
    }
    gContext = ctx;
  }
  ++gContextUsers;
  return TWSUCCESS;
}

void ReleaseContext() {
  std::lock_guard<std::mutex> lock(gContextLock);
  // A release with no users does nothing; only the release that takes the count from one to zero
  // ends and drops the context.
  if (gContextUsers == 0 || --gContextUsers != 0) return;
  (void)ct_exit(gContext, CS_FORCE_EXIT);
  (void)cs_ctx_drop(gContext);
  gContext = nullptr;
}

}  // namespace

uint32_t MetadataSet(Connection& c, bool assigned) {
  (void)assigned;
  // Each assignment of METADATA takes a fresh generation; after Initialize (generation 1, next 2)
  // the first set gives generation 2 and next 3.
  c.metadataGeneration = c.nextGeneration++;
  return TWSUCCESS;
}

// The engine terminates every context it made (TWXTerminate answers a failed disconnect):
// only a Connection never terminated is still connected here, and nobody is left to answer.
Connection::~Connection() {
  (void)Terminate(0);
}

uint32_t Connection::Initialize(uint32_t connectCode, uint32_t flags) {
  (void)flags;
  connectCode_ = connectCode;
  metadataGeneration = 1;
  nextGeneration = 2;
  tw::twx::ApplyDefaults(kProperties, props);
  // contextHeld_ keeps a second Initialize, or a Connect after it, from counting this link twice.
  if (!contextHeld_) {
    if (uint32_t st = AcquireContext()) return st;
    contextHeld_ = true;
  }
  return TWSUCCESS;
}

uint32_t Connection::Terminate(uint32_t flags) {
  (void)flags;
  // The bulk batch ends at the disconnect: a failure of it is answered, after everything is
  // released all the same.
  const uint32_t st = connected() ? Disconnect(0) : TWSUCCESS;
  tw::twx::ReleaseProperties(kProperties, props);
  TWStreamDataFree(&scratch_);
  if (contextHeld_) {
    contextHeld_ = false;
    ReleaseContext();
  }
  return st;
}

uint32_t Connection::SetProperty(uint32_t token, TWFIELD src) {
  // Set and get are looked up separately, so a token that can only be read is refused here through
  // InvalidProperty.
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kSet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  return tw::twx::SetProperty(*row, *this, props, src, textFormat());
}

uint32_t Connection::GetProperty(uint32_t token, TWFIELD dest) {
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kGet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  return tw::twx::GetProperty(*row, props, dest);
}

std::string_view Connection::TextOf(const TWStream& s) {
  // An unset property reads as empty; the bytes are given as stored, with no conversion.
  if (s.data == nullptr) return {};
  return std::string_view(static_cast<const char*>(s.data), s.length);
}

uint32_t Connection::InFormat(const TWStream& source, std::string* out) {
  flowcore::StreamData converted;
  // On a failed conversion its status is answered and *out is left untouched.
  if (uint32_t st =
          TWStreamDataConvert(converted.get(), &source, 0, textFormat(), nullptr, nullptr))
    return st;
  *out = std::string(converted.view());
  return TWSUCCESS;
}

// ---------------------------------------------------------------- messages ------------

void Connection::Record(CS_INT number, std::string_view text, bool fails) {
  // The register keeps only the first failing message while it still holds 1 (none yet); muting
  // comes after this step, so a muted call can still fail its statement.
  if (fails && firstMessage_ == 1) firstMessage_ = number;
  // Missing-object messages are recorded for Funnel but never logged, so callers can answer them
  // with their own metadata message.
  if (mute_ || number == kMissingObject || number == kMissingTruncate) return;
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
    text.remove_suffix(1);
  flowcore::StreamData s;
  // The text is logged in the link's format, or in native bytes if that fails; if both fail, only
  // the number is logged.
  if (s.Set(textFormat(), text) != TWSUCCESS && s.Set(TWSTREAMFMT_NATIVE, text) != TWSUCCESS) {
    (void)TWActivityLogStream(0, nullptr, static_cast<uint32_t>(number));
    return;
  }
  (void)TWActivityLogStream(0, s.get(), static_cast<uint32_t>(number));
}

uint32_t Connection::Funnel() {
  const CS_INT number = firstMessage_;
  firstMessage_ = 1;
  // Funnel maps a recorded 208 or 4701 to TWFAIL_INVALID_METADATA and everything else, including 0
  // (a failure without a message), to TWFAIL_EXTERNAL, and leaves the register at 1.
  if (number == kMissingObject || number == kMissingTruncate) return TWFAIL_INVALID_METADATA;
  // Whatever text the library or server gave is already in the log; a failure without one
  // is answered all the same, and the caller logs what it acts on.
  return TWFAIL_EXTERNAL;
}

uint32_t Connection::NoSession() {
  // The library has no connection to send on: a failure without a message of its own.
  firstMessage_ = 0;
  return Funnel();
}

uint32_t Connection::LogOwn(uint32_t id, bool informational) {
  char text[256] = "";
  corvex_load_string(id, text, sizeof text);
  flowcore::StreamData s;
  if (uint32_t st = s.Set(textFormat(), text)) return st;
  // An informational text is logged as an event with status 0; an error text is logged with no
  // flags.
  return TWActivityLogStream(informational ? TWLOGSTREAMF_EVENT : 0, s.get(), 0);
}

uint32_t Connection::MissingMetadata() {
  // The METADATA property's bytes stand as the name in the log entry.
  return TWActivityLogEx(TWFAIL_INVALID_METADATA, 0, 0, 0, &props.metadata, nullptr, nullptr);
}

uint32_t Connection::LogField(uint32_t status, TWFIELDLIST list, uint32_t index) {
  flowcore::StreamData name;
  // A name that cannot be read is freed, so the entry is logged without a name and not with
  // partial bytes.
  if (TWFieldlistGetName(list, index, TWSTREAMFMT_NATIVE, name.get()) != TWSUCCESS) name.Free();
  return TWActivityLogEx(status, 0, 0, 0, name.get(), nullptr, nullptr);
}

// ---------------------------------------------------------------- statements ----------

uint32_t Connection::AllocCommand(CS_CONNECTION* con, CS_COMMAND** cmd) {
  *cmd = nullptr;
  // *cmd is always null on failure, so callers can test it before dropping.
  if (con == nullptr) return NoSession();
  if (ct_cmd_alloc(con, cmd) != CS_SUCCEED) {
    *cmd = nullptr;
    return Funnel();
  }
  return TWSUCCESS;
}

uint32_t Connection::Run(CS_COMMAND* cmd, std::string_view text, bool cancelAfter, CS_INT* count) {
  uint32_t st;
  // The register is cleared before ct_command, so Funnel reports only messages from this
  // statement.
  firstMessage_ = 1;
  if (ct_command(cmd, CS_LANG_CMD, const_cast<char*>(text.data()), static_cast<CS_INT>(text.size()),
                 CS_UNUSED) == CS_SUCCEED)
    st = Drain(cmd, cancelAfter, count);
  else
    st = Funnel();
  // A failed run is drained, so the library does not report the command as cancelled again at its
  // next send.
  if (st != TWSUCCESS) Discard(cmd);
  return st;
}

uint32_t Connection::Drain(CS_COMMAND* cmd, bool cancelAfter, CS_INT* count) {
  firstMessage_ = 1;
  pendingType_ = 0;
  // A message raised during the send fails the statement even if ct_send itself succeeded.
  if (ct_send(cmd) != CS_SUCCEED || messaged()) {
    uint32_t st = Funnel();
    Discard(cmd);
    return st;
  }
  bool counted = false;
  bool failed = false;
  CS_RETCODE rc;
  CS_INT type = 0;
  while ((rc = ct_results(cmd, &type)) == CS_SUCCEED) {
    // A failed command is noted, and the loop goes on draining the rest of the results.
    if (type == CS_CMD_FAIL) {
      failed = true;
      continue;
    }
    if (type == CS_CMD_SUCCEED || type == CS_CMD_DONE) {
      // Only the first usable row count is taken; the count query is muted so that its own
      // messages are not logged.
      if (count != nullptr && !counted && !messaged()) {
        CS_INT rows = -1;
        mute_ = true;
        if (ct_res_info(cmd, CS_ROW_COUNT, &rows, CS_UNUSED, nullptr) != CS_SUCCEED) rows = -1;
        mute_ = false;
        // A negative count is skipped, so a later DONE can still supply one; for example, -1 then
        // 5 gives *count = 5.
        if (rows >= 0) {
          *count = rows;
          counted = true;
        }
      }
      continue;
    }
    // A result with rows: the caller's, or dropped when it only wants the statement run.
    if (!cancelAfter && !failed && !messaged()) {
      pendingType_ = type;
      return TWSUCCESS;
    }
    (void)ct_cancel(nullptr, cmd, CS_CANCEL_CURRENT);
  }
  if (count != nullptr && !counted) *count = -1;
  // A loop that ended with anything other than CS_END_RESULTS, a failed command or a message makes
  // the whole run a failure.
  if ((rc != CS_END_RESULTS) || failed || messaged()) {
    if (!messaged()) firstMessage_ = 0;  // a failure without a message is still one
    uint32_t st = Funnel();
    Discard(cmd);
    return st;
  }
  return TWSUCCESS;
}

void Connection::Discard(CS_COMMAND* cmd) {
  if (cmd == nullptr) return;
  // The caller's mute flag and register are saved and restored, so draining leftovers never
  // changes the status the caller is about to answer.
  const bool wasMute = mute_;
  const CS_INT register_ = firstMessage_;
  mute_ = true;
  CS_INT type = 0;
  CS_RETCODE rc;
  while ((rc = ct_results(cmd, &type)) == CS_SUCCEED) {
    // Each result set that carries rows or parameters is cancelled on its own, so ct_results can
    // move on to the next.
    if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT || type == CS_PARAM_RESULT ||
        type == CS_STATUS_RESULT || type == CS_COMPUTE_RESULT || type == CS_DESCRIBE_RESULT)
      (void)ct_cancel(nullptr, cmd, CS_CANCEL_CURRENT);
  }
  // If the results did not reach their normal end, everything left on the command is cancelled.
  if (rc != CS_END_RESULTS) (void)ct_cancel(nullptr, cmd, CS_CANCEL_ALL);
  mute_ = wasMute;
  firstMessage_ = register_;
}

uint32_t Connection::RunOnWork(std::string_view text, CS_INT* count) {
  CS_COMMAND* cmd = nullptr;
  // Each call uses a command of its own, which is dropped whatever the outcome.
  if (uint32_t st = AllocCommand(work_, &cmd)) return st;
  uint32_t st = Run(cmd, text, true, count);
  (void)ct_cmd_drop(cmd);
  return st;
}

uint32_t Connection::UseDatabase(CS_COMMAND* cmd, std::string_view name) {
  // An empty name falls back to the DATABASE property; if both are empty, no use is sent and the
  // call succeeds.
  if (name.empty()) name = TextOf(props.database);
  if (name.empty()) return TWSUCCESS;
  return Run(cmd, UseText(name), true);
}

// ---------------------------------------------------------------- sessions ------------

uint32_t Connection::OpenConnection(CS_CONNECTION** slot, bool bulkLogin) {
  *slot = nullptr;
  CS_CONNECTION* con = nullptr;
  firstMessage_ = 1;
  // gContext must already be held (Connect or Initialize take it); the connection is created under
  // that shared context.
  if (ct_con_alloc(gContext, &con) != CS_SUCCEED) return Funnel();
  Connection* self = this;
  const std::string_view user = TextOf(props.userid), password = TextOf(props.password),
                         server = TextOf(props.server);
  // CS_USERDATA is set first, so that messages from the later property calls and from the connect
  // already reach this link.
  bool ok = ct_con_props(con, CS_SET, CS_USERDATA, &self, sizeof self, nullptr) == CS_SUCCEED &&
            ct_con_props(con, CS_SET, CS_USERNAME, const_cast<char*>(user.data()),
                         static_cast<CS_INT>(user.size()), nullptr) == CS_SUCCEED;
  if (ok && !password.empty())
    ok = ct_con_props(con, CS_SET, CS_PASSWORD, const_cast<char*>(password.data()),
                      static_cast<CS_INT>(password.size()), nullptr) == CS_SUCCEED;
  CS_BOOL on = CS_TRUE;
  if (ok && bulkLogin)
    ok = ct_con_props(con, CS_SET, CS_BULK_LOGIN, &on, CS_UNUSED, nullptr) == CS_SUCCEED;
  if (ok)
    ok = ct_connect(con, server.empty() ? nullptr : const_cast<char*>(server.data()),
                    static_cast<CS_INT>(server.size())) == CS_SUCCEED;
  if (!ok) {
    // A failure without any message is still answered as one, and the half-made connection is
    // dropped, leaving *slot null.
    if (!messaged()) firstMessage_ = 0;
    uint32_t st = Funnel();
    (void)ct_con_drop(con);
    return st;
  }
  *slot = con;
  return TWSUCCESS;
}

uint32_t Connection::CloseConnection(CS_CONNECTION** slot) {
  // An empty slot closes as success.
  if (*slot == nullptr) return TWSUCCESS;
  const bool wasMute = mute_;
  mute_ = true;
  firstMessage_ = 1;
  // The connection is dropped and the slot cleared whether or not the close succeeded; the close
  // is muted, so its messages only set the register.
  const bool closed = ct_close(*slot, CS_FORCE_CLOSE) == CS_SUCCEED;
  (void)ct_con_drop(*slot);
  mute_ = wasMute;
  *slot = nullptr;
  if (closed) {
    // A successful close forgets any message the close raised.
    firstMessage_ = 1;
    return TWSUCCESS;
  }
  if (!messaged()) firstMessage_ = 0;
  return Funnel();
}

uint32_t Connection::Connect() {
  // Connecting twice is a no-op: main_ is set only on full success.
  if (connected()) return TWSUCCESS;
  if (!contextHeld_) {
    if (uint32_t st = AcquireContext()) return st;
    contextHeld_ = true;
  }
  // The text size is set to the largest 32-bit signed value on both connections, so that long text
  // and image values are not cut at the server's default.
  CS_INT textSize = 0x7FFFFFFF;
  auto option = [&](CS_CONNECTION* con) -> uint32_t {
    firstMessage_ = 1;
    if (ct_options(con, CS_SET, CS_OPT_TEXTSIZE, &textSize, CS_UNUSED, nullptr) != CS_SUCCEED) {
      if (!messaged()) firstMessage_ = 0;
      return Funnel();
    }
    return TWSUCCESS;
  };
  // Order matters: both connections, then the read command on main, then the character set, and
  // only then the use statements. By that point ConvertTextProperties has put DATABASE into the
  // server's format.
  uint32_t st = OpenConnection(&main_, false);
  if (st != TWSUCCESS) return st;
  st = option(main_);
  if (st == TWSUCCESS) st = OpenConnection(&work_, false);
  if (st == TWSUCCESS) st = option(work_);
  if (st == TWSUCCESS) st = AllocCommand(main_, &read_.cmd);
  if (st == TWSUCCESS) st = ReadCharacterSet();
  if (st == TWSUCCESS) st = UseDatabase(read_.cmd, {});
  if (st == TWSUCCESS && props.database.length > 0) st = RunOnWork(UseText(TextOf(props.database)));
  // Teardown runs in reverse and is muted; the context stays held until Terminate.
  if (st != TWSUCCESS) {
    mute_ = true;
    (void)CloseConnection(&work_);
    if (read_.cmd != nullptr) (void)ct_cmd_drop(read_.cmd);
    read_.cmd = nullptr;
    (void)CloseConnection(&main_);
    mute_ = false;
    return st;
  }
  return TWSUCCESS;
}

uint32_t Connection::ReadCharacterSet() {
  CS_COMMAND* cmd = nullptr;
  if (uint32_t st = AllocCommand(work_, &cmd)) return st;
  // The select is run without a cancel, so its row result stays pending for the bind and fetch
  // below.
  uint32_t st = Run(cmd, "select @@client_csname", false);
  if (st == TWSUCCESS) {
    // The buffer is zeroed and has one byte more than the 40 bound, so the name always ends in a
    // zero.
    char name[41] = {};
    CS_INT copied = 0;
    CS_SMALLINT indicator = 0;
    CS_DATAFMT fmt{};
    fmt.datatype = CS_CHAR_TYPE;
    fmt.maxlength = 40;
    fmt.count = 1;
    fmt.format = CS_FMT_UNUSED;
    CS_INT rows = 0;
    if (ct_bind(cmd, 1, &fmt, name, &copied, &indicator) == CS_SUCCEED &&
        ct_fetch(cmd, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows) == CS_SUCCEED) {
      // The copied length is clamped to 0..40, then trailing zeros and blanks are trimmed.
      std::string_view set(name, static_cast<size_t>(std::clamp<CS_INT>(copied, 0, 40)));
      while (!set.empty() && (set.back() == '\0' || set.back() == ' ')) set.remove_suffix(1);
      bool found = false;
      const uint32_t format = FormatOfCharacterSet(set, &found);
      // found is false both for a name missing from the table and for one that maps to native,
      // such as koi8; in that case the format stays native and the name is logged as an event.
      if (found) {
        props.textFormat = static_cast<int32_t>(format);
        ConvertTextProperties();
      } else {
        // A link keeps the native format for a set the engine does not read; the name says
        // which.
        props.textFormat = TWSTREAMFMT_NATIVE;
        flowcore::StreamData s;
        if (s.Set(TWSTREAMFMT_NATIVE, set) == TWSUCCESS)
          (void)TWActivityLogEx(TWEVENT_CHARACTER_SET, 0, 0, 0, s.get(), nullptr, nullptr);
      }
    }
  }
  // Any remaining results are drained before the command is dropped. The status is that of the run
  // alone, so a failed bind or fetch only leaves the format as it was.
  Discard(cmd);
  (void)ct_cmd_drop(cmd);
  return st;
}

void Connection::ConvertTextProperties() {
  // These are the five text properties that are sent to the server.
  for (TWStream Props::*p :
       {&Props::database, &Props::metadata, &Props::index, &Props::condition, &Props::stampField}) {
    TWStream& old = props.*p;
    if (old.data == nullptr) continue;
    TWStream converted{};
    // The old bytes are replaced only after a successful conversion; on failure the property keeps
    // its old bytes and the partial output is freed.
    if (TWStreamDataConvert(&converted, &old, 0, textFormat(), nullptr, nullptr) == TWSUCCESS) {
      TWStreamDataFree(&old);
      old = converted;
    } else {
      TWStreamDataFree(&converted);
    }
  }
}

uint32_t Connection::Disconnect(uint32_t errorFlag) {
  (void)errorFlag;  // nothing is held in a transaction but the bulk batch, ended by release
  if (!connected()) return TWSUCCESS;
  // The statements are released first; that ends the bulk batch and closes the bulk connection.
  uint32_t st = ReleaseStatements();
  mute_ = true;
  if (positioned_ != nullptr) (void)ct_cmd_drop(positioned_);
  positioned_ = nullptr;
  if (read_.cmd != nullptr) (void)ct_cmd_drop(read_.cmd);
  read_.cmd = nullptr;
  mute_ = false;
  // Both connections are closed even if one close fails; the first failure in order (release, then
  // work, then main) is answered.
  const uint32_t workClosed = CloseConnection(&work_);
  const uint32_t mainClosed = CloseConnection(&main_);
  if (st == TWSUCCESS) st = workClosed != TWSUCCESS ? workClosed : mainClosed;
  return st;
}

uint32_t Connection::Action(uint32_t code) {
  switch (code) {
    case TWACTION_RESET:
      return ReleaseStatements();
    case TWACTION_TRUNCATE: {
      // A truncate needs METADATA; when it is missing, or when the server says the table does not
      // exist, the answer is the metadata log entry.
      if (props.metadata.length == 0) return MissingMetadata();
      uint32_t st = RunOnWork(TruncateText(TextOf(props.metadata)));
      if (st == TWFAIL_INVALID_METADATA) return MissingMetadata();
      return st;
    }
    default:
      // Every other action code is answered as unavailable.
      return TWFAIL_UNAVAILABLE;
  }
}

// ---------------------------------------------------------------- release -------------

uint32_t Connection::CloseCursor() {
  endOfResult_ = false;
  rowCurrent_ = false;
  resultOpen_ = false;
  if (read_.cmd != nullptr) {
    const bool wasMute = mute_;
    mute_ = true;
    Discard(read_.cmd);
    if (cursorOpen_) {
      // The cursor is closed with deallocation; if that call fails, a bare deallocate is tried.
      // The cursor counts as closed either way.
      if (ct_cursor(read_.cmd, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                    CS_DEALLOC) == CS_SUCCEED)
        (void)Drain(read_.cmd, true);
      else if (ct_cursor(read_.cmd, CS_CURSOR_DEALLOC, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                         CS_UNUSED) == CS_SUCCEED)
        (void)Drain(read_.cmd, true);
      cursorOpen_ = false;
    }
    mute_ = wasMute;
  }
  // Messages from closing the cursor are forgotten, so the close always succeeds.
  firstMessage_ = 1;
  read_.merged.reset();
  read_.sequence = 0;
  read_.columnOf.clear();
  read_.desc.reset();
  read_.atCursor = false;
  firstPiecewise_ = -1;
  return TWSUCCESS;
}

uint32_t Connection::Release(Statement& st, bool full) {
  uint32_t status = TWSUCCESS;
  // Only a prepared statement with a command is deallocated; the muted drain and discard leave the
  // command ready for its next send.
  if (st.prepared && st.cmd != nullptr) {
    const bool wasMute = mute_;
    mute_ = true;
    if (ct_dynamic(st.cmd, CS_DEALLOC, const_cast<char*>(st.id.data()),
                   static_cast<CS_INT>(st.id.size()), nullptr, CS_UNUSED) == CS_SUCCEED)
      (void)Drain(st.cmd, true);
    Discard(st.cmd);
    mute_ = wasMute;
    firstMessage_ = 1;
  }
  st.prepared = false;
  st.merged.reset();
  st.sequence = 0;
  st.columnOf.clear();
  st.atCursor = false;
  // A partial release keeps the description and, for inserts, the bulk batch.
  if (!full) return status;
  // Only the insert descriptor owns the bulk batch; ending it, with the copy too, gives this
  // release's status.
  if (&st == &insert_ && bulkStarted_) {
    status = EndBatch(true);
    bulkStarted_ = false;
  }
  st.desc.reset();
  return status;
}

uint32_t Connection::ReleaseStatements() {
  uint32_t status = CloseCursor();
  for (Statement* st : {&insert_, &update_, &remove_}) {
    // Every descriptor is released even after a failure; the first failure, starting with the
    // cursor close, is kept.
    uint32_t s = Release(*st, true);
    if (status == TWSUCCESS) status = s;
  }
  mute_ = true;
  for (Statement* st : {&insert_, &update_, &remove_}) {
    if (st->cmd != nullptr) (void)ct_cmd_drop(st->cmd);
    st->cmd = nullptr;
  }
  // The commands and the bulk descriptor are dropped muted, before the bulk connection is closed.
  if (blk_ != nullptr) (void)blk_drop(blk_);
  blk_ = nullptr;
  mute_ = false;
  const uint32_t closed = CloseConnection(&bulk_);
  if (status == TWSUCCESS) status = closed;
  firstMessage_ = 1;
  return status;
}

}  // namespace corvex
