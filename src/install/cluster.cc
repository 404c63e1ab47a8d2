// Cluster set-up and removal: the Administrator, Log and Script Vault databases, this member's
// configuration document, twmain.ini, and the documentation database.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "install_util.h"
#include "platform.h"
#include "plexapi.h"
#include "setup_context.h"

namespace tw::install {
namespace {

// Set by SetupPlexaInit and cleared by SetupPlexaTerm. A second init is skipped, and GVTerm runs
// only after an init that succeeded.
bool g_plexaOpen = false;

constexpr char kIniName[] = "twmain.ini";
constexpr char kAdminForm[] = "Configuration\\Administrator";

// What a failing step leaves for the failure exit: the message, its argument and the Plexa
// status when the API reported one.
struct Failure {
  // Catalogue id of the message that FailExit appends under the setup-failure heading.
  uint32_t id = 0;
  std::string arg;
  // A Plexa status to describe after the message; 0 means none is appended.
  uint32_t plexa = 0;
};

// The open handles of one operation, closed on every way out (documents discarded unless
// they were closed storing before).
struct Handles {
  // Each handle is 0 when not open, so Close only touches what the operation actually opened.
  GVDB admin = 0;
  GVINDEX index = 0;
  GVDOC adminDoc = 0;
  GVDOC memberDoc = 0;
  // Closes whatever is still open on every return path, including early failures.
  ~Handles() { Release(); }
  // Closes what is open: 0 or the first failing status.
  uint32_t Close() {
    uint32_t first = 0;
    // Only the first nonzero status is kept. For example, a document close giving 5 and a database
    // close giving 7 report 5.
    auto keep = [&first](uint32_t st) {
      if (first == 0) first = st;
    };
    // Documents go before the index and the index before the database. Callers that stored a
    // document have already zeroed it, so only unsaved ones are discarded here.
    if (adminDoc != 0) keep(GVDocumentClose(adminDoc, GVCLOSE_DISCARD));
    if (memberDoc != 0) keep(GVDocumentClose(memberDoc, GVCLOSE_DISCARD));
    if (index != 0) keep(GVIndexClose(index));
    if (admin != 0) keep(GVDatabaseClose(admin, 0));
    // Zeroed so that a later Release or the destructor does not close the same handles twice.
    adminDoc = memberDoc = index = admin = 0;
    return first;
  }
  // On a way out that already reports a failure, which is what the caller is told.
  void Release() { (void)Close(); }
};

uint32_t PutText(GVDOC doc, const char* name, const char* text) {
  return GVItemPut(doc, name, GVTYPE_TEXT, 0, GVTYPE_TEXT, text, 0);
}
uint32_t PutNumber(GVDOC doc, const char* name, double value) {
  // The number is passed by the address of the local copy, which lives until GVItemPut returns.
  return GVItemPut(doc, name, GVTYPE_NUMBER, 0, GVTYPE_NUMBER, &value, 0);
}

// The first document of form that search (null: every one) finds; 0 with found false when
// there is none.
uint32_t FirstDocument(GVINDEX index, const std::string* search, GVNOTEID form, GVNOTEID* id,
                       bool* found) {
  *found = false;
  // A null search passes nullptr, so only the form restricts the result.
  if (uint32_t st = GVIndexSearch(index, search ? search->c_str() : nullptr, form, 0)) return st;
  GVNOTEID note = 0;
  // Moving once to the next document yields the first match.
  uint32_t st = GVIndexNavigate(index, GVNAV_NEXT, GVNAVF_DOCUMENTS, &note, nullptr);
  // An empty result is not an error: the return is 0 with found left false and *id untouched.
  if (st == GVERR_NO_MORE) return 0;
  if (st != 0) return st;
  *id = note;
  *found = true;
  return 0;
}

// Reads a text item into field; an absent item leaves it empty when absentIsEmpty.
template <size_t N>
uint32_t FetchText(GVDOC doc, const char* name, char (&field)[N], bool absentIsEmpty) {
  uint32_t kind = GVTYPE_TEXT;
  std::string value(4096, '\0');
  uint32_t st = GVItemFetch(doc, name, &kind, 0, static_cast<uint32_t>(value.size()), value.data());
  // Absent or empty items are tolerated only when absentIsEmpty; otherwise their status is
  // returned.
  if (absentIsEmpty && (st == GVERR_NO_VALUE || st == GVERR_NO_ITEM)) {
    field[0] = '\0';
    return 0;
  }
  if (st != 0) return st;
  value.resize(std::strlen(value.c_str()));
  // A value longer than field can hold yields GVERR_BUFFER_TOO_SMALL, and field is not filled.
  if (!SetField(field, value)) return GVERR_BUFFER_TOO_SMALL;
  return 0;
}

// The configuration form of this member's kind.
const char* MemberForm(const SetupContext& ctx, bool serverWhenUnknown) {
  // Only the first character counts: '1' is a client and '2' a server. Anything else falls back to
  // serverWhenUnknown.
  if (ctx.kitType[0] == '1') return "Configuration\\Client";
  if (ctx.kitType[0] == '2') return "Configuration\\Server";
  return serverWhenUnknown ? "Configuration\\Server" : "Configuration\\Client";
}

// The caller always gets TWFAIL_SETUP, whichever message id was recorded.
uint32_t FailExit(SetupContext& ctx, const Failure& f, std::string& out) {
  SetupAppendError(ctx, f.id,
                   f.arg.empty() && f.id != TWFAIL_SETUP_WRITE_INI ? nullptr : f.arg.c_str(), out);
  if (f.plexa != 0) SetupAppendPlexaError(f.plexa, ctx, out);
  return TWFAIL_SETUP;
}

}  // namespace

std::string Message(uint32_t id) {
  char text[1024];
  // A lookup giving no text yields an empty string, so a missing catalogue entry prints nothing.
  if (TWLibraryLoadString(id, text, sizeof text) <= 0) return std::string();
  return text;
}

std::string Format(const std::string& format, const char* arg) {
  if (arg == nullptr) arg = "";
  // The catalogue's formats take at most one text: anything else is printed as it stands.
  size_t conversions = 0;
  // Stops one short of the end so format[i + 1] is always valid. A trailing lone '%' is left
  // unchecked.
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (format[i + 1] == '%') {
      ++i;
      continue;
    }
    // Any conversion other than %s, or a second %s, returns the format unformatted. "Cannot open
    // %s" is formatted, while "%d" or "%s %s" come back as written.
    if (format[i + 1] != 's' || ++conversions > 1) return format;
  }
  // The first call measures the length; the buffer gets one more byte for the terminator, which
  // resize then drops.
  int n = std::snprintf(nullptr, 0, format.c_str(), arg);
  if (n < 0) return format;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), arg);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string WithSlash(std::string dir) {
  // "/opt/tw" becomes "/opt/tw/", and an empty string becomes "/".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

uint32_t SetupPlexaInit(std::string& out) {
  if (g_plexaOpen) return 0;
  if (_GVInit(GV_VERSION, 0, 0, 0) != 0) {
    // The output gets the general setup-failure text followed by the API-init message.
    out += "\n\n" + Message(TWFAIL_SETUP) + Message(TWFAIL_API_INIT) + "\n";
    return TWFAIL_SETUP;
  }
  g_plexaOpen = true;
  return 0;
}

uint32_t SetupPlexaTerm() {
  if (g_plexaOpen) (void)GVTerm(0);
  g_plexaOpen = false;
  return 0;
}

void SetupAppendPlexaError(uint32_t status, SetupContext& ctx, std::string& out) {
  // The error text is fetched into text, translated to the local character set in
  // ctx.plexaErrorText, then followed by the status in hex. For example, 419 prints "(Plexa Error
  // 0x1A3)".
  char text[GV_ERROR_TEXT_SIZE] = "";
  (void)GVErrorGetInfo(status, 0, text);
  (void)GVTranslate(GVTRANSLATE_TO_LOCAL, sizeof text, text, sizeof ctx.plexaErrorText,
                    ctx.plexaErrorText, nullptr);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(status));
  out += "\n" + std::string(ctx.plexaErrorText) + " (Plexa Error 0x" + hex + ")";
}

