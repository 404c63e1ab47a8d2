// The life of one Xandb connection: the shared client environment, initialise with the client
// code page, connect with the type scan, disconnect, the property dispatch with its
// follow-ups, the actions, the error funnel and the commit step.
#include "connection.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform.h"
#include "twx_props.h"

namespace xandb {
namespace {

// The client environment of the process: made by the engine's first connection of this
// library (TWXINITF_FIRST_CONNECTION) and freed by its last (TWXTERMF_LAST_CONNECTION).
class ClientEnvironment {
 public:
  static ClientEnvironment& Get() {
    static ClientEnvironment environment;
    return environment;
  }
  SQLHENV Handle() {
    std::lock_guard lock(mutex_);
    return handle_;
  }
  void Set(SQLHENV handle) {
    std::lock_guard lock(mutex_);
    handle_ = handle;
  }

 private:
  std::mutex mutex_;
  SQLHENV handle_ = SQL_NULL_HENV;
};

// XandbCODEPAGE: the client's code page and the link text format it gives.
struct CodePageRow {
  long page;
  uint32_t format;
};
constexpr CodePageRow kCodePages[] = {
    {.page = 437, .format = TWSTREAMFMT_CP437},   {.page = 813, .format = TWSTREAMFMT_CP813},
    {.page = 850, .format = TWSTREAMFMT_CP850},   {.page = 852, .format = TWSTREAMFMT_CP852},
    {.page = 855, .format = TWSTREAMFMT_CP855},   {.page = 857, .format = TWSTREAMFMT_CP857},
    {.page = 862, .format = TWSTREAMFMT_CP862},   {.page = 863, .format = TWSTREAMFMT_CP863},
    {.page = 864, .format = TWSTREAMFMT_CP864},   {.page = 866, .format = TWSTREAMFMT_CP866},
    {.page = 869, .format = TWSTREAMFMT_CP869},   {.page = 932, .format = TWSTREAMFMT_CP932},
    {.page = 942, .format = TWSTREAMFMT_CP942},   {.page = 943, .format = TWSTREAMFMT_CP932},
    {.page = 949, .format = TWSTREAMFMT_CP949},   {.page = 950, .format = TWSTREAMFMT_CP950},
    {.page = 1004, .format = TWSTREAMFMT_CP1004}, {.page = 1250, .format = TWSTREAMFMT_CP1250},
    {.page = 1251, .format = TWSTREAMFMT_CP1251}, {.page = 1252, .format = TWSTREAMFMT_CP1252},
    {.page = 1253, .format = TWSTREAMFMT_CP1253}, {.page = 1254, .format = TWSTREAMFMT_CP1254},
    {.page = 1255, .format = TWSTREAMFMT_CP1255}, {.page = 1256, .format = TWSTREAMFMT_CP1256},
    {.page = 1363, .format = TWSTREAMFMT_NATIVE}, {.page = 1381, .format = TWSTREAMFMT_CP936},
};

// The link text format of XandbCODEPAGE; a page the client names but the table lacks (or
// takes as native) is logged as a warning and the native format used.
uint32_t LinkFormatOfEnvironment() {
  char buffer[41] = {};
  uint32_t length = 40;
  if (TWPlatGetEnv("XandbCODEPAGE", buffer, &length) != TWSUCCESS) return TWSTREAMFMT_NATIVE;
  const long page = std::strtol(buffer, nullptr, 10);
  if (page == 0) return TWSTREAMFMT_NATIVE;
  uint32_t format = TWSTREAMFMT_NATIVE;
  for (const CodePageRow& row : kCodePages)
    if (row.page == page) {
      format = row.format;
      break;
    }
  if (format == TWSTREAMFMT_NATIVE) {
    flowcore::StreamData text;
    if (TWStreamDataSet(text.get(), TWSTREAMFMT_NATIVE, buffer, std::min<uint32_t>(length, 40)) ==
        TWSUCCESS)
      TWActivityLogEx(TWEVENT_CHARACTER_SET, 0, 0, 0, text.get(), nullptr, nullptr);
  }
  return format;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

SQLCHAR* Bytes(std::string_view text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data()));
}

}  // namespace

