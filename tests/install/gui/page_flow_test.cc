// The wizard's roads, page checks, detection and built texts, over a recording view and real
// databases on a private data root.
#include "page_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "env.h"
#include "install_test_util.h"

namespace installtest {
namespace {

using namespace tw::install::gui;

// The wizard's controls as a person left them; records what the flow does with them.
class FakeView : public WizardView {
 public:
  // Text reads through operator[], so asking for a control nothing set returns an empty string and
  // leaves an empty entry behind; whole-map comparisons, as in OnlyTheShownPagesChoicesAct,
  // therefore also notice a control that was merely read for the first time.
  std::string Text(long id) override { return text[id]; }
  void SetText(long id, const std::string& t) override { text[id] = t; }
  // Likewise inserts an entry and answers false for a box nothing ticked.
  bool Checked(long id) override { return checked[id]; }
  void SetChecked(long id, bool on) override { checked[id] = on; }
  void Enable(long id, bool on) override { enabled[id] = on; }
  // Answers -1 for a group with no entry, without inserting one; the page checks simulate a radio
  // group left with no choice by erasing its entry.
  long Selected(long group) override { return selected.count(group) ? selected[group] : -1; }
  void MakeProgressReadOnly() override { progressReadOnly = true; }
  void SetMemberPicture(bool client) override { clientPicture = client; }
  // Each box is kept in order, so tests can assert both that exactly one appeared and its exact
  // wording.
  void ErrorBox(const std::string& t) override { boxes.push_back(t); }
  void Quit() override { ++quits; }
  void OpenCredits() override { ++credits; }
  // Appends instead of overwriting, so the roads test reads the last page shown and the quit test
  // can prove that no page was shown.
  void ShowPage(int page) override { shown.push_back(page); }
  void FlushEvents() override {}
  // Runs are recorded, not performed; a completed road is expected to add exactly one entry here.
  void StartRun(WizardRun run) override { runs.push_back(run); }

  // All state is public and keyed by control id, so tests preset answers before a step and inspect
  // its effects afterwards.
  std::map<long, std::string> text;
  std::map<long, bool> checked, enabled;
  std::map<long, long> selected;
  bool progressReadOnly = false;
  bool clientPicture = false;
  std::vector<std::string> boxes;
  int quits = 0, credits = 0;
  std::vector<int> shown;
  std::vector<WizardRun> runs;
};

// Each test gets a fresh record, view and wizard state, with the base fixture's kit directory as
// both install and setup directory.
class WizardFlowTest : public InstallTest {
 protected:
  // The base setup runs first, then Reset, whose directories come from inst_ and base_.
  void SetUp() override {
    InstallTest::SetUp();
    Reset();
  }

  // A wizard that has just been made over the kit's directory.
  void Reset() {
    // Reset assigns fresh values into the existing ctx_, view_ and state_ rather than making new
    // objects, because flow_ is constructed once from these members and must keep working on the
    // ones the tests inspect.
    ctx_ = SetupContext{};
    view_ = FakeView{};
    state_ = WizardState{};
    // An ASSERT inside a void helper leaves only Reset on failure; gtest still marks the test
    // failed.
    ASSERT_TRUE(tw::install::SetField(ctx_.installDir, inst_));
    ASSERT_TRUE(tw::install::SetField(ctx_.setupDir, inst_));
    // What a person types on every page of an install.
    view_.text = {{kIdMemberName, "ALPHA"},
                  {kIdAdminServer, ""},
                  {kIdAdminDatabase, "qtwadm.odx"},
                  {kIdRelease1Server, ""},
                  {kIdRelease1Database, "r1adm.odx"},
                  {kIdDirectory, base_.path() + "target"}};
    // Default radio choices of query-only SNMP, translation on and deleting program files, so each
    // page's check passes unless a test changes one.
    view_.selected = {{kIdSnmpGroup, kIdSnmpQuery},
                      {kIdTranslateGroup, kIdTranslateOn},
                      {kIdProgramFilesGroup, kIdDeleteFiles}};
  }

  // The wizard as its constructor leaves it.
  void Start() { ASSERT_TRUE(flow_.DetectInstallation(inst_ + "twmain.ini")); }

  // A cluster made beside the one the wizard works on, for joining and removal.
  void MakeCluster(const std::string& dir, const char* admin, const char* kit) {
    // The helper cluster gets its own record over dir, with the kit word the caller passes.
    SetupContext c = MakeContext(dir, "EXISTING", kit, 0);
    ASSERT_TRUE(tw::install::SetField(c.adminDatabase, admin));
    // The log database is named by appending ".log" to the Administrator's name, so "taken.odx"
    // yields "taken.odx.log", a name the page checks later type as an Administrator to join.
    ASSERT_TRUE(tw::install::SetField(c.logDatabase, std::string(admin) + ".log"));
    // Templates are copied only when absent, because fs::copy_file with default options throws
    // when the target already exists.
    for (const char* t : {"QTWADM.OTM", "QTWLOG.OTM"})
      if (!fs::exists(dir + t)) fs::copy_file(inst_ + t, dir + t);
    // The databases are built from the record only after the templates are in place.
    CreateCluster(c);
  }