void SetupAppendMessage(SetupContext& ctx, uint32_t id, const char* arg, bool newlineFirst,
                        std::string& out) {
  // Id 0 gives an empty format, so nothing but the optional newline is appended. ctx.workText
  // keeps a copy of the format cut to fit.
  std::string format = id == 0 ? std::string() : Message(id);
  (void)SetField(ctx.workText, format.substr(0, sizeof ctx.workText - 1));
  if (newlineFirst) out += "\n";
  out += Format(format, arg);
}

void SetupAppendError(SetupContext& ctx, uint32_t id, const char* arg, std::string& out) {
  // Header, then the formatted message with no extra newline, then one closing newline.
  out += "\n\n" + Message(TWFAIL_SETUP);
  SetupAppendMessage(ctx, id, arg, false, out);
  out += "\n";
}

std::string NameSearch(std::string_view item, std::string_view value) {
  // The value stands between apostrophes: a backslash or apostrophe in it is escaped, so a
  // name such as "o'hare" is compared whole and never read as formula text.
  std::string quoted;
  for (char c : value) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  // The catalogue format needs two %s: the first takes item, the second the escaped value. With
  // fewer than two, the result is an empty string.
  const std::string format = Message(TWMSG_SETUP_NAME_SEARCH);
  size_t first = format.find("%s");
  size_t second = first == std::string::npos ? first : format.find("%s", first + 2);
  if (second == std::string::npos) return std::string();
  return format.substr(0, first) + std::string(item) +
         format.substr(first + 2, second - first - 2) + quoted + format.substr(second + 2);
}