SQLHENV Environment() {
  return ClientEnvironment::Get().Handle();
}

// ---------------------------------------------------------------- initialise -----------

uint32_t Connection::Initialize(uint32_t code, uint32_t flags) {
  tw::twx::ApplyDefaults(kProperties, props);
  connectCode = code;
  generation = 1;
  generationNext = 2;
  props.textFormat = static_cast<int32_t>(LinkFormatOfEnvironment());
  if ((flags & TWXINITF_FIRST_CONNECTION) == 0) return TWSUCCESS;
  if (!Api().complete) return TWActivityLog(TWFAIL_UNAVAILABLE);
  ClientEnvironment& environment = ClientEnvironment::Get();
  environment.Set(SQL_NULL_HENV);
  SQLHENV made = SQL_NULL_HENV;
  const SQLRETURN rc = Api().AllocEnv(&made);
  if (Ok(rc) && made != SQL_NULL_HENV) {
    environment.Set(made);
    return TWSUCCESS;
  }
  if (made == SQL_NULL_HENV) return TWActivityLogStream(0, nullptr, static_cast<uint32_t>(rc));
  // The client gave a handle back: its diagnostic says why, and then it is freed.
  const uint32_t status = LogEnvironmentError(made, LinkFormat());
  Api().FreeEnv(made);
  return status;
}

uint32_t Connection::Terminate(uint32_t flags) {
  ClientEnvironment& environment = ClientEnvironment::Get();
  // Without an environment no connection can be open: nothing to end.
  if (environment.Handle() == SQL_NULL_HENV) {
    tw::twx::ReleaseProperties(kProperties, props);
    return TWSUCCESS;
  }
  // A connection still open is ended here; work it could not commit is reported, not lost
  // silently.
  const uint32_t status = dbc != SQL_NULL_HDBC ? XandbDisconnect(0) : TWSUCCESS;
  tw::twx::ReleaseProperties(kProperties, props);
  if ((flags & TWXTERMF_LAST_CONNECTION) != 0) {
    Api().FreeEnv(environment.Handle());
    environment.Set(SQL_NULL_HENV);
  }
  return status;
}

Connection::~Connection() {
  (void)Terminate(0);
}

// ---------------------------------------------------------------- connect --------------

uint32_t Connection::Connect() {
  const Cli& cli = Api();
  if (dbc != SQL_NULL_HDBC)
    if (uint32_t status = XandbDisconnect(0)) return status;
  SQLHDBC handle = SQL_NULL_HDBC;
  if (!Ok(cli.AllocConnect(Environment(), &handle)) || handle == SQL_NULL_HDBC)
    return XandbLogError(SQL_NULL_HSTMT);
  dbc = handle;
  bool opened = false;
  SQLRETURN logOn = SQL_SUCCESS;
  // Every failure from here: logged where it happened, then nothing left half-open. A log-on
  // that did not simply succeed is reported with the connection's own diagnostic as well.
  auto fail = [&](uint32_t status) {
    if (logOn != SQL_SUCCESS) status = XandbLogError(SQL_NULL_HSTMT);
    if (opened) cli.Disconnect(dbc);
    cli.FreeConnect(dbc);
    dbc = SQL_NULL_HDBC;
    return status;
  };
  const std::string_view database = Text(props.database), user = Text(props.userid),
                         password = Text(props.password);
  logOn = cli.Connect(dbc, Bytes(database), static_cast<SQLSMALLINT>(database.size()), Bytes(user),
                      static_cast<SQLSMALLINT>(user.size()), Bytes(password),
                      static_cast<SQLSMALLINT>(password.size()));
  if (!Ok(logOn)) return fail(TWFAIL_EXTERNAL);
  opened = true;
  if (uint32_t status = XandbSetAutoCommit(*this, true)) return fail(status);
  if (props.noJournal != 0)
    if (uint32_t status = XandbSetNoJournal(*this, true)) return fail(status);
  for (Slot* slot : {&select, &insert, &update, &remove}) XandbFreeSlot(*slot, true);
  XandbResetSelect();
  sinceCommit = 0;

  SQLUSMALLINT value = 0;
  tableNameLimit = Ok(cli.GetInfo(dbc, SQL_MAX_TABLE_NAME_LEN, &value, 2, nullptr)) && value != 0
                       ? value
                       : kDefaultNameLimit;
  value = 0;
  // 0 is the data source saying it has no limit, not a limit of nothing.
  columnNameLimit = Ok(cli.GetInfo(dbc, SQL_MAX_COLUMN_NAME_LEN, &value, 2, nullptr)) && value != 0
                        ? value
                        : kDefaultNameLimit;
  // Each connection learns its server's kind afresh: a context connected again may reach
  // another server.
  char name[17] = {};
  serverKind = 0;
  if (Ok(cli.GetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, nullptr))) {
    const std::string_view dbms(name, strnlen(name, sizeof name));
    if (SameNoCase(dbms, "Xandb/400") || SameNoCase(dbms, "AS"))
      serverKind = 1;
    else if (SameNoCase(dbms, "Xandb"))
      serverKind = 2;
  }

  if (uint32_t status = XandbReadTypeInfo()) return fail(status);
  return TWSUCCESS;
}