  FakeView view_;
  WizardState state_;
  // Declared after view_ and state_, so by member initialization order both already exist when
  // flow_ is constructed over them.
  WizardFlow flow_{view_, ctx_, state_};
};

// ---------------------------------------------------------------- roads ----------------

TEST_F(WizardFlowTest, EveryTaskFollowsItsRoadOfPagesToItsRun) {
  // A button or choice id, and the page the wizard must show after Select handles it.
  struct Step {
    int id;
    int page;  // the page shown afterwards
  };
  // A whole task from the welcome page; an empty runs list means the road must end without
  // starting any run.
  struct Road {
    const char* name;
    const char* ini;          // twmain.ini in the kit's directory (null: none)
    bool joinable;            // an Administrator to join exists
    std::vector<Step> steps;  // every step passes its page's check
    std::vector<WizardRun> runs;
  } roads[] = {
      {"new cluster", nullptr, false,
       {{kIdNext, 1}, {kIdNewCluster, 2}, {kIdNext, 3}, {kIdNext, 4}, {kIdNext, 5}, {kIdNext, 6}, {kIdNext, 7},
        {kIdNext, 8}},
       {WizardRun::install}},
      {"new cluster, back and forth", nullptr, false,
       {{kIdNext, 1}, {kIdNewCluster, 2}, {kIdNext, 3}, {kIdPrevious, 2}, {kIdNext, 3}, {kIdNext, 4},
        {kIdPrevious, 3}, {kIdNext, 4}, {kIdNext, 5}, {kIdNext, 6}, {kIdNext, 7}, {kIdPrevious, 6},
        {kIdPrevious, 5}, {kIdPrevious, 4}, {kIdNext, 5}, {kIdNext, 6}, {kIdNext, 7}, {kIdNext, 8}},
       {WizardRun::install}},
      {"additional server", nullptr, true,
       {{kIdNext, 1}, {kIdAddServer, 2}, {kIdNext, 4}, {kIdPrevious, 2}, {kIdNext, 4}, {kIdNext, 5},
        {kIdNext, 6}, {kIdNext, 7}, {kIdNext, 8}},
       {WizardRun::install}},
      {"development client", nullptr, true,
       {{kIdNext, 1}, {kIdAddClient, 12}, {kIdPrevious, 1}, {kIdAddClient, 12}, {kIdNext, 2}, {kIdNext, 5},
        {kIdPrevious, 2}, {kIdNext, 5}, {kIdNext, 6}, {kIdNext, 7}, {kIdNext, 8}},
       {WizardRun::install}},
      {"remove the cluster", "[Configuration]\r\nKitType=2\r\nVersion=23\r\n", false,
       {{kIdNext, 9}, {kIdRemoveCluster, 10}, {kIdNext, 11}, {kIdPrevious, 10}, {kIdNext, 11}, {kIdNext, 8},
        {kIdPrevious, 9}},
       {WizardRun::remove}},
      {"remove this member", "[Configuration]\r\nKitType=1\r\nVersion=23\r\n", false,
       {{kIdNext, 9}, {kIdRemoveMember, 10}, {kIdNext, 11}, {kIdNext, 8}},
       {WizardRun::remove}},
      {"Release 1 migration",
       "[Configuration]\r\nKitType=2\r\nVersion=24\r\nAdminDatabase=qtwadm.odx\r\n", false,
       {{kIdNext, 9}, {kIdMigrateChoice, 3}, {kIdMigrate, 3}, {kIdNext, 7}, {kIdPrevious, 3},
        {kIdNext, 7}, {kIdNext, 8}},
       {WizardRun::migrate}},
      {"Release 1 migration not asked for", "[Configuration]\r\nKitType=2\r\nVersion=23\r\n",
       false,
       {{kIdNext, 9}, {kIdMigrateChoice, 3}, {kIdNext, 9}, {kIdMigrateChoice, 3}, {kIdPrevious, 9}},
       {}},
      {"Beta upgrade",
       "[Configuration]\r\nKitType=2\r\nVersion=22\r\nTarnway=OLD\r\nAdminServer=\r\n"
       "AdminDatabase=qtwadm.odx\r\nDirectory=/opt/beta\r\n",
       false,
       {{kIdNext, 13}, {kIdNext, 8}, {kIdPrevious, 13}},
       {WizardRun::upgrade}},
  };
  // Each road starts from Reset, with its own twmain.ini or none, written before Start so
  // detection sees it.
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    Reset();
    // fs::remove does nothing when no file is there, so a road without an ini simply starts with
    // none.
    fs::remove(inst_ + "twmain.ini");
    if (r.ini != nullptr) twtest::WriteFile(inst_ + "twmain.ini", r.ini);
    // The roads that create a cluster come first: then its Administrator is still free.
    if (r.joinable && !DatabaseExists("qtwadm.odx")) MakeCluster(MemberDir("hub"), "qtwadm.odx", "2");
    // The Release 1 Administrator that a migration reads.
    if (r.ini != nullptr && !DatabaseExists("r1adm.odx"))
      MakeCluster(MemberDir("r1"), "r1adm.odx", "2");
    // Detection runs here, after the ini and the clusters are in place.
    Start();
    for (const Step& s : r.steps) {
      SCOPED_TRACE(s.id);
      // The box must be ticked before the choice arrives: in the Release 1 migration road the
      // following Next then leaves page 3 for 7, while the road that never ticks it goes from 3
      // back to 9.
      if (s.id == kIdMigrate) view_.checked[kIdMigrate] = true;
      // Select returns true for every handled id, even Previous, so the page reached and the boxes
      // are checked separately.
      EXPECT_TRUE(flow_.Select(s.id));
      EXPECT_EQ(state_.currentPage, s.page);
      ASSERT_FALSE(view_.shown.empty());
      EXPECT_EQ(view_.shown.back(), s.page);
      // gtest streams the message only when the expectation fails, so front() is reached only when
      // at least one box exists.
      EXPECT_TRUE(view_.boxes.empty()) << view_.boxes.front();
      // While the terms page shows, Next carries the accept wording.
      if (s.page == kPageClientTerms) { EXPECT_EQ(view_.text[kIdNext], kAcceptText); }
    }
    // Runs compare whole: a completed road starts exactly one run of its kind, and the road that
    // declines migration starts none.
    EXPECT_EQ(view_.runs, r.runs);
    // Whatever page a road ends on, Next must no longer carry the accept wording, e.g. the
    // development client road passes the terms page and goes on.
    EXPECT_NE(view_.text[kIdNext], kAcceptText);
  }
}

TEST_F(WizardFlowTest, QuitOnAnyPageOnlyAsksToQuit) {
  // state_ carries over between iterations; only currentPage is set each time.
  for (int page = 0; page <= kPageBetaUpgrade; ++page) {
    state_.currentPage = page;
    // Quit is handled, returning true, but neither moves nor shows a page; each press calls the
    // view's Quit once.
    EXPECT_TRUE(flow_.Select(kIdQuit));
    EXPECT_EQ(state_.currentPage, page);
  }
  // One quit per page from 0 to kPageBetaUpgrade inclusive, so kPageBetaUpgrade + 1 in all.
  EXPECT_EQ(view_.quits, kPageBetaUpgrade + 1);
  EXPECT_TRUE(view_.shown.empty());
  // An id that no page handles makes Select return false.
  EXPECT_FALSE(flow_.Select(999));
}

TEST_F(WizardFlowTest, CreditsOpenOnlyForTheKeyWordTypedOnTheWelcomePage) {
  // The page shown, the keys typed one by one, and how many times the credits must open.
  struct Case {
    int page;
    const char* typed;
    int opened;
  } cases[] = {{0, "Quilbox", 1},   {0, "QQuilbox", 0},  {0, "quilbox", 0},
               {0, "QuilbQuilbox", 0}, {0, "QuilbxQuilbox", 1}, {0, "QuilboxQuilbox", 2},
               {1, "Quilbox", 0},   {9, "Quilbox", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    view_.credits = 0;
    // keyMatch carries the progress through the key word across calls, so it is cleared per case
    // since state_ outlives the cases.
    state_.keyMatch = 0;
    state_.currentPage = c.page;
    // Each key returns false, so typing never consumes a key. Trace: "QuilbQuilbox" opens nothing,
    // because the second 'Q' breaks a five-character match and the expectations require it not to
    // start a new one, leaving "uilbox"; "QuilbxQuilbox" opens once because the break comes at
    // 'x'.
    for (const char* k = c.typed; *k != '\0'; ++k) EXPECT_FALSE(flow_.KeyTyped(*k));
    // "QuilboxQuilbox" opens twice, so after a full match the count starts again; lowercase input
    // and other pages open nothing.
    EXPECT_EQ(view_.credits, c.opened);
  }
}

// PrepareFieldPage is called directly, without Select, to see how each install choice sets up the
// fields page.
TEST_F(WizardFlowTest, ChoicesSetUpTheClusterPage) {
  struct Case {
    int choice;
    bool cluster;
    int kit;
    const char* label;
  } cases[] = {{kIdAddServer, false, 2, "Tarnway Server Name:"},
               {kIdNewCluster, true, 2, "Tarnway Server Name:"},
               {kIdAddClient, false, 1, "Tarnway Client Name:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // Set before every choice so the test can see which choices clear it.
    ctx_.migrateRelease1 = 1;
    flow_.PrepareFieldPage(c.choice);
    // existingCluster is 0 only for a new cluster; joining a server or adding a client works on an
    // existing one.
    EXPECT_EQ(ctx_.existingCluster, c.cluster ? 0 : 1);
    // The server choices set kit 2, the client choice kit 1.
    EXPECT_EQ(state_.kit, c.kit);
    EXPECT_EQ(view_.text[kIdMemberNameLabel], c.label);
    // Only a new cluster fills default log, vault and documentation names and enables and ticks
    // their controls; the joining choices leave them empty and disabled.
    EXPECT_EQ(view_.text[kIdLogDatabase], c.cluster ? "QTWLOG.ODB" : "");
    EXPECT_EQ(view_.text[kIdVaultDatabase], c.cluster ? "QTWVLT.ODB" : "");
    EXPECT_EQ(view_.text[kIdDocDatabase], c.cluster ? "QTW20DOC.ODB" : "");
    for (int id : {kIdLogDatabaseLabel, kIdLogDatabase, kIdCreateVault, kIdVaultDatabaseLabel, kIdVaultDatabase, kIdInstallDocs,
                   kIdDocDatabaseLabel, kIdDocDatabase})
      EXPECT_EQ(view_.enabled[id], c.cluster) << id;
    EXPECT_EQ(view_.checked[kIdCreateVault], c.cluster);
    EXPECT_EQ(view_.checked[kIdInstallDocs], c.cluster);
    // The migration page lies only on a new cluster's road.
    EXPECT_EQ(ctx_.migrateRelease1, c.cluster ? 1 : 0);
  }
  // The optional fields follow their check boxes.
  state_.currentPage = kPageMigration;
  // The inner loop walks every id from kIdRelease1Title to kIdRelease1Database, so it relies on
  // those controls having consecutive ids; unticking must disable them all again.
  for (bool on : {false, true}) {
    view_.checked[kIdMigrate] = on;
    EXPECT_TRUE(flow_.Select(kIdMigrate));
    for (int id = kIdRelease1Title; id <= kIdRelease1Database; ++id)
      EXPECT_EQ(view_.enabled[id], on) << id;
  }
}

// ---------------------------------------------------------------- page checks ---------

TEST_F(WizardFlowTest, PageChecksRefuseBadAnswersAndCreateNothing) {
  // One character past the 255 that the member name allows.
  const std::string tooLong(256, 'n');
  // A plain file, so a directory answer can point at it or through it.
  const std::string file = base_.path() + "plain";
  twtest::WriteFile(file, "x");
  // An existing cluster whose Administrator is "taken.odx", used by the joining cases.
  MakeCluster(MemberDir("hub"), "taken.odx", "2");
  // An empty message means the page must pass and move on.
  struct Case {
    int page;
    int choice;  // the choice that led to the page
    int control;
    std::string answer;
    std::string message;
  } cases[] = {
      {2, kIdNewCluster, kIdMemberName, "", "You must supply a name\nfor the Tarnway Server"},
      {2, kIdAddClient, kIdMemberName, "", "You must supply a name\nfor the Tarnway Client"},
      {2, kIdNewCluster, kIdAdminDatabase, "",
       "You must supply the Administrator\nDatabase Filename."},
      {2, kIdNewCluster, kIdLogDatabase, "", "You must supply the Log\nDatabase Filename."},
      {2, kIdNewCluster, kIdDocDatabase, "",
       "You must supply the Documentation\nDatabase Filename."},
      {2, kIdNewCluster, kIdVaultDatabase, "",
       "You must supply the Script\nVault Database Filename."},
      {2, kIdNewCluster, kIdMemberName, tooLong,
       "The Tarnway Server Name is too long\n(at most 255 characters)."},
      {2, kIdNewCluster, kIdAdminServer, std::string(128, 's'),
       "The Ordex Server Name is too long\n(at most 127 characters)."},
      // What only the databases can refuse is the run's to find: the page passes.
      {2, kIdNewCluster, kIdAdminDatabase, "taken.odx", ""},
      {2, kIdNewCluster, kIdAdminServer, "nosuch", ""},
      {2, kIdAddServer, kIdAdminDatabase, "absent.odx", ""},
      {2, kIdAddServer, kIdAdminDatabase, "taken.odx.log", ""},
      {3, kIdNewCluster, kIdRelease1Database, "",
       "You must supply the\nAdministrator Database Filename."},
      {4, kIdNewCluster, kIdSnmpGroup, "", "You must select a SNMP Support Setting."},
      {5, kIdNewCluster, kIdTranslateGroup, "", "You must select a Text Translation Setting."},
      {6, kIdNewCluster, kIdDirectory, "", "You must supply the Tarnway Directory."},
      {6, kIdNewCluster, kIdDirectory, "relative/dir",
       "The Tarnway Directory must be a full path\nbeginning with '/'."},
      // At the field's limit: no room is left for the "/" every later step relies on.
      {6, kIdNewCluster, kIdDirectory, "/" + std::string(254, 'd'),
       "The Tarnway Directory is too long\n(at most 254 characters)."},
      // Answers that only the run can find wrong pass their page (empty message).
      {3, kIdNewCluster, kIdRelease1Database, "absent.odx", ""},
      {3, kIdNewCluster, kIdRelease1Server, "nosuch", ""},
      {6, kIdNewCluster, kIdDirectory, file, ""},
      {6, kIdNewCluster, kIdDirectory, file + "/sub", ""},
  };
  // Only Next presses are needed to walk forward; the loop below stops at the page under test or
  // after six.
  const int steps[] = {kIdNext, kIdNext, kIdNext, kIdNext, kIdNext, kIdNext};
  // A sorted recursive listing, compared before and after to prove that no check created a
  // database file.
  auto Listing = [](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = Listing(base_.path() + "ordex");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Good answers are restored every case, since the previous case left its bad answer in a
    // control.
    view_.text[kIdMemberName] = "ALPHA";
    view_.text[kIdAdminServer] = "";
    // A new cluster gets an unused name; the joining choices get the existing "taken.odx".
    view_.text[kIdAdminDatabase] = c.choice == kIdNewCluster ? "fresh.odx" : "taken.odx";
    view_.text[kIdRelease1Database] = "taken.odx";
    view_.text[kIdDirectory] = base_.path() + "target";
    view_.selected[kIdSnmpGroup] = kIdSnmpQuery;
    view_.selected[kIdTranslateGroup] = kIdTranslateOn;
    // Ticked only when page 3 is under test, so the new cluster road enters the Release 1 fields
    // there and otherwise passes that page unticked.
    view_.checked[kIdMigrate] = c.page == 3;
    view_.boxes.clear();
    // Fresh wizard state each case, starting on the install choice page.
    state_ = WizardState{};
    state_.currentPage = kPageInstallChoice;
    ASSERT_TRUE(flow_.Select(c.choice));
    // The client choice first shows the terms page, so one more Next reaches the fields page.
    if (c.choice == kIdAddClient) { ASSERT_TRUE(flow_.Select(kIdNext)); }
    // Pass the pages before the one under test with good answers.
    for (int i = 0; state_.currentPage != c.page && i < 6; ++i) ASSERT_TRUE(flow_.Select(steps[i]));
    ASSERT_EQ(state_.currentPage, c.page);
    // Radio groups are emptied by erasing their entry so Selected returns -1; other controls take
    // the bad text.
    if (c.control == kIdSnmpGroup || c.control == kIdTranslateGroup)
      view_.selected.erase(c.control);
    else
      view_.text[c.control] = c.answer;
    // Select still returns true when the page refuses.
    EXPECT_TRUE(flow_.Select(kIdNext));
    // No page check, passing or refusing, starts a run.
    EXPECT_TRUE(view_.runs.empty());
    if (c.message.empty()) {
      // For a passing answer the next page depends on the road: from page 2 a new cluster goes to
      // migration and a joining server to SNMP, migration goes to SNMP, and the directory page to
      // the summary.
      const int next = c.page == 2   ? (c.choice == kIdNewCluster ? kPageMigration : kPageSnmp)
                       : c.page == 3 ? kPageSnmp
                                     : kPageSummary;
      EXPECT_EQ(state_.currentPage, next);
      EXPECT_TRUE(view_.boxes.empty());
      continue;
    }
    // A refusal keeps the page and shows exactly one box with the exact text.
    EXPECT_EQ(state_.currentPage, c.page);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0], c.message);
  }
  // Nothing was created by any refusal.
  EXPECT_EQ(Listing(base_.path() + "ordex"), before);
  // The target directory and a path through the plain file stay uncreated, even for answers the
  // page let through.
  EXPECT_FALSE(fs::exists(base_.path() + "target"));
  EXPECT_FALSE(fs::exists(file + "/sub"));
}

TEST_F(WizardFlowTest, AnswersReachTheRecordWhole) {
  // A Release 1 cluster whose Administrator is r1adm.odx, the name Reset types into the migration
  // field.
  MakeCluster(MemberDir("r1"), "r1adm.odx", "2");
  view_.text[kIdRelease1Server] = "";
  // Trailing slashes on purpose: the record must keep the directory exactly as typed.
  view_.text[kIdDirectory] = base_.path() + "target///";
  // Welcome, the new cluster choice, then the fields page's Next, which reaches the migration
  // page.
  for (int id : {kIdNext, kIdNewCluster, kIdNext}) ASSERT_TRUE(flow_.Select(id));
  view_.checked[kIdMigrate] = true;
  // Migration, SNMP, translation and directory pages each pass, ending on the summary.
  for (int id : {kIdNext, kIdNext, kIdNext, kIdNext}) ASSERT_TRUE(flow_.Select(id));
  // On failure the first box tells which page refused.
  ASSERT_EQ(state_.currentPage, kPageSummary) << (view_.boxes.empty() ? "" : view_.boxes[0]);
  const struct {
    const char* field;
    const char* expected;
  } fields[] = {{ctx_.memberName, "ALPHA"},        {ctx_.adminDatabase, "qtwadm.odx"},
                {ctx_.logDatabase, "QTWLOG.ODB"},  {ctx_.vaultDatabase, "QTWVLT.ODB"},
                {ctx_.docDatabase, "QTW20DOC.ODB"}, {ctx_.release1Database, "r1adm.odx"},
                {ctx_.snmpMode, "1"},              {ctx_.translateMode, "2"}};
  // The mode digits come from Reset's radio choices, kIdSnmpQuery stored as "1" and kIdTranslateOn
  // as "2"; the log, vault and documentation names are a new cluster's defaults.
  for (const auto& f : fields) EXPECT_STREQ(f.field, f.expected);
  // As typed: the summary names it so, and the run ends it with "/".
  EXPECT_EQ(std::string(ctx_.installDir), base_.path() + "target///");
  // The new cluster's ticked defaults and the ticked migration box reach the record as 1.
  EXPECT_EQ(ctx_.createVault, 1);
  EXPECT_EQ(ctx_.installDocDatabase, 1);
  EXPECT_EQ(ctx_.migrateRelease1, 1);
  EXPECT_EQ(ctx_.existingCluster, 0);
  EXPECT_EQ(ctx_.wizardKind, kKindServer);
}

// A choice clicked by a message while its page is hidden does nothing: the page, the task
// and the controls stay as the shown page left them.
TEST_F(WizardFlowTest, OnlyTheShownPagesChoicesAct) {
  // Each case pairs a page with a choice that belongs to another page.
  const struct {
    int page;
    int choice;
  } cases[] = {
      {kPageCluster, kIdRemoveCluster},
      {kPageCluster, kIdNewCluster},
      {kPageCluster, kIdMigrate},
      {kPageInstallChoice, kIdRemoveMember},
      {kPageInstallChoice, kIdCreateVault},
      {kPageRemoveChoice, kIdAddClient},
      {kPageRemoveWarning, kIdMigrateChoice},
      {kPageMigration, kIdInstallDocs},
      {kPageSummary, kIdAddServer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << ", choice " << c.choice);
    // Reset per case, so the comparison below starts from known view contents.
    Reset();
    // Values a stray choice would overwrite are preset, so any change would show.
    ctx_.wizardKind = kKindServer;
    ctx_.existingCluster = 1;
    state_.currentPage = c.page;
    // The choice's box is ticked, so a handler that reads it would act.
    view_.checked[c.choice] = true;
    // A copy of the whole view, taken before the stray choice.
    const FakeView before = view_;
    // Select answers false: the choice is ignored on this page.
    EXPECT_FALSE(flow_.Select(c.choice));
    EXPECT_EQ(state_.currentPage, c.page);
    EXPECT_EQ(ctx_.wizardKind, kKindServer);
    EXPECT_EQ(ctx_.existingCluster, 1);
    EXPECT_EQ(view_.text, before.text);
    EXPECT_EQ(view_.enabled, before.enabled);
    EXPECT_TRUE(view_.shown.empty());
  }
}

// ---------------------------------------------------------------- removal consent -----

TEST_F(WizardFlowTest, RemovalActsOnlyOnTheChoiceMadeOnItsOwnPage) {
  // An installed server kit, so Next from the welcome page leads to the removal pages.
  twtest::WriteFile(inst_ + "twmain.ini", "[Configuration]\r\nKitType=2\r\nVersion=23\r\n");
  // Detection runs once; the cases share the wizard and reset only what they compare.
  Start();
  struct Case {
    const char* name;
    std::vector<int> steps;
    int keep;  // the program files choice when the steps begin
    std::vector<WizardRun> runs;
    int32_t deleteFiles;
  } cases[] = {
      {"delete chosen", {kIdNext, kIdRemoveCluster, kIdNext, kIdNext}, kIdDeleteFiles,
       {WizardRun::remove}, 1},
      {"keep chosen", {kIdNext, kIdRemoveMember, kIdNext, kIdNext}, kIdKeepFiles,
       {WizardRun::remove}, 0},
      // The removal pages were left for a migration: their default is no consent.
      {"left for a migration", {kIdNext, kIdRemoveCluster, kIdNext, kIdPrevious, kIdPrevious,
                                kIdMigrateChoice, kIdNext},
       kIdDeleteFiles, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins again at the welcome page.
    state_.currentPage = kPageWelcome;
    ctx_.deleteFiles = 0;
    view_.runs.clear();
    // Set before the steps; deleteFiles must follow it only when a removal completes.
    view_.selected[kIdProgramFilesGroup] = c.keep;
    // Trace for "left for a migration": Next, remove cluster, Next to the warning, Previous twice
    // back to the choice page, the migration choice, then Next with the box unticked, which
    // returns to the choice page; no run starts and deleteFiles stays 0 although delete was
    // selected.
    for (int id : c.steps) ASSERT_TRUE(flow_.Select(id));
    EXPECT_EQ(view_.runs, c.runs);
    // Delete gives 1, keep gives 0.
    EXPECT_EQ(ctx_.deleteFiles, c.deleteFiles);
  }
}

// ---------------------------------------------------------------- detection -----------

TEST_F(WizardFlowTest, InstallationDetectionReadsOnlyWholeCheckedValues) {
  // 300 characters, longer than the fields these values are read into.
  const std::string longValue(300, 'v');
  struct Case {
    const char* name;
    std::string ini;  // empty: no file; "dir": a directory in its place
    bool accepted;
    int page;  // after Next on the welcome page
    const char* kitWord;
    // The directory gains a trailing "/": "/opt/beta" reads as "/opt/beta/", a relative "beta" as
    // "beta/".
    std::string betaDir = "/opt/beta/";  // the installation a Beta upgrade acts on
  } cases[] = {
      {"none", "", true, kPageInstallChoice, ""},
      {"server", "[Configuration]\r\nKitType=2\r\nVersion=23\r\n", true, kPageRemoveChoice,
       "Server"},
      {"client, LF lines", "[Configuration]\nKitType=1\nVersion=24\n", true, kPageRemoveChoice,
       "Client"},
      {"Beta",
       "[Configuration]\r\nKitType=1\r\nVersion=22\r\nTarnway=B\r\nAdminDatabase=a.odx\r\n"
       "Directory=/opt/beta\r\n",
       true, kPageBetaUpgrade, "Client"},
      {"Beta without a version",
       "[Configuration]\r\nKitType=2\r\nTarnway=B\r\n"
       "AdminDatabase=a.odx\r\nDirectory=/opt/beta/\r\n",
       true, kPageBetaUpgrade, "Server"},
      {"no kit", "[Configuration]\r\nVersion=23\r\n", false, 0, ""},
      // Any kind but '1' is a server; a kind longer than its field is cut to it.
      {"unknown kit", "[Configuration]\r\nKitType=7\r\nVersion=23\r\n", true, kPageRemoveChoice,
       "Server"},
      {"client kit too long", "[Configuration]\r\nKitType=1" + longValue + "\r\nVersion=23\r\n",
       true, kPageRemoveChoice, "Client"},
      {"unreadable", "dir", false, 0, ""},
      {"Beta name too long",
       "[Configuration]\r\nKitType=2\r\nTarnway=" + longValue +
           "\r\nAdminDatabase=a.odx\r\nDirectory=/opt/beta\r\n",
       false, kPageRemoveChoice, "Server"},
      {"Beta relative directory",
       "[Configuration]\r\nKitType=2\r\nTarnway=B\r\n"
       "AdminDatabase=a.odx\r\nDirectory=beta\r\n",
       true, kPageBetaUpgrade, "Server", "beta/"},
      {"Beta directory at the limit",
       "[Configuration]\r\nKitType=2\r\nTarnway=B\r\nAdminDatabase=a.odx\r\nDirectory=/" +
           std::string(254, 'd') + "\r\n",
       false, kPageRemoveChoice, "Server"},
      {"Beta without an Administrator",
       "[Configuration]\r\nKitType=2\r\nTarnway=B\r\n"
       "Directory=/opt/beta\r\n",
       false, kPageRemoveChoice, "Server"},
  };
  // Some cases put a directory at this path to make the file unreadable.
  const std::string ini = inst_ + "twmain.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all clears either a file or the directory an earlier case left.
    fs::remove_all(ini);
    if (c.ini == "dir")
      fs::create_directories(ini);
    else if (!c.ini.empty())
      twtest::WriteFile(ini, c.ini);
    // A fresh record with a known member name, so a refused file can be shown to leave the record
    // untouched.
    ctx_ = SetupContext{};
    ASSERT_TRUE(tw::install::SetField(ctx_.installDir, inst_));
    ASSERT_TRUE(tw::install::SetField(ctx_.memberName, "BEFORE"));
    state_ = WizardState{};
    view_ = FakeView{};
    // Detection may refuse outright, or accept and leave its box for the first Next to show; both
    // count as refusal.
    const bool detected = flow_.DetectInstallation(ini);
    // Next from the welcome page shows the page detection chose.
    if (detected) { EXPECT_TRUE(flow_.Select(kIdNext)); }
    const bool accepted = detected && view_.boxes.empty();
    EXPECT_EQ(accepted, c.accepted);
    // For refused cases the table's page and kit word go unused; "Beta directory at the limit"
    // holds "/" plus 254 characters, 255 in all, one more than the directory page accepts.
    if (!accepted) {
      // The task ends with the box, the record as it was.
      ASSERT_EQ(view_.boxes.size(), 1u);
      EXPECT_EQ(view_.boxes[0], InvalidIniText());
      EXPECT_EQ(view_.quits, 1);
      EXPECT_STREQ(ctx_.memberName, "BEFORE");
      EXPECT_EQ(std::string(ctx_.installDir), inst_);
      // A refused Beta file must not leave the record marked as a Beta upgrade.
      EXPECT_NE(ctx_.wizardKind, kKindBetaUpgrade);
      continue;
    }
    EXPECT_EQ(state_.currentPage, c.page);
    EXPECT_EQ(state_.kitWord, c.kitWord);
    // Accepted detection makes the progress control read-only and ticks the system settings box.
    EXPECT_TRUE(view_.progressReadOnly);
    EXPECT_TRUE(view_.checked[kIdSystemSettings]);
    // On the removal choice page the picture and the member option's text follow the kit word.
    if (c.page == kPageRemoveChoice) {
      EXPECT_EQ(view_.clientPicture, std::string(c.kitWord) == "Client");
      EXPECT_EQ(view_.text[kIdRemoveMemberText],
                "Remove this Tarnway " + std::string(c.kitWord) + " from the Cluster\r\n" +
                    "      Use this option if you want to remove this " + c.kitWord +
                    " but leave the rest of the\r\n      Cluster installed.");
    }
    // On the Beta page the record takes member name, Administrator and directory from the file,
    // and the task works on an existing cluster.
    if (c.page == kPageBetaUpgrade) {
      EXPECT_EQ(std::string(ctx_.installDir), c.betaDir);
      EXPECT_STREQ(ctx_.memberName, "B");
      EXPECT_STREQ(ctx_.adminDatabase, "a.odx");
      EXPECT_EQ(ctx_.wizardKind, kKindBetaUpgrade);
      EXPECT_EQ(ctx_.existingCluster, 1);
      // The upgrade handles the kind of member that is installed.
      EXPECT_EQ(state_.kit, std::string(c.kitWord) == "Client" ? 1 : 2);
      EXPECT_EQ(view_.text[kIdBetaText], BetaUpgradeText(c.betaDir));
    }
  }
}

// Fails the creation of any file.
class FailCreate : public tw::EnvWrapper {
 public:
  // Installs itself as the environment on construction and sets target_ back on destruction, so
  // the failure lasts only for its scope.
  FailCreate() : EnvWrapper(tw::Env::Default()) { tw::Env::Set(this); }
  ~FailCreate() override { tw::Env::Set(target_); }
  // Every exclusive creation fails as on a read-only file system: errno EROFS and -1.
  int CreateExclusive(const std::string&) override {
    errno = EROFS;
    return -1;
  }
};

TEST_F(WizardFlowTest, TheKitDirectoryIsOfferedWhenItCanHoldTwmainIni) {
  const std::string file = base_.path() + "plain";
  twtest::WriteFile(file, "x");
  struct Case {
    const char* name;
    std::string dir;
    bool readOnly;
  } cases[] = {{"writable", inst_, false},
               {"missing", base_.path() + "missing/", true},
               {"a file", file + "/", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A writable kit directory is offered as the default install directory; a missing directory or
    // a path through a plain file counts as read-only and the fallback is offered.
    EXPECT_EQ(SetupDirIsReadOnly(c.dir), c.readOnly);
    EXPECT_EQ(DefaultInstallDir(c.dir), c.readOnly ? kFallbackInstallDir : c.dir);
  }
  EXPECT_FALSE(fs::exists(inst_ + "twmain.ini"));  // the trial file went again
  {
    // Within this block no file can be created.
    FailCreate fail;
    // With creation failing and no twmain.ini present, the writable kit directory reads as
    // read-only.
    EXPECT_TRUE(SetupDirIsReadOnly(inst_));
    // A twmain.ini that is there to read needs no trial.
    twtest::WriteFile(inst_ + "twmain.ini", "[Configuration]\r\n");
    // Creation still fails here, yet the existing file makes the directory count as writable.
    EXPECT_FALSE(SetupDirIsReadOnly(inst_));
  }
}

// ---------------------------------------------------------------- built texts ---------

TEST_F(WizardFlowTest, SummaryNamesEveryAnswerOfTheRoad) {
  // The target with its trailing "/", as the record holds it.
  const std::string dir = base_.path() + "target/";
  ASSERT_TRUE(tw::install::SetField(ctx_.installDir, dir));
  // The shared middle of every summary, naming the Ordex server "hub" and the directory.
  const std::string head =
      " Please review the information below and confirm it is correct.  If you want to change "
      "any of the values, click Previous to modify the desired value. You may wish to confirm "
      "that the Ordex Server 'hub' is running before proceeding.\n\nTarnway Installation "
      "Directory:  " +
      dir;
  struct Case {
    const char* name;
    int kit;
    int existing;
    bool extras;  // vault, documentation, migration, system settings
    std::string expected;
  } cases[] = {
      {"new cluster", 2, 0, true,
       "You are about to create a new Tarnway Cluster and Server." + head +
           " (directory does not exist - it will be created)\nTarnway Server Name:  ALPHA\n"
           "Ordex Server Name:  hub\nAdministrator Database Filename:  adm.odx\n"
           "Log Database Filename:  log.odx\nScript Vault Database Filename:  vlt.odx\n"
           "Documentation Database Filename:  doc.odx\nInternational Text Translation: "
           "QMBCS Only\nSNMP Support: Full (Get and Set)\n\nUpgrade from V1 Administrator "
           "Database 'r1.odx'\n      located on the Ordex Server 'old'\n\nSetup will update "
           "your environment for use with Tarnway."},
      {"additional server", 2, 1, false,
       "You are about to create a new Tarnway Server in an existing Cluster." + head +
           "\nTarnway Server Name:  ALPHA\nOrdex Server Name:  hub\nAdministrator Database "
           "Filename:  adm.odx\nInternational Text Translation: QMBCS Only\nSNMP Support: Full "
           "(Get and Set)"},
      {"client", 1, 1, false,
       "You are about to create a new Tarnway Development Client in an existing Cluster." +
           head +
           "\nTarnway Client Name:  ALPHA\nOrdex Server Name:  hub\nAdministrator Database "
           "Filename:  adm.odx\nInternational Text Translation: QMBCS Only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the new cluster case removes the directory, so only its summary adds the note that it
    // will be created.
    if (c.extras)
      fs::remove_all(dir);
    else
      fs::create_directories(dir);
    // Each case works on a copy, so ctx_ keeps only the install directory set above.
    SetupContext s = ctx_;
    // Each pair holds a pointer into the copy's character array and a literal that strcpy writes
    // there.
    for (auto [field, value] :
         {std::pair{s.memberName, "ALPHA"}, {s.adminServer, "hub"}, {s.adminDatabase, "adm.odx"},
          {s.logDatabase, "log.odx"}, {s.vaultDatabase, "vlt.odx"}, {s.docDatabase, "doc.odx"},
          {s.release1Database, "r1.odx"}, {s.release1Server, "old"}, {s.snmpMode, "2"},
          {s.translateMode, "1"}})
      std::strcpy(field, value);
    s.existingCluster = c.existing;
    // The extras flags and the third SummaryText argument go together: with them the summary adds
    // the log, vault and documentation lines, the migration paragraph and the environment
    // sentence.
    s.createVault = s.installDocDatabase = s.migrateRelease1 = c.extras;
    WizardState st;
    st.kit = c.kit;
    st.kitWord = c.kit == 1 ? "Client" : "Server";
    // snmpMode "2" reads "Full (Get and Set)" and translateMode "1" "QMBCS Only"; the client
    // summary has no SNMP line.
    EXPECT_EQ(SummaryText(s, st, c.extras), c.expected);
  }
  // The other settings' words.
  struct Mode {
    const char* digit;
    const char* translation;
    const char* snmp;
  } modes[] = {{"0", "Disabled", "None"}, {"1", "QMBCS Only", "Query Only"},
               {"2", "Enabled", "Full (Get and Set)"}};
  // Each digit goes into both fields at once, so one search finds both words in their order.
  for (const Mode& m : modes) {
    SetupContext s = ctx_;
    std::strcpy(s.snmpMode, m.digit);
    std::strcpy(s.translateMode, m.digit);
    WizardState st;
    // Kit 2, so the summary includes the SNMP line the search expects.
    st.kit = 2;
    std::string text = SummaryText(s, st, false);
    EXPECT_NE(text.find(std::string("International Text Translation: ") + m.translation +
                        "\nSNMP Support: " + m.snmp),
              std::string::npos)
        << text;
  }
}

TEST_F(WizardFlowTest, RemovalTextsSayWhatGoesAndWhatStays) {
  const std::string warning =
      "WARNING:  This action can not be undone -- all activities and links stored in the "
      "Administrator Database will be lost.  Do not use this option if other Tarnway servers "
      "will continue to use this same Tarnway Administrator.";
  const std::string member =
      "You have elected to remove this Client from the Tarnway Cluster.  The Client will be "
      "marked as 'disabled' in the Administrator database.";
  const std::string tail = " the installation files.\n\n\nClick Next to perform the Uninstall operation.";
  struct Case {
    int existing;
    bool deleteFiles;
    std::string warningText, confirmation;
  } cases[] = {
      {0, true,
       "You have elected to remove the entire Tarnway Cluster.  Setup will delete the "
       "Administrator and Log databases from the Ordex server.\n\n" +
           warning + "\n\n",
       "You have elected to remove the entire Tarnway Cluster.  Setup will delete the following "
       "databases from the Ordex server:\n      Tarnway Administrator Database\n      Tarnway "
       "Log Database\n      Tarnway Agent Vault Database (if installed)\n      Tarnway "
       "Documentation Database (if installed)\n\n\n" +
           warning + "\n\nYou have also elected to DELETE" + tail},
      {1, false, member, member + "\n\nYou have also elected to keep" + tail},
  };
  for (const Case& c : cases) {
    // existingCluster 0 words the removal of the whole cluster, 1 the removal of this member,
    // named by the kit word "Client".
    ctx_.existingCluster = c.existing;
    state_.kitWord = "Client";
    EXPECT_EQ(RemoveWarningText(ctx_, state_), c.warningText);
    // The delete flag chooses between "DELETE" and "keep" before the shared tail.
    EXPECT_EQ(RemoveConfirmationText(ctx_, state_, c.deleteFiles), c.confirmation);
  }
  const std::string path =
      "If you choose this option, setup will modify the PATH environment variable to include "
      "the Tarnway directory.  ";
  // A client's text mentions only the PATH change; a server's adds the icon sentence.
  state_.kit = 1;
  EXPECT_EQ(SystemSettingsText(state_), path);
  state_.kit = 2;
  EXPECT_EQ(SystemSettingsText(state_),
            path + "Setup will also create a Tarnway Icon in the Program Manager group 'Quendal "
                   "Applications'.  ");
}

TEST_F(WizardFlowTest, MigrationTextNamesBothAdministrators) {
  // The file names the Release 2 Administrator "adm.odx" on "hub", which the migration text must
  // name beside the Release 1 one typed in the field.
  twtest::WriteFile(inst_ + "twmain.ini",
                    "[Configuration]\r\nKitType=2\r\nVersion=23\r\nAdminServer=hub\r\n"
                    "AdminDatabase=adm.odx\r\n");
  MakeCluster(MemberDir("r1"), "r1adm.odx", "2");
  Start();
  // The welcome page's Next leads to the removal choice page for this installed kit, then the
  // migration choice.
  for (int id : {kIdNext, kIdMigrateChoice}) ASSERT_TRUE(flow_.Select(id));
  view_.checked[kIdMigrate] = true;
  ASSERT_TRUE(flow_.Select(kIdNext));
  ASSERT_EQ(state_.currentPage, kPageSummary) << (view_.boxes.empty() ? "" : view_.boxes[0]);
  // The Release 1 server field was left empty in Reset, so the text quotes it as ''.
  EXPECT_EQ(view_.text[kIdSummaryText],
            "This operation will copy the contents of the Tarnway Release 1 Administrator "
            "database 'r1adm.odx' from the Ordex Server '', upgrading it to the Release 2 format "
            "and storing it in the existing Tarnway Release 2 Administrator database 'adm.odx' "
            "on the Ordex Server 'hub'.\n\n Before executing this operation, please be certain "
            "that all Tarnway Servers using this Release 2 Administrator database are shutdown.  "
            "Once the upgrade has been completed, you will then have to execute the Ordex Agent "
            "'Refresh All Documents' from the Ordex client.  This is done by opening the Tarnway "
            "Administrator database from Ordex and selecting the action 'Refresh All Documents' "
            "from the 'Actions' pulldown menu.\n\nSelect Next to perform this Upgrade "
            "operation.\n\n");
  // An Administrator name that would not fit its field ends the task's page with the box.
  twtest::WriteFile(inst_ + "twmain.ini", "[Configuration]\r\nKitType=2\r\nAdminDatabase=" +
                                              std::string(300, 'a') + "\r\n");
  // Back to the migration page and Next again, so the rewritten file is read on this pass.
  ASSERT_TRUE(flow_.Select(kIdPrevious));
  ASSERT_TRUE(flow_.Select(kIdNext));
  // The box keeps the wizard on the migration page, and the record keeps the Administrator read
  // before.
  EXPECT_EQ(state_.currentPage, kPageMigration);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0], InvalidIniText());
  EXPECT_STREQ(ctx_.adminDatabase, "adm.odx");
}

}  // namespace
}  // namespace installtest