DatabaseKind SetupDatabaseKind(const char* server, const char* file, uint32_t* status) {
  GVDB h = 0;
  uint32_t st = GVDatabaseOpen(server, file, 0, &h);
  if (status != nullptr) *status = st;
  // A missing database counts as none. So does a missing server when the server name is null or
  // empty, meaning a local lookup.
  if (st == GVERR_NO_DATABASE || (st == GVERR_NO_SERVER && (server == nullptr || *server == '\0')))
    return DatabaseKind::none;
  if (st != 0) return DatabaseKind::unusable;
  // The database is Administrator-kind only if it holds the Administrator form. A failing close
  // overrides this with unusable and its status.
  bool admin = GVFormLocateByName(h, kAdminForm) != 0;
  st = GVDatabaseClose(h, 0);
  if (st != 0) {
    if (status != nullptr) *status = st;
    return DatabaseKind::unusable;
  }
  return admin ? DatabaseKind::administrator : DatabaseKind::other;
}

uint32_t SetupCreateCluster(SetupContext& ctx, std::string& out) {
  // Nonzero existingCluster means adding a member to an existing cluster; zero means creating a
  // new one.
  const bool joining = ctx.existingCluster != 0;
  const int kit = ctx.kitType[0] - '0';
  const std::string dir = WithSlash(ctx.installDir);
  Failure f;
  Handles h;
  // Records which databases this call created, so a failure deletes only those and never a
  // pre-existing one.
  struct Created {
    bool admin = false, log = false, vault = false;
  } created;
  std::string server = ctx.adminServer;

  // Handles are released before any deletion. Deletion runs in reverse creation order, and the
  // message is appended last.
  auto fail = [&](uint32_t id, std::string arg, uint32_t plexa) {
    f.id = id;
    f.arg = std::move(arg);
    f.plexa = plexa;
    h.Release();
    if (created.vault) (void)GVDatabaseDelete(server.c_str(), ctx.vaultDatabase);
    if (created.log) (void)GVDatabaseDelete(server.c_str(), ctx.logDatabase);
    if (created.admin) (void)GVDatabaseDelete(server.c_str(), ctx.adminDatabase);
    return FailExit(ctx, f, out);
  };

  if (!joining) {
    // Both templates are checked before anything is created, so a missing one fails with nothing
    // to undo.
    for (uint32_t templ : {TWMSG_SETUP_ADMIN_TEMPLATE, TWMSG_SETUP_LOG_TEMPLATE}) {
      std::string name = Message(templ);
      (void)SetField(ctx.templatePath, name);
      FILE* file = TWFileOpen((dir + name).c_str(), TWFILE_READ);
      if (file == nullptr) return fail(TWFAIL_SETUP_NO_TEMPLATE, name, 0);
      TWFileClose(file);
    }
  }

  uint32_t st = GVDatabaseOpen(server.c_str(), ctx.adminDatabase, 0, &h.admin);
  if (st == 0) {
    // A new cluster must not find an existing Administrator; a joining member must find one.
    if (!joining) return fail(TWFAIL_SETUP_ADMIN_EXISTS, ctx.adminDatabase, 0);
  } else if (st == GVERR_NO_DATABASE || (st == GVERR_NO_SERVER && server.empty())) {
    // A failed open leaves the handle cleared so it is not closed later.
    h.admin = 0;
    if (joining) return fail(TWFAIL_SETUP_NO_ADMIN, ctx.adminDatabase, st);
  } else {
    h.admin = 0;
    return fail(TWFAIL_SETUP_OPEN_ADMIN, ctx.adminDatabase, st);
  }

  if (!joining) {
    struct Made {
      uint32_t templ, title, failure;
      const char* file;
      bool* mark;
    };
    // The Administrator comes first, then Log, then the Vault when requested. Its mark pointer
    // tells the loop which entry is the Administrator.
    std::vector<Made> dbs = {{TWMSG_SETUP_ADMIN_TEMPLATE, TWMSG_SETUP_ADMIN_TITLE,
                              TWFAIL_SETUP_CREATE_ADMIN, ctx.adminDatabase, &created.admin},
                             {TWMSG_SETUP_LOG_TEMPLATE, TWMSG_SETUP_LOG_TITLE,
                              TWFAIL_SETUP_CREATE_LOG, ctx.logDatabase, &created.log}};
    if (ctx.createVault)
      dbs.push_back({TWMSG_SETUP_VAULT_TEMPLATE, TWMSG_SETUP_VAULT_TITLE, TWFAIL_SETUP_CREATE_VAULT,
                     ctx.vaultDatabase, &created.vault});
    // One entry with access GVACCESS_NONE is applied through GVACLUpdate to both the Administrator
    // and the Log database.
    GVACLEntry entry{};
    entry.access = GVACCESS_NONE;
    for (const Made& m : dbs) {
      std::string templ = dir + Message(m.templ);
      // A template path too long for ctx.templatePath fails this database's step with
      // GVERR_TOO_BIG.
      if (!SetField(ctx.templatePath, templ)) return fail(m.failure, m.file, GVERR_TOO_BIG);
      std::string title = Message(m.title);
      (void)SetField(ctx.workText, title);
      st = GVDatabaseCreate(server.c_str(), m.file, title.c_str(), 0, nullptr, ctx.templatePath,
                            GVCREATE_DOCUMENTS, 1);
      if (st != 0) return fail(m.failure, m.file, st);
      *m.mark = true;
      if (m.mark != &created.admin) continue;
      // The Administrator is opened and its default access set before the others are made.
      if ((st = GVDatabaseOpen(server.c_str(), ctx.adminDatabase, 0, &h.admin)) != 0) {
        h.admin = 0;
        return fail(TWFAIL_SETUP_OPEN_ADMIN, ctx.adminDatabase, st);
      }
      if ((st = GVACLUpdate(h.admin, nullptr, &entry, GVACL_UPDATE)) != 0)
        return fail(TWFAIL_SETUP_ADMIN_ACCESS, ctx.adminDatabase, st);
    }
    // The Log database is opened only to set its access and is closed even when the update fails.
    GVDB log = 0;
    if ((st = GVDatabaseOpen(server.c_str(), ctx.logDatabase, 0, &log)) != 0)
      return fail(TWFAIL_SETUP_OPEN_LOG, ctx.logDatabase, st);
    st = GVACLUpdate(log, nullptr, &entry, GVACL_UPDATE);
    const uint32_t closed = GVDatabaseClose(log, 0);
    // The update's status wins. The close status is reported only when the update succeeded.
    if (st == 0) st = closed;
    if (st != 0) return fail(TWFAIL_SETUP_LOG_ACCESS, ctx.logDatabase, st);

    // The Administrator document is created in the new database and records the Log server, the
    // Log database and, when one was made, the Vault.
    GVNOTEID form = GVFormLocateByName(h.admin, kAdminForm);
    if (form == 0) return fail(TWFAIL_SETUP_NO_ADMIN_FORM, "", 0);
    if ((st = GVDocumentCreate(h.admin, form, &h.adminDoc)) != 0) {
      h.adminDoc = 0;
      return fail(TWFAIL_SETUP_ADMIN_DOCUMENT, "", st);
    }
    if ((st = PutText(h.adminDoc, "LogServer", ctx.adminServer)) != 0 ||
        (st = PutText(h.adminDoc, "LogDatabase", ctx.logDatabase)) != 0 ||
        (ctx.createVault && (st = PutText(h.adminDoc, "AgentDatabase", ctx.vaultDatabase)) != 0))
      return fail(TWFAIL_SETUP_ADMIN_DOCUMENT, "", st);
  }

  // The index serves the member search below. An open failure is reported as the member-form
  // failure.
  if ((st = GVIndexOpen(h.admin, &h.index)) != 0) {
    h.index = 0;
    return fail(TWFAIL_SETUP_NO_SERVER_FORM, "", st);
  }
  // Kit 1 uses the client form; every other kit uses the server form.
  GVNOTEID memberForm =
      GVFormLocateByName(h.admin, kit == 1 ? "Configuration\\Client" : "Configuration\\Server");
  if (memberForm == 0) return fail(TWFAIL_SETUP_NO_SERVER_FORM, "", 0);

  // A joining member reuses an existing document of its name only when that document's Enabled is
  // 0, and sets it back to 1.
  if (joining) {
    // The search is built without a fixed field: the record keeps a copy only when it fits.
    std::string search = NameSearch("Name", ctx.memberName);
    (void)SetField(ctx.queryText, search);
    GVNOTEID id = 0;
    bool found = false;
    if ((st = FirstDocument(h.index, &search, memberForm, &id, &found)) != 0)
      return fail(TWFAIL_SETUP_MEMBER_EXISTS, ctx.memberName, st);
    if (found) {
      double enabled = 1;
      uint32_t kind = GVTYPE_NUMBER;
      if ((st = GVDocumentOpen(h.admin, id, 0, &h.memberDoc)) != 0) {
        h.memberDoc = 0;
        return fail(TWFAIL_SETUP_MEMBER_EXISTS, ctx.memberName, st);
      }
      st = GVItemFetch(h.memberDoc, "Enabled", &kind, 0, sizeof enabled, &enabled);
      // Enabled starts at 1, so a failed fetch or a nonzero stored value both count as an existing
      // active member.
      if (st != 0 || enabled != 0) return fail(TWFAIL_SETUP_MEMBER_EXISTS, ctx.memberName, st);
      if ((st = PutNumber(h.memberDoc, "Enabled", 1.0)) != 0)
        return fail(TWFAIL_SETUP_MEMBER_DOCUMENT, "", st);
    }
  }
  // No document was reused, so a new one is created with the member's name.
  if (h.memberDoc == 0) {
    if ((st = GVDocumentCreate(h.admin, memberForm, &h.memberDoc)) != 0) {
      h.memberDoc = 0;
      return fail(TWFAIL_SETUP_MEMBER_DOCUMENT, "", st);
    }
    if ((st = PutText(h.memberDoc, "Name", ctx.memberName)) != 0)
      return fail(TWFAIL_SETUP_MEMBER_DOCUMENT, "", st);
  }
  // The text modes are stored as numbers, "2" becoming 2.0. SNMP is written only for kit 2.
  if ((st = PutNumber(h.memberDoc, "Translate", std::atof(ctx.translateMode))) != 0 ||
      (kit == 2 && (st = PutNumber(h.memberDoc, "SNMP", std::atof(ctx.snmpMode))) != 0))
    return fail(TWFAIL_SETUP_MEMBER_DOCUMENT, "", st);

  // Every key in one replacement: a failure leaves the file as it was, never half-written.
  std::vector<const char*> keys = {"Version",     "KitType",       "Tarnway",
                                   "AdminServer", "AdminDatabase", "Directory"};
  // The values follow keys position by position, and SNMP is appended to both only for a server
  // kit.
  std::vector<const char*> values = {
      "23", ctx.kitType, ctx.memberName, ctx.adminServer, ctx.adminDatabase, ctx.installDir};
  if (kit == 2) {
    keys.push_back("SNMP");
    values.push_back(ctx.snmpMode);
  }
  // The INI file is written before the documents are stored. Its failure discards them and deletes
  // the databases this call created.
  if (TWINISetStrings("Configuration", keys.data(), values.data(), keys.size(),
                      (dir + kIniName).c_str()) != 0)
    return fail(TWFAIL_SETUP_WRITE_INI, kIniName, 0);

  // The Administrator document is stored before the member document. Each handle is zeroed before
  // its status is checked, so Release cannot close it again.
  for (GVDOC* doc : {&h.adminDoc, &h.memberDoc}) {
    if (*doc == 0) continue;
    st = GVDocumentClose(*doc, GVCLOSE_STORE);
    *doc = 0;
    if (st != 0)
      return fail(doc == &h.adminDoc ? TWFAIL_SETUP_ADMIN_DOCUMENT : TWFAIL_SETUP_MEMBER_DOCUMENT,
                  "", st);
  }
  // Every store succeeded; the index and database close status is the last thing that can fail.
  if ((st = h.Close()) != 0) return fail(TWFAIL_SETUP_MEMBER_DOCUMENT, "", st);
  return 0;
}