uint32_t Connection::XandbReadTypeInfo() {
  // The limits of the eight character and binary types, from the first eight rows of them.
  const Cli& cli = Api();
  limits = TypeLimits{};
  SQLHSTMT scan = SQL_NULL_HSTMT;
  if (uint32_t status = XandbAllocStatement(&scan)) return status;
  uint32_t status = TWSUCCESS;
  if (!Ok(cli.GetTypeInfo(scan, SQL_ALL_TYPES))) status = XandbLogError(scan);
  for (int recognised = 0; status == TWSUCCESS && recognised < 8;) {
    const SQLRETURN rc = cli.Fetch(scan);
    if (rc == SQL_NO_DATA) break;
    if (!Ok(rc)) {
      status = XandbLogError(scan);
      break;
    }
    SQLINTEGER row[3] = {};
    const SQLUSMALLINT columns[3] = {2, 3, 9};
    for (int i = 0; i < 3 && status == TWSUCCESS; ++i) {
      SQLLEN indicator = 0;
      if (!Ok(cli.GetData(scan, columns[i], SQL_C_LONG, &row[i], 4, &indicator)))
        status = XandbLogError(scan);
      else if (indicator == SQL_NULL_DATA)
        row[i] = 0;
    }
    if (status == TWSUCCESS && TakeTypeRow(limits, row[0], row[1], row[2])) ++recognised;
  }
  DropStatement(scan);
  return status;
}

// ---------------------------------------------------------------- disconnect -----------

uint32_t Connection::Disconnect(uint32_t errorFlag) {
  return XandbDisconnect(errorFlag);
}

uint32_t Connection::XandbDisconnect(uint32_t errorFlag) {
  if (dbc == SQL_NULL_HDBC) return TWSUCCESS;
  const Cli& cli = Api();
  if (errorFlag != 0 && props.rollbackOnError != 0) cli.Transact(Environment(), dbc, SQL_ROLLBACK);
  const uint32_t status = XandbReleaseAll();
  // A commit that failed leaves its work open: it is undone so that the connection can end.
  if (status != TWSUCCESS) cli.Transact(Environment(), dbc, SQL_ROLLBACK);
  cli.Disconnect(dbc);
  cli.FreeConnect(dbc);
  dbc = SQL_NULL_HDBC;
  return status;
}

// ---------------------------------------------------------------- properties -----------

uint32_t MetadataSet(Connection& c, bool) {
  c.generation = c.NextGeneration();
  return TWSUCCESS;
}

