// The wizard's roads, page checks and installation detection (see page_flow.h).
#include "page_flow.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "catalogue.h"
#include "env.h"
#include "install_util.h"
#include "platform.h"

namespace tw::install::gui {
namespace {

// The twmain.ini section that ReadIni reads every key from.
constexpr char kSection[] = "Configuration";

// One answer copied into the record: refused with a message when it does not fit.
struct Field {
  // The first byte of the record's fixed-size character field.
  char* data;
  // The field's full capacity including its NUL, so a value may hold at most size - 1 characters.
  size_t size;
  // The answer's name as the user sees it; used only in the too-long complaint.
  const char* what;
};
template <size_t N>
Field F(char (&field)[N], const char* what) {
  // N is deduced from the array itself, so the capacity always matches the real field (a char[256]
  // gives size 256).
  return {field, N, what};
}

bool Put(const Field& f, const std::string& value, std::string* complaint) {
  // The value needs room for its NUL, so a 256-byte field refuses 256 characters and the complaint
  // says "at most 255". An embedded NUL is refused too, since the copied field would end early. On
  // refusal the field keeps its old contents.
  if (value.size() >= f.size || value.find('\0') != std::string::npos) {
    *complaint = std::string("The ") + f.what + " is too long\n(at most " +
                 std::to_string(f.size - 1) + " characters).";
    return false;
  }
  // The + 1 copies the terminating NUL along with the text.
  std::memcpy(f.data, value.c_str(), value.size() + 1);
  return true;
}

// A value of twmain.ini's Configuration section, whole: the status of the read, and false
// in fits when the value would not fit size bytes with its NUL.
struct IniValue {
  uint32_t status;
  std::string text;
  // A failed read never fits, whatever its length; a read that fits is strictly shorter than size,
  // leaving room for the NUL.
  bool Fits(size_t size) const { return status == 0 && text.size() < size; }
};
IniValue ReadIni(const std::string& ini, const char* key) {
  // Longer than any field: a value cut by the read is told apart from one that fits.
  std::string buffer(4096, '\0');
  // On a non-zero status the text stays empty; callers check status before using it.
  IniValue v{TWINIGetString(kSection, key, buffer.data(), buffer.size(), ini.c_str()), {}};
  // Taking c_str() stops at the first NUL the read left, not at the 4096-byte buffer end.
  if (v.status == 0) v.text = buffer.c_str();
  // A value of 4095 characters filled the buffer and may have been cut, so a '?' makes it 4096
  // long and Fits refuses it for any size up to 4096.
  if (v.text.size() + 1 >= buffer.size()) v.text.append(1, '?');  // never fits a field
  return v;
}

}  // namespace

// Returns false so a page check can end with "return Fail(...)", leaving the page unchanged after
// the error box.
bool WizardFlow::Fail(const std::string& text) {
  view_.ErrorBox(text);
  return false;
}

// ---------------------------------------------------------------- events --------------

bool WizardFlow::KeyTyped(int key) {
  // Typing counts toward the credits word only while the welcome page is shown.
  if (state_.currentPage != kPageWelcome) return false;
  // sizeof counts the word's NUL, so last is the index of its final letter: a 7-letter word gives
  // sizeof 8 and last 6.
  const int last = static_cast<int>(sizeof kCreditsWord) - 2;
  // With every letter before the last matched, the next key either completes the word or not;
  // either way matching starts over.
  if (state_.keyMatch == last) {
    if (key == kCreditsWord[last]) view_.OpenCredits();
    state_.keyMatch = 0;
  } else if (key == kCreditsWord[state_.keyMatch]) {
    ++state_.keyMatch;
  } else {
    // The mismatching key does not start a new match, even when it is the first letter.
    state_.keyMatch = 0;
  }
  // The key is never consumed, so normal handling of it goes on.
  return false;
}

bool WizardFlow::Select(long id) {
  int& page = state_.currentPage;
  // A choice acts only from its own page while that page is shown: a hidden control can
  // still be clicked by a message sent to it.
  static const struct {
    long id;
    int page;
  } kChoicePages[] = {{kIdNewCluster, kPageInstallChoice},  {kIdAddServer, kPageInstallChoice},
                      {kIdAddClient, kPageInstallChoice},   {kIdRemoveCluster, kPageRemoveChoice},
                      {kIdRemoveMember, kPageRemoveChoice}, {kIdMigrateChoice, kPageRemoveChoice},
                      {kIdCreateVault, kPageCluster},       {kIdInstallDocs, kPageCluster},
                      {kIdMigrate, kPageMigration}};
  // Ids not in the table, such as Previous, Next and Quit, pass through on any page.
  for (const auto& c : kChoicePages)
    if (c.id == id && c.page != page) return false;
  // A new choice on a choice page takes back any consent to a removal given before it.
  auto choose = [&](int32_t kind) {
    ctx_.wizardKind = kind;
    ctx_.deleteFiles = 0;
  };
  switch (id) {
    case kIdPrevious:
      Previous();
      break;
    case kIdNext:
      // Next returns true only when Go started a run; otherwise the current page is shown again
      // below.
      if (Next()) return true;  // a run has started
      break;
    case kIdQuit:
      view_.Quit();
      // Quitting returns without showing a page.
      return true;
    case kIdNewCluster:
    case kIdAddServer:
      choose(kKindServer);
      PrepareFieldPage(id);
      page = kPageCluster;
      break;
    case kIdAddClient:
      // The client road first shows the terms with Next relabelled; Next on that page restores the
      // label.
      view_.SetText(kIdNext, kAcceptText);
      page = kPageClientTerms;
      break;
    case kIdRemoveCluster:
    case kIdRemoveMember:
      choose(kKindRemove);
      // Removing just this member keeps the cluster (1); removing the cluster sets 0.
      ctx_.existingCluster = id == kIdRemoveMember ? 1 : 0;
      BuildRemoveWarning();
      page = kPageRemoveWarning;
      break;
    case kIdMigrateChoice:
      choose(kKindRelease1);
      page = kPageMigration;
      break;
    case kIdCreateVault:
    case kIdInstallDocs:
    // A check box enables or disables the controls that belong to it, from its current checked
    // state.
    case kIdMigrate: {
      static const struct {
        long check;
        long controls[5];
      } kGroups[] = {{kIdCreateVault, {kIdVaultDatabaseLabel, kIdVaultDatabase}},
                     {kIdInstallDocs, {kIdDocDatabaseLabel, kIdDocDatabase}},
                     {kIdMigrate,
                      {kIdRelease1Title, kIdRelease1ServerLabel, kIdRelease1DatabaseLabel,
                       kIdRelease1Server, kIdRelease1Database}}};
      for (const auto& g : kGroups) {
        if (g.check != id) continue;
        bool on = view_.Checked(id);
        // Groups with fewer than five controls are padded with zeros, which the loop skips.
        for (long c : g.controls)
          if (c != 0) view_.Enable(c, on);
      }
      break;
    }
    default:
      // An unknown id is left to the caller and no page is redrawn.
      return false;
  }
  // Redraws even when the page did not change, for example after a failed check.
  view_.ShowPage(page);
  return true;
}

bool WizardFlow::Go(WizardRun run) {
  // The progress page is shown and pending events handled before the run starts.
  const int page = state_.currentPage = kPageProgress;
  view_.ShowPage(page);
  view_.FlushEvents();
  view_.StartRun(run);
  return true;
}

// Each check that fails leaves the page as it was; its Fail already showed the reason.
bool WizardFlow::Next() {
  int& page = state_.currentPage;
  switch (page) {
    case kPageWelcome:
      // CheckBetaInstallation runs after this choice because it may replace it with the
      // beta-upgrade page.
      page = state_.installationFound ? kPageRemoveChoice : kPageInstallChoice;
      CheckBetaInstallation(WithSlash(ctx_.installDir) + kIniName);
      break;
    case kPageCluster:
      if (!ValidateClusterPage()) break;
      // A client skips migration and SNMP; a new cluster goes to migration; joining an existing
      // cluster goes to SNMP.
      page = state_.kit == kKitClient ? kPageTranslation
                                      : (ctx_.existingCluster == 0 ? kPageMigration : kPageSnmp);
      break;
    case kPageMigration:
      if (!ValidateMigrationPage()) break;
      // On the release 1 road, unchecking the migration sends the user back to the remove choice
      // instead of on to the summary.
      if (ctx_.wizardKind == kKindRelease1)
        page = ctx_.migrateRelease1 == 0 ? kPageRemoveChoice : kPageSummary;
      else
        page = kPageSnmp;
      break;
    case kPageSnmp:
      if (ValidateSnmpPage()) page = kPageTranslation;
      break;
    case kPageTranslation:
      if (ValidateTranslationPage()) page = kPageDirectory;
      break;
    case kPageDirectory:
      if (!ValidateDirectoryPage()) break;
      BuildSummary();
      page = kPageSummary;
      break;
    case kPageSummary:
      return Go(ctx_.wizardKind == kKindRelease1 ? WizardRun::migrate : WizardRun::install);
    case kPageRemoveWarning:
      // The removal acts on what this page showed and nothing else.
      ctx_.deleteFiles = view_.Selected(kIdProgramFilesGroup) == kIdDeleteFiles ? 1 : 0;
      BuildRemoveConfirmation();
      page = kPageRemoveConfirm;
      break;
    case kPageRemoveConfirm:
      // A confirmation reached under any other kind does not start a removal.
      if (ctx_.wizardKind != kKindRemove) break;
      return Go(WizardRun::remove);
    case kPageClientTerms:
      view_.SetText(kIdNext, kNextText);
      ctx_.wizardKind = kKindClient;
      PrepareFieldPage(kIdAddClient);
      page = kPageCluster;
      break;
    case kPageBetaUpgrade:
      // The upgrade starts only when detection set the beta-upgrade kind.
      if (ctx_.wizardKind != kKindBetaUpgrade) break;
      return Go(WizardRun::upgrade);
    default:
      break;
  }
  return false;
}

// The special cases mirror the roads that Next skips pages on; any other page steps back one, so
// the page numbers must follow the wizard's order.
void WizardFlow::Previous() {
  int& page = state_.currentPage;
  if (page == kPageMigration && ctx_.wizardKind == kKindRelease1)
    page = kPageRemoveChoice;
  else if (page == kPageTranslation && state_.kit == kKitClient)
    page = kPageCluster;
  else if (page == kPageSnmp && ctx_.existingCluster != 0)
    page = kPageCluster;
  else if (page == kPageProgress && ctx_.wizardKind == kKindBetaUpgrade)
    page = kPageBetaUpgrade;
  else if (page == kPageProgress && state_.installationFound)
    page = kPageRemoveChoice;
  else if (page == kPageSummary && ctx_.wizardKind == kKindRelease1)
    page = kPageMigration;
  else if (page == kPageClientTerms) {
    view_.SetText(kIdNext, kNextText);
    page = kPageInstallChoice;
  } else if (page > kPageWelcome)
    --page;
  // Going back from the confirmation takes the consent back with it.
  if (page <= kPageRemoveWarning) ctx_.deleteFiles = 0;
}

// ---------------------------------------------------------------- page checks ---------

void WizardFlow::PrepareFieldPage(long choice) {
  // Only a new cluster gets a log database and the optional vault and documentation databases,
  // checked and filled with default names.
  const bool cluster = choice == kIdNewCluster;
  view_.Enable(kIdLogDatabaseLabel, cluster);
  view_.Enable(kIdLogDatabase, cluster);
  view_.SetText(kIdLogDatabase, cluster ? "QTWLOG.ODB" : "");
  static const struct {
    long check, label, editor;
    const char* name;
  } kOptional[] = {{kIdCreateVault, kIdVaultDatabaseLabel, kIdVaultDatabase, "QTWVLT.ODB"},
                   {kIdInstallDocs, kIdDocDatabaseLabel, kIdDocDatabase, "QTW20DOC.ODB"}};
  for (const auto& o : kOptional) {
    view_.SetChecked(o.check, cluster);
    for (long c : {o.check, o.label, o.editor}) view_.Enable(c, cluster);
    view_.SetText(o.editor, cluster ? o.name : "");
  }
  ctx_.existingCluster = cluster ? 0 : 1;
  // Only a new cluster's road passes the migration page: no other road keeps its answer.
  if (!cluster) ctx_.migrateRelease1 = 0;
  state_.kit = choice == kIdAddClient ? kKitClient : kKitServer;
  state_.kitWord = choice == kIdAddClient ? "Client" : "Server";
  view_.SetText(kIdMemberNameLabel, "Tarnway " + state_.kitWord + " Name:");
}

bool WizardFlow::ValidateClusterPage() {
  std::string complaint;
  // memberWhat must stay alive while answers exists, since its Field keeps a pointer into it.
  const std::string kitWord = state_.kitWord;
  const std::string memberWhat = "Tarnway " + kitWord + " Name";
  struct Answer {
    Field field;
    long editor;
    bool wanted;
  } answers[] = {
      {F(ctx_.memberName, memberWhat.c_str()), kIdMemberName, true},
      {F(ctx_.adminServer, "Ordex Server Name"), kIdAdminServer, true},
      {F(ctx_.adminDatabase, "Administrator Database Filename"), kIdAdminDatabase, true},
      {F(ctx_.logDatabase, "Log Database Filename"), kIdLogDatabase, true},
      {F(ctx_.vaultDatabase, "Vault Database Filename"), kIdVaultDatabase,
       view_.Checked(kIdCreateVault)},
      {F(ctx_.docDatabase, "Documentation Database Filename"), kIdDocDatabase,
       view_.Checked(kIdInstallDocs)},
  };
  // Rows 4 and 5 are the vault and documentation answers; their wanted flags come from the check
  // boxes.
  ctx_.createVault = answers[4].wanted ? 1 : 0;
  ctx_.installDocDatabase = answers[5].wanted ? 1 : 0;
  // Unwanted fields are not written, and copying stops at the first answer that is too long.
  for (const Answer& a : answers)
    if (a.wanted && !Put(a.field, view_.Text(a.editor), &complaint)) return Fail(complaint);

  if (ctx_.memberName[0] == '\0') return Fail("You must supply a name\nfor the Tarnway " + kitWord);
  if (ctx_.adminDatabase[0] == '\0')
    return Fail("You must supply the Administrator\nDatabase Filename.");
  // The log database is required only for a new cluster (existingCluster 0).
  if (ctx_.existingCluster == 0 && ctx_.logDatabase[0] == '\0')
    return Fail("You must supply the Log\nDatabase Filename.");
  if (ctx_.installDocDatabase && ctx_.docDatabase[0] == '\0')
    return Fail("You must supply the Documentation\nDatabase Filename.");
  if (ctx_.createVault && ctx_.vaultDatabase[0] == '\0')
    return Fail("You must supply the Script\nVault Database Filename.");
  return true;
}

bool WizardFlow::ValidateMigrationPage() {
  ctx_.migrateRelease1 = view_.Checked(kIdMigrate) ? 1 : 0;
  if (ctx_.migrateRelease1 == 0) return true;
  std::string complaint;
  if (!Put(F(ctx_.release1Server, "Release 1 Ordex Server Name"), view_.Text(kIdRelease1Server),
           &complaint) ||
      !Put(F(ctx_.release1Database, "Release 1 Administrator Database Filename"),
           view_.Text(kIdRelease1Database), &complaint))
    return Fail(complaint);
  if (ctx_.release1Database[0] == '\0')
    return Fail("You must supply the\nAdministrator Database Filename.");
  // Only the release 1 road reads the installed Administrator below; the new-cluster road is done.
  if (ctx_.wizardKind != kKindRelease1) return true;
  // The migration goes into the Administrator this installation names.
  const std::string ini = WithSlash(ctx_.installDir) + kIniName;
  IniValue server = ReadIni(ini, "AdminServer");
  IniValue database = ReadIni(ini, "AdminDatabase");
  // A missing AdminServer key is accepted and leaves the field empty; any other failure or an
  // oversize value is refused.
  bool serverOk = server.Fits(sizeof ctx_.adminServer) || (server.status == TWFAIL_INI_MISSING_KEY);
  if (!serverOk || !database.Fits(sizeof ctx_.adminDatabase)) return Fail(InvalidIniText());
  (void)SetField(ctx_.adminServer, server.text);
  (void)SetField(ctx_.adminDatabase, database.text);
  view_.SetText(kIdSummaryText, MigrationText(ctx_));
  return true;
}

bool WizardFlow::TakeDigit(long group, long first, char (&field)[256], const char* complaint) {
  const long choice = view_.Selected(group);
  // The three radio ids must be consecutive from first; anything else, including no selection, is
  // refused.
  if (choice < first || choice > first + 2) return Fail(complaint);
  // The digit is the choice's position: first + 1 gives "1".
  const char digit[2] = {static_cast<char>('0' + choice - first), '\0'};
  (void)SetField(field, digit);
  return true;
}

bool WizardFlow::ValidateSnmpPage() {
  return TakeDigit(kIdSnmpGroup, kIdSnmpNone, ctx_.snmpMode,
                   "You must select a SNMP Support Setting.");
}

bool WizardFlow::ValidateTranslationPage() {
  return TakeDigit(kIdTranslateGroup, kIdTranslateOff, ctx_.translateMode,
                   "You must select a Text Translation Setting.");
}

bool WizardFlow::ValidateDirectoryPage() {
  std::string dir = view_.Text(kIdDirectory);
  if (dir.empty()) return Fail("You must supply the Tarnway Directory.");
  // Assumes WithSlash adds at most one slash: with a 256-byte field, a directory typed without a
  // trailing slash may have 254 characters, one more for the slash and one for the NUL.
  if (dir[0] != '/') return Fail("The Tarnway Directory must be a full path\nbeginning with '/'.");
  // Kept as typed (the summary shows it so); the run ends it with "/", which must fit the
  // field too.
  if (WithSlash(dir).size() >= sizeof ctx_.installDir)
    return Fail("The Tarnway Directory is too long\n(at most " +
                std::to_string(sizeof ctx_.installDir - 2) + " characters).");
  (void)SetField(ctx_.installDir, dir);
  return true;
}

// ---------------------------------------------------------------- detection -----------

bool WizardFlow::DetectInstallation(const std::string& ini) {
  IniValue kit = ReadIni(ini, "KitType");
  std::error_code ec;
  // An unreadable ini that does not exist (and whose existence was checked without error) means no
  // installation, not a fault.
  if (kit.status == TWFAIL_INI_ACCESS && !std::filesystem::exists(ini, ec) && !ec) {
    state_.installationFound = false;
    return true;
  }
  // Any other failed read ends the wizard and returns false.
  if (kit.status != 0) {
    view_.ErrorBox(InvalidIniText());
    view_.Quit();
    return false;
  }
  // Any kind but a client ('1') is a server.
  (void)SetField(ctx_.kitType, kit.text.substr(0, sizeof ctx_.kitType - 1));
  state_.installationFound = true;
  // An empty value has a NUL at index 0, which counts as a server.
  state_.kitWord = kit.text[0] == '1' ? "Client" : "Server";
  view_.SetMemberPicture(kit.text[0] == '1');
  view_.SetText(kIdRemoveMemberText, RemoveMemberChoiceText(state_.kitWord));
  return true;
}

void WizardFlow::CheckBetaInstallation(const std::string& ini) {
  // These controls are reset on every pass from the welcome page, even when no installation is
  // found.
  view_.MakeProgressReadOnly();
  view_.SetChecked(kIdSystemSettings, true);
  view_.SetChecked(kIdMigrate, false);
  for (long id = kIdRelease1Title; id <= kIdRelease1Database; ++id) view_.Enable(id, false);
  if (!state_.installationFound) return;
  IniValue version = ReadIni(ini, "Version");
  // A Version of "23" or later by TWCmpVerStr is not a beta; a missing or unreadable Version goes
  // on to the beta checks.
  if (version.status == 0 && TWCmpVerStr(version.text.c_str(), "23") >= 0) return;

  // Every value is checked before any reaches the record: an unusable file ends the task
  // with the record as it was.
  IniValue directory = ReadIni(ini, "Directory");
  IniValue kit = ReadIni(ini, "KitType");
  IniValue member = ReadIni(ini, "Tarnway");
  IniValue server = ReadIni(ini, "AdminServer");
  IniValue database = ReadIni(ini, "AdminDatabase");
  // Built even when the read failed; usable rejects it through directory.status.
  std::string dir = WithSlash(directory.text);
  // Every read is checked before any field is set, so an unusable file leaves the record
  // untouched.
  bool usable = directory.status == 0 && dir.size() < sizeof ctx_.installDir && kit.status == 0 &&
                member.Fits(sizeof ctx_.memberName) &&
                (server.Fits(sizeof ctx_.adminServer) || server.status == TWFAIL_INI_MISSING_KEY) &&
                database.Fits(sizeof ctx_.adminDatabase);
  if (!usable) {
    view_.ErrorBox(InvalidIniText());
    view_.Quit();
    return;
  }
  (void)SetField(ctx_.installDir, dir);
  (void)SetField(ctx_.kitType, kit.text.substr(0, sizeof ctx_.kitType - 1));
  (void)SetField(ctx_.memberName, member.text);
  (void)SetField(ctx_.adminServer, server.text);
  (void)SetField(ctx_.adminDatabase, database.text);
  // The upgrade copies and registers the kind of member that is installed.
  state_.kit = kit.text[0] == '1' ? kKitClient : kKitServer;
  state_.kitWord = state_.kit == kKitClient ? "Client" : "Server";
  // The beta upgrade always joins the existing cluster with the installed kind of member.
  ctx_.wizardKind = kKindBetaUpgrade;
  ctx_.existingCluster = 1;
  view_.SetText(kIdBetaText, BetaUpgradeText(ctx_.installDir));
  // Set last, replacing the page Next chose from the welcome page.
  state_.currentPage = kPageBetaUpgrade;
}

bool SetupDirIsReadOnly(const std::string& setupDir) {
  const std::string path = WithSlash(setupDir) + kIniName;
  Env* env = Env::Default();
  std::string contents;
  // A readable ini already in the kit directory counts as not read-only, with no probe file
  // written.
  if (env->ReadFile(path, &contents) == Env::Read::ok) return false;
  // An exclusive create also fails when the file exists but could not be read, which counts as
  // read-only.
  int fd = env->CreateExclusive(path);
  if (fd < 0) return true;
  bool closed = env->Close(fd);
  // The probe file must both close and be removed; either failure counts as read-only.
  return !env->Remove(path) || !closed;
}

std::string DefaultInstallDir(const std::string& setupDir) {
  // A read-only kit directory falls back to kFallbackInstallDir; otherwise the kit directory is
  // used, ending in "/".
  return SetupDirIsReadOnly(setupDir) ? kFallbackInstallDir : WithSlash(setupDir);
}

}  // namespace tw::install::gui