uint32_t SetupInstallDocDatabase(SetupContext& ctx, std::string& out) {
  // Runs only when the documentation database was requested. Most failures are appended to out
  // while still returning 0.
  if (ctx.installDocDatabase != 1) return 0;
  Handles h;
  uint32_t st = GVDatabaseOpen(ctx.adminServer, ctx.adminDatabase, 0, &h.admin);
  if (st != 0) {
    h.admin = 0;
    SetupAppendError(ctx, TWFAIL_SETUP_OPEN_ADMIN, ctx.adminDatabase, out);
    return 0;
  }
  std::string search = NameSearch("Name", "Administrator");
  (void)SetField(ctx.queryText, search);
  GVNOTEID form = GVFormLocateByName(h.admin, kAdminForm);
  // Exactly one Administrator-form document named "Administrator" must match; zero or several make
  // it unusable.
  bool usable = form != 0 && GVIndexOpen(h.admin, &h.index) == 0 &&
                GVIndexSearch(h.index, search.c_str(), form, 0) == 0 &&
                GVIndexGetCount(h.index) == 1;
  GVNOTEID id = 0;
  usable = usable && GVIndexNavigate(h.index, GVNAV_NEXT, GVNAVF_DOCUMENTS, &id, nullptr) == 0 &&
           GVDocumentOpen(h.admin, id, 0, &h.adminDoc) == 0;
  if (!usable) h.adminDoc = 0;
  // The item must be absent or empty. A documentation database already recorded is reported with
  // the no-Administrator message.
  usable = usable && FetchText(h.adminDoc, "HelpDatabase", ctx.workText, true) == 0 &&
           ctx.workText[0] == '\0';
  if (!usable) {
    SetupAppendError(ctx, TWFAIL_SETUP_NO_ADMIN, ctx.adminDatabase, out);
    return 0;
  }
  // The name is put into the open document now, but the document is stored only after the copy
  // succeeds.
  if ((st = PutText(h.adminDoc, "HelpDatabase", ctx.docDatabase)) != 0) {
    out += Message(TWMSG_SETUP_RECORD_DOC) + "\n";
    SetupAppendPlexaError(st, ctx, out);
    return 0;
  }
  std::string destination = ctx.docDatabase;
  // A bare name on a local server is placed under the platform's Directory setting when that
  // setting can be read.
  if (destination.find('/') == std::string::npos && ctx.adminServer[0] == '\0') {
    char local[GV_PATH_SIZE] = "";
    if (GVGetEnvironmentString("Directory", 0, local) == 0)
      destination = WithSlash(local) + destination;
  }
  std::string source = WithSlash(ctx.installDir) + Message(TWMSG_SETUP_DOC_DATABASE);
  (void)SetField(ctx.templatePath, source);
  st = GVDatabaseCopy(nullptr, source.c_str(), ctx.adminServer, destination.c_str(), nullptr,
                      GVCOPY_WHOLE | GVCOPY_NEW_IDENTITY, 0x7fff, 0);
  if (st != 0) {
    // Nothing was copied: the document keeps no name of a database that does not exist.
    SetupAppendError(ctx, TWFAIL_SETUP_DOC_DATABASE, ctx.docDatabase, out);
    SetupAppendPlexaError(st, ctx, out);
    return TWFAIL_SETUP_DOC_DATABASE;
  }
  // The document is stored only here, so the recorded name appears only after a successful copy.
  st = GVDocumentClose(h.adminDoc, GVCLOSE_STORE);
  h.adminDoc = 0;
  if (st == 0) st = h.Close();
  if (st != 0) {
    SetupAppendMessage(ctx, TWMSG_SETUP_RECORD_DOC, nullptr, true, out);
    SetupAppendPlexaError(st, ctx, out);
  }
  return 0;
}

