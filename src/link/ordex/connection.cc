// Initialise and terminate, properties, connect and disconnect, execute, actions, and the
// reporting every unit shares.
#include "connection.h"

#include <cctype>
#include <cstring>

#include "ordex_messages.h"
#include "platform.h"

// Copies the text of message id from the connector's own table into buffer, writing at most size
// bytes. OrdexLogResourceMessage uses it.
extern "C" int ordex_load_string(uint32_t id, char* buffer, int size);

namespace ordex {

namespace {

// Turns an empty text into null, so the Plexa call receives no name rather than an empty one.
// GVDatabaseCreate's template server and database go through it.
const char* OrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

// Destroying a Connection runs Terminate without TWXTERMF_LAST_CONNECTION. It closes an open
// database and releases the properties, but it never ends the Plexa run-time.
Connection::~Connection() {
  Terminate(0);
}

// ---------------------------------------------------------------- reporting -------------

uint32_t Connection::OrdexLogError(uint32_t plexaStatus) {
  // The buffer starts empty, so a status for which neither call gives text is logged with empty
  // text.
  char text[GV_ERROR_TEXT_SIZE] = "";
  // A storage failure's text is the store's own, kept as the last failure; every other
  // status has its fixed text.
  if (plexaStatus == GVERR_ENGINE)
    GVErrorFetch(nullptr, nullptr, text);
  else
    GVErrorGetInfo(plexaStatus, 0, text);
  // The text is logged as a stream under the Plexa status itself. If the stream cannot be filled,
  // nothing is logged and TWFAIL_EXTERNAL is answered.
  flowcore::StreamData s(TWSTREAMFMT_QMBCS);
  if (s.Set(TWSTREAMFMT_QMBCS, text) != TWSUCCESS) return TWFAIL_EXTERNAL;
  return TWActivityLogStream(0, s.get(), plexaStatus);
}

uint32_t Connection::OrdexLogResourceMessage(bool informational, uint32_t id,
                                             std::string_view text) {
  char message[256] = "";
  ordex_load_string(id, message, sizeof message);
  flowcore::StreamData m(TWSTREAMFMT_QMBCS), a(TWSTREAMFMT_QMBCS);
  // When either stream cannot be built, an informational message is dropped quietly and answers
  // TWSUCCESS. Any other message answers TWFAIL_EXTERNAL.
  if (m.Set(TWSTREAMFMT_QMBCS, message) != TWSUCCESS || a.Set(TWSTREAMFMT_QMBCS, text) != TWSUCCESS)
    return informational ? TWSUCCESS : TWFAIL_EXTERNAL;
  // Only informational messages carry TWLOGSTREAMF_EVENT. The loaded text is the message and text
  // is its argument.
  return TWActivityLogStreamEx(informational ? TWLOGSTREAMF_EVENT : 0, m.get(), 0, 0, 0, 0, a.get(),
                               nullptr, nullptr);
}

uint32_t Connection::LogNamed(uint32_t status, std::string_view text) {
  flowcore::StreamData s(TWSTREAMFMT_QMBCS);
  // If the name cannot become a stream, the status is still logged, only without the name.
  if (s.Set(TWSTREAMFMT_QMBCS, text) != TWSUCCESS) return TWActivityLog(status);
  return TWActivityLogEx(status, 0, 0, 0, s.get(), nullptr, nullptr);
}

// Logs the METADATA value as given. For example, a METADATA of Orders that the database lacks logs
// TWFAIL_INVALID_METADATA naming Orders.
uint32_t Connection::MissingForm() {
  return LogNamed(TWFAIL_INVALID_METADATA, p.metadata);
}

// ---------------------------------------------------------------- life ------------------

uint32_t Connection::Initialize(uint32_t code, uint32_t flags) {
  connectCode = code;
  linkCode = code & TWMASK_LINK_CODE;
  // Properties go back to their defaults and every text property reads back as never given, so a
  // reused Connection starts afresh.
  tw::twx::ApplyDefaults(kProperties, p);
  textsGiven = 0;
  filePathGiven = false;
  // The Plexa run-time is started by the first connection of the process and ended by the
  // last (TWXInitialize's and TWXTerminate's flags).
  if ((flags & TWXINITF_FIRST_CONNECTION) != 0) {
    const uint32_t status = _GVInit(GV_VERSION, 0, 0, 0);
    // A failed start is logged under the Plexa status with no text, and the two shared properties
    // are not set.
    if (status != 0) return TWActivityLogStream(0, nullptr, status);
    // Both properties belong to the process, so only the first connection sets them.
    GVSetProperty(GVPROP_SHARED, 1);
    GVSetProperty(GVPROP_BUSY_TIMEOUT, 100);
  }
  select.kind = SlotKind::kSelect;
  select.mask = TWMERGEF_FETCH;
  insert.kind = SlotKind::kInsert;
  insert.mask = TWMERGEF_INSERT;
  updateKey.kind = SlotKind::kUpdate;
  updateKey.mask = TWMERGEF_UPDATE | TWMERGEF_KEY;
  updatePlace.kind = SlotKind::kUpdate;
  updatePlace.mask = TWMERGEF_UPDATE;
  // updatePlace keeps no form table of its own. Through table it reads select's names and item
  // types, the form of the open result.
  updatePlace.table = &select;
  removeKey.kind = SlotKind::kRemove;
  removeKey.mask = TWMERGEF_REMOVE | TWMERGEF_KEY;
  return TWSUCCESS;
}

uint32_t Connection::Terminate(uint32_t flags) {
  // Terminate answers Disconnect's status. The properties are released and the run-time may end
  // even when Disconnect fails.
  const uint32_t status = db != 0 ? Disconnect(0) : TWSUCCESS;
  tw::twx::ReleaseProperties(kProperties, p);
  textsGiven = 0;
  filePathGiven = false;
  // Only the last connection of the process ends the run-time, pairing with _GVInit in Initialize.
  if ((flags & TWXTERMF_LAST_CONNECTION) != 0) GVTerm(0);
  return status;
}

// ---------------------------------------------------------------- properties ------------

uint32_t MetadataSet(Connection& c, bool /*assigned*/) {
  // Changing METADATA while connected locates the form again at once. When not connected, Connect
  // locates it.
  if (c.db != 0) c.LocateForm();
  return TWSUCCESS;
}

uint32_t EnforceFormSet(Connection& c, bool /*assigned*/) {
  if (c.db == 0) return TWSUCCESS;
  // The form check belongs to the database, so it is pushed to an open one. When not connected,
  // Connect applies it after opening.
  const uint32_t status = GVDatabaseSetProperty(c.db, GVDBPROP_FORM_CHECK, c.p.enforceForm ? 1 : 0);
  return status != 0 ? c.OrdexLogError(status) : TWSUCCESS;
}

uint32_t FilePathSet(Connection& c, bool /*assigned*/) {
  // The flag is set even for an empty path, so Connect will not replace that path with the current
  // directory.
  c.filePathGiven = true;
  std::string& path = c.p.filePath;
  if (path.empty() || path.back() == '/') return TWSUCCESS;
  // Files are named behind the path: one that leaves no room for its "/" is refused.
  if (path.size() + 2 > static_cast<size_t>(kPathRoom)) {
    path.clear();
    return tw::twx::InvalidValue(kFilePath);
  }
  path += '/';
  return TWSUCCESS;
}

uint32_t ViewSet(Connection& c, bool /*assigned*/) {
  // An unknown name leaves viewId at 0 while View stays set, so Execute and Action then report
  // GVERR_NO_VIEW.
  if (c.db != 0) c.viewId = c.p.view.empty() ? 0 : GVViewLocateByName(c.db, c.p.view.c_str());
  return TWSUCCESS;
}

uint32_t AgentSet(Connection& c, bool /*assigned*/) {
  // An unknown name leaves agentId at 0 while Agent stays set, so Execute then reports
  // GVERR_NO_AGENT.
  if (c.db != 0) c.agentId = c.p.agent.empty() ? 0 : GVAgentLocateByName(c.db, c.p.agent.c_str());
  return TWSUCCESS;
}

uint32_t TextMaxLengthSet(Connection& c, bool /*assigned*/) {
  // Zero, negative values and values above 65535 fall back to kMaxItem instead of failing.
  if (c.p.textMaxLength <= 0 || c.p.textMaxLength > 65535)
    c.p.textMaxLength = static_cast<int32_t>(kMaxItem);
  return TWSUCCESS;
}

uint32_t Connection::SetProperty(uint32_t token, TWFIELD src) {
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kSet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  uint32_t read = TWSUCCESS;
  const uint32_t status = tw::twx::SetProperty(*row, *this, p, src, TWSTREAMFMT_QMBCS, &read);
  // Only text and list rows track whether they hold a value. The bit is the row's index in
  // kProperties, so the shift needs such rows to lie within the table's first 64 entries.
  if (row->kind == tw::twx::PropertyKind::kString || row->kind == tw::twx::PropertyKind::kList) {
    const uint64_t bit = uint64_t{1} << (row - kProperties);
    // Setting View to null clears the bit, and GetProperty then gives nothing back. Setting ""
    // sets the bit, and View reads back empty. A failed set also clears the bit.
    const bool given = status == TWSUCCESS && read == TWSUCCESS && TWFieldIsNull(src, 1) == 0;
    textsGiven = given ? textsGiven | bit : textsGiven & ~bit;
  }
  return status;
}

namespace {

// The bit of each switch in the connection's one flag word. A switch reads back as the word
// masked with its bit (AllForms that is on reads 0x800), as callers of this connector test it.
uint32_t FlagBit(uint32_t token) {
  // A token not listed answers 1.
  switch (token) {
    case TWTOKEN_MAP_NAME:
      return 0x1;
    case TWTOKEN_WRITEBACK:
      return 0x2;
    case kEnforceForm:
      return 0x10;
    case kMultiValueAsText:
      return 0x20;
    case kBulkStore:
      return 0x40;
    case kUpdateViews:
      return 0x80;
    case kCreateDatabase:
      return 0x100;
    case kFetchViewData:
      return 0x200;
    case kAllForms:
      return 0x800;
    case kViewResponses:
      return 0x400;
    case kLoadUnid:
      return 0x1000;
    case kLoadNoteid:
      return 0x2000;
    case kLoadRef:
      return 0x4000;
    case kLoadFile:
      return 0x8000;
    case kCopyHierarchy:
      return 0x10000;
    case kCopyFile:
      return 0x20000;
    case kExecuteDelete:
      return 0x40000;
    case kInsertMail:
      return 0x80000;
    case kMailEmbedForm:
      return 0x100000;
    default:
      return 1;
  }
}

}  // namespace

uint32_t Connection::GetProperty(uint32_t token, TWFIELD dest) {
  const Row* row = tw::twx::FindProperty(kProperties, token, tw::twx::kGet);
  if (row == nullptr) return tw::twx::InvalidProperty(token);
  // The stored word only decides on or off; the value returned comes from FlagBit.
  if (row->kind == tw::twx::PropertyKind::kFlag)
    return tw::twx::GiveInt(dest, p.*row->word != 0 ? static_cast<int32_t>(FlagBit(token)) : 0);
  // A text or list that holds no value returns nothing: the field stays as the caller passed
  // it.
  if ((row->kind == tw::twx::PropertyKind::kString || row->kind == tw::twx::PropertyKind::kList) &&
      (textsGiven & (uint64_t{1} << (row - kProperties))) == 0)
    return TWSUCCESS;
  return tw::twx::GetProperty(*row, p, dest);
}

// ---------------------------------------------------------------- connect ---------------

void Connection::LocateForm() {
  // These are cleared first. With no METADATA, no database or an unknown form, formId stays 0 and
  // formName stays empty, which Execute and Action report through MissingForm.
  formId = 0;
  formName.clear();
  if (p.metadata.empty() || db == 0) return;
  formId = GVFormLocateByName(db, p.metadata.c_str());
  if (formId == 0) return;
  GVFormDesign design{};
  // formName takes the design's own spelling when the form can be read, and METADATA as given
  // otherwise. OfForm compares it with a document's Form item, ignoring case.
  formName = GVFormFetch(db, formId, &design) == 0 ? std::string(design.name) : p.metadata;
}

uint32_t Connection::Connect() {
  // Without DATABASE nothing is opened, and the missing property is logged by its token.
  if (p.database.empty())
    return TWActivityLogEx(TWFAIL_MISSING_PROPERTY, TWTOKEN_DATABASE, 0, 0, nullptr, nullptr,
                           nullptr);
  // Connecting again first closes the open database, along with its slots and result.
  if (db != 0) Disconnect(0);
  // With a Port the Plexa API builds the server name; otherwise SERVER goes as it is.
  char withPort[GV_SERVER_NAME_SIZE] = "";
  const char* server = p.server.c_str();
  if (!p.port.empty()) {
    // The server name combined with the port goes into withPort, which is then used as the server.
    const uint32_t status = GVServerSetPort(p.server.c_str(), p.port.c_str(), withPort);
    if (status != 0) return OrdexLogError(status);
    server = withPort;
  }
  uint32_t status = GVDatabaseOpen(server, p.database.c_str(), 0, &db);
  // Only GVERR_NO_DATABASE with CreateDatabase on leads to creating. The last argument is 1 when
  // TemplateDatabase is given, and the creation is logged as an event before the database is
  // reopened.
  if (status == GVERR_NO_DATABASE && p.createDatabase) {
    status = GVDatabaseCreate(server, p.database.c_str(), nullptr, 0, OrNull(p.templateServer),
                              OrNull(p.templateDatabase), GVCREATE_DOCUMENTS,
                              p.templateDatabase.empty() ? 0 : 1);
    if (status == 0) {
      OrdexLogResourceMessage(true, ORDEX_CREATED_DATABASE, p.database);
      status = GVDatabaseOpen(server, p.database.c_str(), 0, &db);
    }
  }
  if (status != 0) {
    // db is reset, so after a failed open neither Disconnect nor Terminate tries to close
    // anything.
    db = 0;
    return OrdexLogError(status);
  }
  status = GVDatabaseSetProperty(db, GVDBPROP_FORM_CHECK, p.enforceForm ? 1 : 0);
  // The database just opened is closed here, so a failed Connect never leaves db open.
  if (status != 0) {
    const uint32_t logged = OrdexLogError(status);
    GVDatabaseClose(db, 0);
    db = 0;
    return logged;
  }
  LocateForm();
  viewId = p.view.empty() ? 0 : GVViewLocateByName(db, p.view.c_str());
  agentId = p.agent.empty() ? 0 : GVAgentLocateByName(db, p.agent.c_str());
  // FilePath defaults to the current directory only if it was never set. The directory gets a
  // trailing "/" and is marked as holding a value, so GetProperty returns it. If the directory
  // cannot be read, the path stays as it was.
  if (!filePathGiven) {
    // Room is kept for the "/" behind the directory.
    char cwd[kPathRoom];
    if (TWFileGetDir(cwd, sizeof cwd - 1) != 0) {
      p.filePath = cwd;
      if (p.filePath.back() != '/') p.filePath += '/';
      textsGiven |= uint64_t{1} << (tw::twx::FindProperty(kProperties, kFilePath, tw::twx::kGet) -
                                    kProperties);
    }
  }
  return TWSUCCESS;
}

uint32_t Connection::Disconnect(uint32_t /*errorFlag*/) {
  if (db == 0) return TWSUCCESS;
  // The result is closed first, while db is still open, because closing it may store the current
  // document.
  const uint32_t ended = OrdexCloseResultSet();
  OrdexFreeFieldMap(insert, true);
  OrdexFreeFieldMap(updateKey, true);
  OrdexFreeFieldMap(updatePlace, true);
  OrdexFreeFieldMap(removeKey, true);
  OrdexFreeFieldMap(select, true);
  if (p.updateViews) {
    // Opening each view brings its index up to date for the next reader.
    GVINDEX index = 0;
    if (GVIndexOpen(db, &index) == 0) {
      GVDesignEntry entry{};
      // GV_LIST_FIRST starts the listing and GV_LIST_NEXT continues it until GVViewList fails. A
      // view that fails to open is skipped.
      for (uint32_t pos = GV_LIST_FIRST; GVViewList(db, pos, &entry) == 0; pos = GV_LIST_NEXT)
        GVIndexOpenView(index, 0, entry.id, 0);
      GVIndexClose(index);
    }
  }
  const uint32_t status = GVDatabaseClose(db, 0);
  db = 0;
  formId = viewId = agentId = 0;
  formName.clear();
  // A bulk store commits at the close: its failure is the work's, as is that of storing the
  // last document updated in place.
  if (ended != TWSUCCESS) return ended;
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

// ---------------------------------------------------------------- results ---------------

uint32_t Connection::CloseWritten(GVDOC doc) {
  // GVCLOSE_BULK is used under BulkStore and GVCLOSE_STORE otherwise.
  return GVDocumentClose(doc, p.bulkStore ? GVCLOSE_BULK : GVCLOSE_STORE);
}

uint32_t Connection::OrdexCloseResultSet() {
  uint32_t status = TWSUCCESS;
  // An index result owns a current document, maybe a temporary view, and the update-in-place map.
  // A catalogue listing only borrowed a form into select, which is given back.
  if (r.index != 0) {
    if (r.doc != 0) {
      // A document whose writing failed is never stored; one updated in place is stored now.
      if (r.docSpoiled) {
        GVDocumentClose(r.doc, GVCLOSE_DISCARD);
      } else if (const uint32_t closed = CloseWritten(r.doc); closed != 0) {
        status = OrdexLogError(closed);
      }
    }
    GVIndexClose(r.index);
    if (r.tempView != 0) GVViewDelete(db, r.tempView);
    OrdexFreeFieldMap(updatePlace, false);
  } else if (r.catalog != 0) {
    select.form = 0;
    select.formName.clear();
  }
  // Result is reset whatever happened, so a failed store still ends the result. select loses its
  // map but keeps its form.
  r = Result{};
  OrdexFreeFieldMap(select, false);
  return status;
}

uint32_t Connection::FailResult(uint32_t status) {
  const uint32_t ended = OrdexCloseResultSet();
  // The caller's failure wins. FailResult(TWFAIL_UNAVAILABLE) answers that status even if storing
  // failed, while FailResult(TWSUCCESS) answers the close's own status.
  return status != TWSUCCESS ? status : ended;
}

bool Connection::OfForm(GVDOC doc) {
  if (p.enforceForm) {
    uint32_t form = 0;
    // A document whose form property cannot be read counts as not of the form.
    return GVDocumentGetProperty(doc, GVDOCPROP_FORM, &form) == 0 && form == formId;
  }
  char name[GV_DESIGN_NAME_SIZE] = "";
  uint32_t kind = GVTYPE_TEXT;
  // Without EnforceForm the Form item is read as text. A document lacking that item is not of the
  // form.
  if (GVItemFetch(doc, "Form", &kind, 0, sizeof name, name) != 0) return false;
  return strcasecmp(name, formName.c_str()) == 0;
}

// ---------------------------------------------------------------- execute ---------------

uint32_t Connection::Execute(const TWStream* statement, TWFIELDLIST dest, uint32_t* count) {
  // Any earlier result is ended first. If storing its document fails, that failure is answered and
  // no new result is opened.
  if (const uint32_t ended = OrdexCloseResultSet(); ended != TWSUCCESS) return ended;
  select.form = formId;
  select.formName = formName;
  // FetchViewData needs no form. formMissing is tested only on the paths that need a form.
  const bool formMissing = formId == 0 && !p.fetchViewData;
  // These checks run before any index is open, so they return directly without FailResult.
  if (!p.view.empty() && viewId == 0) return OrdexLogError(GVERR_NO_VIEW);
  if (!p.agent.empty() && agentId == 0) return OrdexLogError(GVERR_NO_AGENT);
  if (p.fetchViewData && !p.agent.empty())
    return TWActivityLogEx(TWFAIL_PROPERTY_CONFLICT, kAgent, kFetchViewData, 0, nullptr, nullptr,
                           nullptr);
  if ((p.fetchViewData || p.viewResponses) && p.view.empty())
    return TWActivityLogEx(TWFAIL_PROPERTY_CONFLICT,
                           p.fetchViewData ? kFetchViewData : kViewResponses, kView, 0, nullptr,
                           nullptr, nullptr);
  // From here on r.index is open, and every failure goes through fail so that the index is closed.
  uint32_t status = GVIndexOpen(db, &r.index);
  if (status != 0) return OrdexLogError(status);
  r.view = viewId;
  r.fetchView = p.fetchViewData;
  r.responses = p.viewResponses;
  r.allForms = p.allForms;

  auto fail = [&](uint32_t st) { return FailResult(st); };
  if (viewId != 0) {
    if (formMissing) return fail(MissingForm());
    status = GVIndexOpenView(r.index, 0, viewId, 0);
    if (status != 0) return fail(OrdexLogError(status));
  } else {
    std::string text;
    if (statement != nullptr && TWStreamDataGetLength(statement) != 0) {
      flowcore::StreamData converted(TWSTREAMFMT_QMBCS);
      status =
          TWStreamDataConvert(converted.get(), statement, 0, TWSTREAMFMT_QMBCS, nullptr, nullptr);
      if (status != TWSUCCESS) return fail(TWActivityLog(status));
      text.assign(converted.view());
    }
    // Leading white space is skipped, and "execute" must be followed by white space. "  EXECUTE
    // Nightly" runs the agent Nightly, while "executeX" or a bare "execute" is searched as a
    // formula.
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const bool isAgent = text.size() > at + 7 &&
                         strncasecmp(text.c_str() + at, "execute", 7) == 0 &&
                         std::isspace(static_cast<unsigned char>(text[at + 7]));
    if (isAgent) {
      at += 7;
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      // The rest of the text, trailing white space included, is the agent's name.
      const std::string name = text.substr(at);
      const GVNOTEID agent = GVAgentLocateByName(db, name.c_str());
      if (agent == 0) return fail(OrdexLogError(GVERR_NO_AGENT));
      status = GVAgentExecute(db, agent, r.index, 0, 0);
      if (status != 0) return fail(OrdexLogError(status));
      GVAgentInfo info{};
      status = GVAgentFetch(db, agent, &info);
      // An agent without info is treated as one that acts.
      if (status == GVERR_AGENT_NO_INFO) {
        info.kind = GVAGENT_ACTS;
        status = 0;
      }
      if (status != 0) return fail(OrdexLogError(status));
      // An agent that acts has done all there is to do.
      if (info.kind != GVAGENT_SELECTS) return OrdexCloseResultSet();
      // Only a selecting agent keeps the index as the result. agentResult tells ExecuteDelete that
      // other forms may be present.
      r.agentResult = true;
    } else {
      if (formMissing) return fail(MissingForm());
      // An empty statement searches with an empty formula. AllForms searches with form 0;
      // otherwise the search is limited to formId.
      status = GVIndexSearch(r.index, text.c_str() + at, p.allForms ? 0 : formId, 0);
      if (status != 0) return fail(OrdexLogError(status));
    }
  }
  // The Agent property's agent works over the result as it stands: what it leaves is still a
  // search's or a view's result, counted as such.
  if (agentId != 0) {
    status = GVAgentExecute(db, agentId, r.index, 0, 0);
    if (status != 0) return fail(OrdexLogError(status));
  }
  // FullText refines whatever result the steps above left.
  if (!p.fullText.empty()) {
    status = GVIndexFTSearch(r.index, p.fullText.c_str(), GVFTS_REFINE, 0, nullptr);
    if (status != 0) return fail(OrdexLogError(status));
  }
  // Without ExecuteDelete, or when the result is empty, the result is described and stays open for
  // fetching. It is ended only if describing fails.
  if (!p.executeDelete || GVIndexGetCount(r.index) == 0) {
    status = OrdexDescribeResult(dest, count);
    return status != TWSUCCESS ? fail(status) : TWSUCCESS;
  }
  // Under ExecuteDelete the result is always ended after deleting, and the deletion's failure
  // comes first.
  return FailResult(ExecuteDelete());
}

// Deletes what the result holds: only the located form's documents where the result may
// hold others.
uint32_t Connection::ExecuteDelete() {
  const bool viewInUse = r.view != 0;
  // A walk is needed when the result is a view without both AllForms and ViewResponses, or an
  // agent's selection without AllForms. A search result is always deleted in one call, since
  // GVIndexSearch has already limited it to the form.
  const bool walk = (viewInUse && !(r.allForms && r.responses)) || (r.agentResult && !r.allForms);
  if (!walk) {
    const uint32_t status = GVIndexDeleteAllEntries(r.index, 0);
    return status != 0 ? OrdexLogError(status) : TWSUCCESS;
  }
  // A view without responses moves over main entries only; every other result moves over every
  // entry.
  const uint32_t direction = viewInUse && !r.responses ? GVNAV_NEXT_MAIN : GVNAV_NEXT;
  GVNOTEID note = 0;
  while (GVIndexNavigate(r.index, direction, GVNAVF_DOCUMENTS | GVNAVF_UNIQUE, &note, nullptr) ==
         0) {
    // Each document is opened only to test its form and is discarded unchanged. The first failure
    // stops the walk, and documents deleted before it stay deleted.
    if (!r.allForms) {
      GVDOC doc = 0;
      uint32_t status = GVDocumentOpen(db, note, 0, &doc);
      if (status != 0) return OrdexLogError(status);
      const bool mine = OfForm(doc);
      GVDocumentClose(doc, GVCLOSE_DISCARD);
      if (!mine) continue;
    }
    const uint32_t status = GVDocumentDelete(db, note, 0);
    if (status != 0) return OrdexLogError(status);
  }
  return TWSUCCESS;
}

// ---------------------------------------------------------------- actions ---------------

uint32_t Connection::Action(uint32_t code) {
  // Reset ends the result and frees the slots. insert, updateKey, updatePlace and removeKey forget
  // their forms, while select keeps its form.
  if (code == TWACTION_RESET) {
    const uint32_t ended = OrdexCloseResultSet();
    OrdexFreeFieldMap(insert, true);
    OrdexFreeFieldMap(updateKey, true);
    OrdexFreeFieldMap(updatePlace, true);
    OrdexFreeFieldMap(removeKey, true);
    return ended;
  }
  // Any code other than Reset and Truncate answers TWFAIL_UNAVAILABLE without logging.
  if (code != TWACTION_TRUNCATE) return TWFAIL_UNAVAILABLE;
  if (!p.view.empty() && viewId == 0) return OrdexLogError(GVERR_NO_VIEW);
  // Truncate needs a form even when a view is named. It empties the view's entries or, without a
  // view, every document of the form.
  if (formId == 0) return MissingForm();
  GVINDEX index = 0;
  uint32_t status = GVIndexOpen(db, &index);
  if (status == 0)
    status = viewId != 0 ? GVIndexOpenView(index, 0, viewId, 0)
                         : GVIndexSearch(index, nullptr, formId, 0);
  // An empty index is left alone. The index is closed whether or not a step failed, and the first
  // failing status is logged.
  if (status == 0 && GVIndexGetCount(index) != 0) status = GVIndexDeleteAllEntries(index, 0);
  if (index != 0) GVIndexClose(index);
  return status != 0 ? OrdexLogError(status) : TWSUCCESS;
}

}  // namespace ordex