uint32_t XandbSetAutoCommit(Connection& c, bool) {
  if (c.dbc == SQL_NULL_HDBC) return TWSUCCESS;
  const SQLULEN on = c.props.commitFrequency == 1 ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  if (!Ok(Api().SetConnectOption(c.dbc, SQL_AUTOCOMMIT, on)))
    return c.XandbLogError(SQL_NULL_HSTMT);
  return TWSUCCESS;
}

uint32_t XandbSetNoJournal(Connection& c, bool) {
  if (c.dbc == SQL_NULL_HDBC) return TWSUCCESS;
  if (!Ok(Api().SetConnectOption(c.dbc, SQL_ACCESS_MODE, c.props.noJournal != 0 ? 1 : 0)))
    return c.XandbLogError(SQL_NULL_HSTMT);
  return TWSUCCESS;
}

uint32_t Connection::SetProperty(uint32_t token, TWFIELD src) {
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kSet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  return tw::twx::SetProperty(*row, *this, props, src, LinkFormat());
}

uint32_t Connection::GetProperty(uint32_t token, TWFIELD dest) {
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kGet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  return tw::twx::GetProperty(*row, props, dest);
}

// ---------------------------------------------------------------- actions --------------

uint32_t Connection::Action(uint32_t code) {
  switch (code) {
    case TWACTION_RESET:
      return XandbReleaseAll();
    case TWACTION_COMMIT:
      return EndTransaction(SQL_COMMIT);
    case TWACTION_ROLLBACK:
      return EndTransaction(SQL_ROLLBACK);
    case TWACTION_TRUNCATE: {
      if (Text(props.metadata).empty()) return LogNamed(TWFAIL_INVALID_METADATA, &props.metadata);
      SQLHSTMT stmt = SQL_NULL_HSTMT;
      if (uint32_t status = XandbAllocStatement(&stmt)) return status;
      std::string text = TruncateText(Text(props.metadata));
      const SQLRETURN rc =
          Api().ExecDirect(stmt, Bytes(text), static_cast<SQLINTEGER>(text.size()));
      uint32_t status = TWSUCCESS;
      if (!Ok(rc) && rc != SQL_NO_DATA)
        status = XandbLogSqlState(stmt, "S0002", TWFAIL_INVALID_METADATA, &props.metadata);
      DropStatement(stmt);
      if (status == TWSUCCESS) status = CommitStep();
      // An emptied table is committed at once, whatever CommitFrequency says.
      const uint32_t commit = EndTransaction(SQL_COMMIT);
      return commit != TWSUCCESS ? commit : status;
    }
    default:
      return TWActivityLog(TWFAIL_UNAVAILABLE);
  }
}

// ---------------------------------------------------------------- shared routines ------

std::string_view Connection::Text(const TWStream& property) const {
  if (property.data == nullptr || property.length == 0) return {};
  return {static_cast<const char*>(property.data), property.length};
}

uint32_t Connection::XandbAllocStatement(SQLHSTMT* stmt) {
  *stmt = SQL_NULL_HSTMT;
  const Cli& cli = Api();
  // On a link that is not connected the client refuses the statement, and its diagnostic (or
  // none) is what is logged.
  SQLHSTMT made = SQL_NULL_HSTMT;
  if (!Ok(cli.AllocStmt(dbc, &made)) || made == SQL_NULL_HSTMT)
    return XandbLogError(SQL_NULL_HSTMT);
  // Escape clauses are not the client's dialect: texts pass as written.
  cli.SetStmtOption(made, SQL_NOSCAN, SQL_NOSCAN_ON);
  *stmt = made;
  return TWSUCCESS;
}

void Connection::DropStatement(SQLHSTMT& stmt) {
  if (stmt != SQL_NULL_HSTMT) Api().FreeStmt(stmt, SQL_DROP);
  stmt = SQL_NULL_HSTMT;
}