uint32_t SetupRemove(SetupContext& ctx, std::string& out) {
  // The installation's own file, by absolute path: never one that the platform found
  // elsewhere on the PATH.
  const std::string ini = WithSlash(ctx.installDir) + kIniName;
  {
    struct Key {
      const char* key;
      char* field;
      size_t size;
      bool required;
    } keys[] = {{"Tarnway", ctx.memberName, sizeof ctx.memberName, true},
                {"AdminServer", ctx.adminServer, sizeof ctx.adminServer, false},
                {"AdminDatabase", ctx.adminDatabase, sizeof ctx.adminDatabase, true},
                {"KitType", ctx.kitType, sizeof ctx.kitType, true}};
    // Each key is read into a 4096-byte buffer and copied only if it fits its field with the
    // terminator.
    std::string value(4096, '\0');
    for (const Key& k : keys) {
      uint32_t st = TWINIGetString("Configuration", k.key, value.data(), value.size(), ini.c_str());
      size_t n = std::strlen(value.c_str());
      if (st == 0 && n < k.size) {
        std::memcpy(k.field, value.c_str(), n + 1);
      } else if (k.required || st == TWFAIL_INI_ACCESS || st == 0) {
        SetupAppendError(ctx, TWFAIL_SETUP_INVALID_INI, kIniName, out);
        return TWFAIL_SETUP;
      }
    }
  }
  Handles h;
  Failure f;
  auto fail = [&](uint32_t id, std::string arg, uint32_t plexa) {
    f.id = id;
    f.arg = std::move(arg);
    f.plexa = plexa;
    h.Release();
    return FailExit(ctx, f, out);
  };
  uint32_t st = GVDatabaseOpen(ctx.adminServer, ctx.adminDatabase, 0, &h.admin);
  if (st != 0) {
    h.admin = 0;
    return fail(TWFAIL_SETUP_OPEN_ADMIN, ctx.adminDatabase, st);
  }
  if ((st = GVIndexOpen(h.admin, &h.index)) != 0) {
    h.index = 0;
    return fail(TWFAIL_SETUP_OPEN_ADMIN, ctx.adminDatabase, st);
  }
  // With an unknown kit the client form is searched.
  GVNOTEID memberForm = GVFormLocateByName(h.admin, MemberForm(ctx, false));
  if (memberForm == 0) return fail(TWFAIL_SETUP_NO_SERVER_FORM, "", 0);
  std::string search = NameSearch("Name", ctx.memberName);
  (void)SetField(ctx.queryText, search);
  GVNOTEID memberId = 0;
  bool found = false;
  st = FirstDocument(h.index, &search, memberForm, &memberId, &found);
  if (st != 0 || !found) return fail(TWFAIL_SETUP_NO_MEMBER, ctx.memberName, st);
  GVNOTEID adminForm = GVFormLocateByName(h.admin, kAdminForm);
  if (adminForm == 0) return fail(TWFAIL_SETUP_NO_ADMIN_FORM, "", 0);

  // A joining member is only disabled: its document gets Enabled 0, the databases stay, and only
  // the INI file is deleted.
  if (ctx.existingCluster != 0) {
    if ((st = GVDocumentOpen(h.admin, memberId, 0, &h.memberDoc)) != 0) {
      h.memberDoc = 0;
      return fail(TWFAIL_SETUP_DISABLE_MEMBER, ctx.memberName, st);
    }
    if ((st = PutNumber(h.memberDoc, "Enabled", 0.0)) != 0)
      return fail(TWFAIL_SETUP_DISABLE_MEMBER, ctx.memberName, st);
    st = GVDocumentClose(h.memberDoc, GVCLOSE_STORE);
    h.memberDoc = 0;
    if (st != 0) return fail(TWFAIL_SETUP_DISABLE_MEMBER, ctx.memberName, st);
    if ((st = h.Close()) != 0) return fail(TWFAIL_SETUP_DISABLE_MEMBER, ctx.memberName, st);
    (void)TWINIDelete(ini.c_str());
    return 0;
  }

  // A standalone removal reads the Log server and database names from the first Administrator
  // document before deleting anything.
  GVNOTEID adminId = 0;
  if ((st = FirstDocument(h.index, nullptr, adminForm, &adminId, &found)) != 0 || !found)
    return fail(TWFAIL_SETUP_NO_ADMIN_DOCUMENT, "", st);
  if ((st = GVDocumentOpen(h.admin, adminId, GVOPEN_READONLY, &h.adminDoc)) != 0) {
    h.adminDoc = 0;
    return fail(TWFAIL_SETUP_NO_ADMIN_DOCUMENT, "", st);
  }
  if ((st = FetchText(h.adminDoc, "LogServer", ctx.workText, false)) != 0 ||
      (st = FetchText(h.adminDoc, "LogDatabase", ctx.logDatabase, false)) != 0)
    return fail(TWFAIL_SETUP_NO_LOG, ctx.logDatabase, st);
  if ((st = FetchText(h.adminDoc, "AgentDatabase", ctx.vaultDatabase, true)) != 0)
    return fail(TWFAIL_SETUP_NO_VAULT, ctx.vaultDatabase, st);
  if ((st = FetchText(h.adminDoc, "HelpDatabase", ctx.docDatabase, true)) != 0)
    return fail(TWFAIL_SETUP_NO_DOC, ctx.docDatabase, st);
  // Copied now because SetupAppendMessage below overwrites ctx.workText.
  const std::string logServer = ctx.workText;
  // The Administrator database can be deleted only after its handles are closed.
  if ((st = h.Close()) != 0 || (st = GVDatabaseDelete(ctx.adminServer, ctx.adminDatabase)) != 0)
    return fail(TWFAIL_SETUP_REMOVE_ADMIN, ctx.adminDatabase, st);

  uint32_t result = 0;
  struct Gone {
    const char* file;
    uint32_t message;
  } rest[] = {{ctx.logDatabase, TWMSG_SETUP_REMOVE_LOG},
              {ctx.vaultDatabase, TWMSG_SETUP_REMOVE_VAULT},
              {ctx.docDatabase, TWMSG_SETUP_REMOVE_DOC}};
  // A failed deletion is reported with manual-removal advice and the loop continues. The result
  // then becomes a partial removal instead of a failure exit.
  for (const Gone& g : rest) {
    // The Log database is always named; the Vault and the documentation only when recorded.
    if (g.file[0] == '\0' && g.file != ctx.logDatabase) continue;
    if (GVDatabaseDelete(logServer.c_str(), g.file) != 0) {
      SetupAppendMessage(ctx, g.message, g.file, true, out);
      SetupAppendMessage(ctx, TWMSG_SETUP_REMOVE_MANUALLY, nullptr, true, out);
      result = TWFAIL_SETUP_REMOVE_PARTIAL;
    }
  }
  (void)SetField(ctx.workText, logServer);
  (void)TWINIDelete(ini.c_str());
  return result;
}

}  // namespace tw::install