namespace {

struct Diagnostic {
  bool found = false;
  char state[6] = {};
  SQLINTEGER native = 0;
  std::string message;
};

Diagnostic ReadDiagnostic(SQLHDBC dbc, SQLHSTMT stmt, SQLHENV env = Environment()) {
  Diagnostic d;
  SQLCHAR message[1025] = {};
  SQLSMALLINT length = 0;
  d.found = Ok(Api().Error(env, dbc, stmt, reinterpret_cast<SQLCHAR*>(d.state), &d.native, message,
                           sizeof message, &length));
  if (!d.found) return d;
  size_t size = strnlen(reinterpret_cast<char*>(message), sizeof message - 1);
  while (size > 0 && std::isspace(message[size - 1]) != 0) --size;
  d.message.assign(reinterpret_cast<char*>(message), size);
  return d;
}

uint32_t LogDiagnostic(const Diagnostic& d, uint32_t format) {
  flowcore::StreamData text;
  if (d.found && !d.message.empty())
    (void)TWStreamDataSet(text.get(), format, d.message.data(),
                          static_cast<uint32_t>(d.message.size()));
  return TWActivityLogStream(0, text.get(), static_cast<uint32_t>(d.native));
}

}  // namespace

uint32_t LogEnvironmentError(SQLHENV env, uint32_t format) {
  return LogDiagnostic(ReadDiagnostic(SQL_NULL_HDBC, SQL_NULL_HSTMT, env), format);
}

uint32_t Connection::XandbLogError(SQLHSTMT stmt) {
  return LogDiagnostic(ReadDiagnostic(dbc, stmt), LinkFormat());
}

uint32_t Connection::XandbLogSqlState(SQLHSTMT stmt, std::string_view state, uint32_t status,
                                      const TWStream* object) {
  const Diagnostic d = ReadDiagnostic(dbc, stmt);
  if (d.found && std::string_view(d.state, strnlen(d.state, 5)) == state)
    return LogNamed(status, object);
  return LogDiagnostic(d, LinkFormat());
}

uint32_t Connection::LogNamed(uint32_t status, const TWStream* object) {
  return TWActivityLogEx(status, 0, 0, 0, object, nullptr, nullptr);
}

uint32_t Connection::EndTransaction(SQLUSMALLINT kind) {
  // With no connection the client would end the work of every connection of the environment:
  // the other links' work is theirs, and this link holds none. Without an environment there
  // is nothing to end either, and the client's refusal is what is answered.
  if (dbc == SQL_NULL_HDBC && Environment() != SQL_NULL_HENV) return TWSUCCESS;
  sinceCommit = 0;
  if (!Ok(Api().Transact(Environment(), dbc, kind))) return XandbLogError(SQL_NULL_HSTMT);
  return TWSUCCESS;
}

void Connection::CountUnits(uint32_t units) {
  if (props.commitFrequency > 1) sinceCommit += units;
}

uint32_t Connection::CommitStep(uint32_t units) {
  if (props.commitFrequency <= 1) return TWSUCCESS;
  // Unit by unit: the units of a block beyond a commit count towards the next one.
  for (uint32_t i = 0; i < units; ++i) {
    if (++sinceCommit < static_cast<uint32_t>(props.commitFrequency)) continue;
    if (uint32_t status = EndTransaction(SQL_COMMIT)) return status;
  }
  return TWSUCCESS;
}

void Connection::XandbFreeSlot(Slot& slot, bool withDescription) {
  slot.merged.reset();
  slot.sequence = 0;
  slot.values.clear();
  DropStatement(slot.stmt);
  slot.block = {};
  slot.arrayTypes.clear();
  slot.parameterSetSize = 1;
  slot.arraysBound = false;
  if (withDescription) {
    slot.description.reset();
    slot.positioned = false;
  }
}

void Connection::XandbResetSelect() {
  XandbFreeSlot(select, true);
  select.forUpdate = false;
  select.cursor.clear();
  currentRow = false;
  catalogue = Catalogue::kNone;
  keyColumns.clear();
}

uint32_t Connection::XandbReleaseAll() {
  XandbResetSelect();
  for (Slot* slot : {&insert, &update, &remove}) XandbFreeSlot(*slot, true);
  return EndTransaction(SQL_COMMIT);
}

}  // namespace xandb
