// The wizard dialog: its pages and their controls, texts and defaults, the font, the page
// switching and the progress page.
#include <cstdlib>
#include <cstring>

#include "pictures.h"
#include "platform.h"
#include "setup_wizard.h"
#include "twcl/base/error.h"
#include "twcl/ui/font.h"
#include "twcl/ui/picture_button.h"
#include "twcl/ui/win32/native.h"

// The Win32 headers make ChooseFont a macro; here it is the wizard's member.
#undef ChooseFont

namespace tw::install::gui {
namespace {

using twui::Wide;

// Tables below store this address in their descriptors, so each picture must be an lvalue that
// outlives the dialog; taking the address of the reference WizardPictureData returns gives that
// pointer.
const void* Picture(WizardPicture which) {
  return &WizardPictureData(which);
}

// Every descriptor table ends with this record: WizardPage's constructor and ShowAll walk a table
// until they meet kind UI_KindEnd, so a table without it would be read past its end.
constexpr UI_ChildDescriptor kEnd = {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr};

// The three buttons that stay on every page.
const UI_ChildDescriptor kButtons[] = {
    {UI_KindPushButton, kIdPrevious, 54, 360, 120, 24, true, kPreviousText, nullptr},
    {UI_KindPushButton, kIdNext, 228, 360, 120, 24, true, kNextText, nullptr},
    {UI_KindPushButton, kIdQuit, 402, 360, 120, 24, true, kQuitText, nullptr},
    kEnd};

// The welcome page has a single label; its text is filled in by the constructor from WelcomeText,
// since the record carries none.
const UI_ChildDescriptor kPage0[] = {
    {UI_KindLabel, kIdWelcomeText, 60, 50, 505, 255, false, nullptr, nullptr}, kEnd};

// Three picture buttons, each with a label to its right, in rows 65 apart (y 30, 95, 160); the
// labels' two-line texts are set in the constructor with kIndent before their second lines.
const UI_ChildDescriptor kInstallChoicesPage[] = {
    {UI_KindBitmapButton, kIdNewCluster, 5, 30, 60, 50, true, nullptr,
     Picture(WizardPicture::newCluster)},
    {UI_KindLabel, kIdNewClusterText, 70, 30, 515, 50, false, nullptr, nullptr},
    {UI_KindBitmapButton, kIdAddServer, 5, 95, 60, 50, true, nullptr,
     Picture(WizardPicture::addServer)},
    {UI_KindLabel, kIdAddServerText, 70, 95, 515, 50, false, nullptr, nullptr},
    {UI_KindBitmapButton, kIdAddClient, 5, 160, 60, 50, true, nullptr,
     Picture(WizardPicture::addClient)},
    {UI_KindLabel, kIdAddClientText, 70, 160, 515, 50, false, nullptr, nullptr},
    kEnd};

// Captions sit at x 5 and 228 wide, editors start at x 230, and each editor shares its caption's
// y. The member name caption has no text here and gets it in the constructor. Each toggle sits
// just above the editor it governs (180 above 210, 260 above 290).
const UI_ChildDescriptor kPage2[] = {
    {UI_KindLabel, kIdMemberNameLabel, 5, 10, 228, 30, false, nullptr, nullptr},
    {UI_KindLabel, kIdAdminServerLabel, 5, 50, 228, 30, false, "Ordex Server Name:", nullptr},
    {UI_KindLabel, kIdAdminDatabaseLabel, 5, 90, 228, 30, false,
     "Administrator Database Filename:", nullptr},
    {UI_KindLabel, kIdLogDatabaseLabel, 5, 130, 228, 30, false, "Log Database Filename:", nullptr},
    {UI_KindLabel, kIdVaultDatabaseLabel, 5, 210, 228, 30, false,
     "Vault Database Filename:", nullptr},
    {UI_KindLabel, kIdDocDatabaseLabel, 5, 290, 228, 30, false,
     "Documentation Database Filename:", nullptr},
    {UI_KindStringEditor, kIdMemberName, 230, 10, 330, 23, true, nullptr, nullptr},
    {UI_KindStringEditor, kIdAdminServer, 230, 50, 330, 23, true, nullptr, nullptr},
    {UI_KindStringEditor, kIdAdminDatabase, 230, 90, 330, 23, true, nullptr, nullptr},
    {UI_KindStringEditor, kIdLogDatabase, 230, 130, 330, 23, true, nullptr, nullptr},
    {UI_KindToggle, kIdCreateVault, 5, 180, 550, 30, true, "Install Tarnway Quenscript Vault",
     nullptr},
    {UI_KindStringEditor, kIdVaultDatabase, 230, 210, 330, 23, true, nullptr, nullptr},
    {UI_KindToggle, kIdInstallDocs, 5, 260, 550, 30, true,
     "Install Tarnway Help and QSX Documentation Database", nullptr},
    {UI_KindStringEditor, kIdDocDatabase, 230, 290, 330, 23, true, nullptr, nullptr},
    kEnd};

// The migration page: a toggle, a title label that the constructor aligns left, and a caption and
// editor pair for each of the Release 1 server and database.
const UI_ChildDescriptor kPage3[] = {
    {UI_KindToggle, kIdMigrate, 5, 10, 565, 50, true,
     "Insert contents of a Release 1 Administrator Database into the Release 2 Administrator",
     nullptr},
    {UI_KindLabel, kIdRelease1Title, 5, 50, 565, 50, false,
     "Release 1 Administrator Database Location", nullptr},
    {UI_KindLabel, kIdRelease1ServerLabel, 5, 90, 228, 30, false, "Ordex Server Name:", nullptr},
    {UI_KindLabel, kIdRelease1DatabaseLabel, 5, 130, 228, 30, false,
     "Administrator Database Filename:", nullptr},
    {UI_KindStringEditor, kIdRelease1Server, 230, 90, 330, 23, true, nullptr, nullptr},
    {UI_KindStringEditor, kIdRelease1Database, 230, 130, 330, 23, true, nullptr, nullptr},
    kEnd};

// Exclusive toggles for the SNMP group, with positions inside the group 56 apart (y 41, 97, 153);
// the End record closes the list the same way kEnd closes a page table.
const UI_ButtonTableRecord kSnmpButtons[] = {
    {UI_ButtonTableRecord::ExOrToggle,
     kIdSnmpNone,
     20,
     41,
     465,
     26,
     0,
     "None - Do not allow SNMP Management of Tarnway",
     {}},
    {UI_ButtonTableRecord::ExOrToggle,
     kIdSnmpQuery,
     20,
     97,
     465,
     26,
     0,
     "Query Only - Only allow Management stations to observe Tarnway Status",
     {}},
    {UI_ButtonTableRecord::ExOrToggle,
     kIdSnmpFull,
     20,
     153,
     465,
     26,
     0,
     "Full - Allow Management stations to control this Tarnway Server",
     {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
// The group record carries its button table in the last field; ShowAll shows and hides only the
// group, whose buttons follow it.
const UI_ChildDescriptor kPage4[] = {
    {UI_KindExOrGroup, kIdSnmpGroup, 10, 10, 555, 220, true, "SNMP Support", kSnmpButtons}, kEnd};

// Three exclusive choices for text translation, laid out like the SNMP buttons, with rows at y 43,
// 98 and 153.
const UI_ButtonTableRecord kTranslateButtons[] = {
    {UI_ButtonTableRecord::ExOrToggle,
     kIdTranslateOff,
     20,
     43,
     465,
     26,
     0,
     "Disabled - All text data is in compatible character sets",
     {}},
    {UI_ButtonTableRecord::ExOrToggle,
     kIdTranslateQmbcs,
     20,
     98,
     465,
     26,
     0,
     "QMBCS only - All non-Ordex data is in compatible character sets",
     {}},
    {UI_ButtonTableRecord::ExOrToggle,
     kIdTranslateOn,
     20,
     153,
     465,
     26,
     0,
     "Enabled - Always translate between different character sets",
     {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
// The translation group, with a left-aligned-by-default help label below it at y 255.
const UI_ChildDescriptor kPage5[] = {
    {UI_KindExOrGroup, kIdTranslateGroup, 10, 10, 555, 220, true, "International Text Translation",
     kTranslateButtons},
    {UI_KindLabel, kIdTranslateHelp, 35, 255, 495, 60, false,
     "If you are unfamiliar with these choices, you are urged to consult\n"
     "the Tarnway Users Guide for more information.  These settings\n"
     "impact performance and may result in inaccurate data if not set appropriately.",
     nullptr},
    kEnd};

// The directory page: its editor gets its starting text in the constructor, and the label under
// the toggle is refilled by SetSystemSettingsText each time ShowPage shows this page.
const UI_ChildDescriptor kPage6[] = {
    {UI_KindLabel, kIdDirectoryHelp, 5, 10, 560, 50, false,
     "Enter the directory specification that you want Tarnway installed in.  If the "
     "directory does not exist, setup will create it.",
     nullptr},
    {UI_KindLabel, kIdDirectoryLabel, 5, 70, 140, 24, false, "Tarnway Directory:", nullptr},
    {UI_KindStringEditor, kIdDirectory, 150, 68, 420, 23, true, nullptr, nullptr},
    {UI_KindToggle, kIdSystemSettings, 5, 160, 555, 24, true,
     "Modify the system settings to ensure the proper operation of Tarnway.", nullptr},
    {UI_KindLabel, kIdSystemSettingsText, 23, 185, 541, 60, false, nullptr, nullptr},
    kEnd};

// The summary label fills the page area; its text is built later, with no text set in this file.
const UI_ChildDescriptor kPage7[] = {
    {UI_KindLabel, kIdSummaryText, 10, 10, 555, 340, false, nullptr, nullptr}, kEnd};

// The progress page's editor starts empty; AppendProgress adds to it and MakeProgressReadOnly
// locks it once its window exists.
const UI_ChildDescriptor kPage8[] = {
    {UI_KindTextEditor, kIdProgress, 10, 10, 555, 340, false, nullptr, nullptr}, kEnd};

// The removal choices mirror the install choices page; the middle button's picture is switched
// between server and client by SetMemberPicture.
const UI_ChildDescriptor kPage9[] = {
    {UI_KindBitmapButton, kIdRemoveCluster, 5, 30, 60, 50, true, nullptr,
     Picture(WizardPicture::removeCluster)},
    {UI_KindLabel, kIdRemoveClusterText, 70, 30, 495, 50, false, nullptr, nullptr},
    {UI_KindBitmapButton, kIdRemoveMember, 5, 95, 60, 50, true, nullptr,
     Picture(WizardPicture::removeServer)},
    {UI_KindLabel, kIdRemoveMemberText, 70, 95, 495, 50, false, nullptr, nullptr},
    {UI_KindBitmapButton, kIdMigrateChoice, 5, 160, 60, 50, true, nullptr,
     Picture(WizardPicture::migrate)},
    {UI_KindLabel, kIdMigrateChoiceText, 70, 160, 495, 50, false, nullptr, nullptr},
    kEnd};

// Two exclusive choices for the program files; the constructor selects kIdDeleteFiles as the
// default.
const UI_ButtonTableRecord kFilesButtons[] = {
    {UI_ButtonTableRecord::ExOrToggle,
     kIdDeleteFiles,
     27,
     43,
     465,
     26,
     0,
     "Delete Tarnway Program Files",
     {}},
    {UI_ButtonTableRecord::ExOrToggle,
     kIdKeepFiles,
     27,
     98,
     465,
     26,
     0,
     "Do Not Delete Tarnway Program Files",
     {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
// The removal warning: a label above the program files group, which starts at y 170 where the
// label's 160 height ends.
const UI_ChildDescriptor kPage10[] = {
    {UI_KindLabel, kIdRemoveWarningText, 10, 10, 555, 160, false, nullptr, nullptr},
    {UI_KindExOrGroup, kIdProgramFilesGroup, 15, 170, 545, 160, true, "Program Files",
     kFilesButtons},
    kEnd};

// Filled later with the removal confirmation text.
const UI_ChildDescriptor kPage11[] = {
    {UI_KindLabel, kIdRemoveConfirmText, 10, 10, 555, 340, false, nullptr, nullptr}, kEnd};

// Its text is kClientTerms, set in the constructor and aligned left there.
const UI_ChildDescriptor kPage12[] = {
    {UI_KindLabel, kIdClientTerms, 10, 10, 555, 340, false, nullptr, nullptr}, kEnd};

// The Beta text label is aligned left in the constructor; no text for it is set in this file.
const UI_ChildDescriptor kPage13[] = {
    {UI_KindLabel, kIdBetaText, 10, 10, 555, 340, false, nullptr, nullptr}, kEnd};

// A table's position here is the page number that ShowPage takes and seen_ records. The
// constructor counts the entries before nullptr (14) and sets lastPage to 13, so a page added here
// needs room in the pages and seen_ arrays.
const UI_ChildDescriptor* const kPages[] = {kPage0,  kInstallChoicesPage,
                                            kPage2,  kPage3,
                                            kPage4,  kPage5,
                                            kPage6,  kPage7,
                                            kPage8,  kPage9,
                                            kPage10, kPage11,
                                            kPage12, kPage13,
                                            nullptr};

// Six spaces before the second line of each choice label; kWidestLine starts with the same six
// spaces.
constexpr char kIndent[] = "      ";

// Pieces of one paragraph are joined with " ", and a single label shows the whole welcome text.
std::string WelcomeText() {
  return std::string("Quendal Tarnway Release 2.0\n\n\n") +
         "Welcome to the Quendal Tarnway Setup program.  This program allows" + " " +
         "you to install or remove Tarnway on your server or workstation computer.\n\n" +
         "Click Quit to quit Setup.  Click Next to continue with the Setup program.\n\n\n\n" +
         "Tarnway is supplied under the terms of its licence agreement." + " " +
         "Copying or distributing it outside those terms is not permitted.";
}

// Shown on the client terms page; the dialog's buttons keep their usual Previous, Next and Quit
// texts, as set in the constructor.
constexpr char kClientTerms[] =
    "Tarnway Development Client\n\n"
    "The Development Client is supplied for building and testing activities and links that "
    "run on a licensed Tarnway Server.  It may be installed on any number of workstations of "
    "the licensee's organization; it may not be used to move production data.\n\n"
    "Press I ACCEPT to agree to these terms and continue, Previous to choose again, or Quit "
    "to leave Setup.";

// The widest line of the pages: the font is the largest that keeps it within the dialog.
constexpr char kWidestLine[] =
    "      Use this option if you want to Delete the entire Tarnway Cluster, including";

}  // namespace

// ---------------------------------------------------------------- pages -------------------

WizardPage::WizardPage(SetupWizard& dialog, const UI_ChildDescriptor* records, UI_Point origin)
    : dialog_(dialog), records_(records) {
  // Each record is copied so the origin can be added without touching the shared static table.
  // With origin (0, 0), as the constructor passes, positions are unchanged. records_ keeps the
  // table's address for ShowAll, which the static tables outlive.
  for (const UI_ChildDescriptor* r = records; r->kind != UI_KindEnd; ++r) {
    UI_ChildDescriptor d = *r;
    d.x += origin.XCoord();
    d.y += origin.YCoord();
    (void)dialog_.AddChild(d);
  }
}

// Children are found again by id, so a record whose child is missing is skipped instead of
// failing.
void WizardPage::ShowAll(bool on) {
  // A group shows and hides its buttons with it.
  for (const UI_ChildDescriptor* r = records_; r->kind != UI_KindEnd; ++r)
    if (UI_VisualObject* c = dialog_.Child(r->id)) (void)(on ? c->Show() : c->Hide());
}

void WizardPage::Show() {
  ShowAll(true);
}
void WizardPage::Hide() {
  ShowAll(false);
}

// ---------------------------------------------------------------- the wizard --------------

SetupWizard::SetupWizard(SetupContext& ctx)
    : UI_Dialog(nullptr, UI_Rectangle(15, 40, 575, 415), kWizardTitle, kButtons), ctx_(ctx) {
  // The wizard's own buttons close nothing: every button is navigation.
  RemoveCloseEvent(1, Event_Select);
  RemoveCloseEvent(2, Event_Select);
  // ChooseFont only picks the font and adds the hidden probe label; it is applied by ApplyFont
  // after every page's children exist.
  ChooseFont();
  // Null so the first ShowPage has no page to hide.
  shownPage = nullptr;
  int n = 0;
  for (; kPages[n] != nullptr; ++n) {
    // Every page adds its children to this one dialog and is hidden at once, so only the page
    // ShowPage picks is ever visible.
    pages[size_t(n)] = std::make_unique<WizardPage>(*this, kPages[n], UI_Point(0, 0));
    pages[size_t(n)]->Hide();
  }
  lastPage = n - 1;
  // Run after all pages are built so the font reaches every child, including those in groups,
  // through ApplyFont's recursion.
  ApplyFont(*this);

  SetText(kIdWelcomeText, WelcomeText());
  SetText(kIdNewClusterText,
          std::string("Create a new Tarnway Cluster and install the first Tarnway Server\n") +
              kIndent +
              "Use this option if this is the first Tarnway Server in your organization.");
  SetText(kIdAddServerText,
          std::string("Install Additional Tarnway Server in an existing Cluster\n") + kIndent +
              "Use this option if this Server will use a previously installed Administrator\n" +
              kIndent + "database.");
  SetText(kIdAddClientText,
          std::string("Install a new Tarnway Development Client in an existing Cluster\n") +
              kIndent + "Use this option to add a Development Client that will use a previously\n" +
              kIndent + "installed Administrator database.");
  SetText(kIdRemoveClusterText,
          std::string("Remove the Tarnway Cluster\n") + kIndent +
              "Use this option if you want to Delete the entire Tarnway Cluster, including\n" +
              kIndent + "the Administrator and Log databases from the Ordex Server.");
  SetText(kIdMigrateChoiceText,
          std::string("Migrate a Tarnway Release 1 Administrator Database\n") + kIndent +
              "Use this option if you want to upgrade and insert the contents of a Release 1\n" +
              kIndent + "Administrator database into your current Release 2 Administrator.");
  SetText(kIdClientTerms, kClientTerms);
  // Paragraphs read from the left; short captions keep the labels' centred default.
  for (long id : {kIdWelcomeText, kIdDirectoryHelp, kIdNewClusterText, kIdAddServerText,
                  kIdSummaryText, kIdRemoveClusterText, kIdRemoveMemberText, kIdRemoveWarningText,
                  kIdAddClientText, kIdRemoveConfirmText, kIdRelease1Title, kIdSystemSettingsText,
                  kIdClientTerms, kIdMigrateChoiceText, kIdBetaText})
    if (UI_Label* l = LabelAt(id)) (void)l->SetAlignment(UI_Label::AlignLeft);
  // The caption is set here, not in the table, and keeps its two spaces as written.
  SetText(kIdMemberNameLabel, "Tarnway  Name:");
  // Delete is the default choice; RunRemove still deletes only when both removal pages were seen.
  if (UI_ExOrButtonGroup* g = GroupAt(kIdProgramFilesGroup)) (void)g->Select(kIdDeleteFiles);
  // Default database file names for the editors of the field page.
  SetText(kIdAdminDatabase, "QTWADM.ODB");
  SetText(kIdLogDatabase, "QTWLOG.ODB");
  SetText(kIdVaultDatabase, "QTWVLT.ODB");
  SetText(kIdDocDatabase, "QTW20DOC.ODB");

  // The welcome page is the starting point; DetectInstallation below may store another page into
  // currentPage.
  currentPage = kPageWelcome;
  SetText(kIdPrevious, kPreviousText);
  SetText(kIdNext, kNextText);
  SetText(kIdQuit, kQuitText);

  // An installation directory that is not absolute (a twmain.ini written by hand) is no
  // place to act on: the kit's own directory, and its twmain.ini, stand instead.
  const char* dir = TWFileExeDir();
  (void)SetField(ctx_.installDir, dir && dir[0] == '/' ? dir : ctx_.setupDir);
  // The editor starts at the kit's directory, or at kFallbackInstallDir when that directory cannot
  // be written, while ctx_.installDir was set from the executable's directory above.
  SetText(kIdDirectory,
          SetupDirIsReadOnly() ? std::string(kFallbackInstallDir) : std::string(ctx_.setupDir));
  (void)DetectInstallation();
  // Shows whichever page currentPage names after detection, since WithFlow writes the flow's page
  // back before returning.
  ShowPage(currentPage);
}

SetupWizard::~SetupWizard() = default;

// The title is set again once the base class has made the native window; a failure of either step
// reports false.
bool SetupWizard::MakeInterface() {
  if (!UI_Dialog::MakeInterface()) return false;
  return SetTitle(kWizardTitle);
}

namespace {
// DEFAULT_GUI_FONT: the font the system's dialogs are drawn in.
constexpr int kDialogStockFont = 17;
}  // namespace

void SetupWizard::ChooseFont() {
  // A hidden 2-by-2 label; ApplyFont skips it by id, so it keeps the library's own font.
  UI_ChildDescriptor probe = {UI_KindLabel, kIdFontProbe, 0, 0, 2, 2, false, nullptr, nullptr};
  (void)AddChild(probe);
  if (UI_VisualObject* p = FindChild(kIdFontProbe)) p->Hide();
  // Buffer of 201 with length 200 passed in, leaving room for the terminator; a zero return means
  // the variable was found and copied.
  char name[201] = "";
  uint32_t length = sizeof name - 1;
  std::string wanted = TWPlatGetEnv("TWSETUPFONT", name, &length) == 0 ? name : "";
  // Both an unset variable and an empty one fall back to Arial.
  if (wanted.empty()) wanted = "Arial";
  // The face the display gives for the name, else the first listed face that contains it.
  // A face the display lacks is expected here: the library's warning about it is held back.
  struct Quiet {
    // The handler is swapped back in the destructor, so it is restored on the early return below
    // as well.
    CL_ErrorHandler old = CL_Error::SetWarningHandler([](const char*) { return true; });
    ~Quiet() { CL_Error::SetWarningHandler(old); }
  } quiet;
  std::string face;
  UI_Font asked(wanted.c_str(), 2, 0);
  // Substring match: asking for "Arial" accepts any face whose name contains "Arial".
  if (std::string(asked.TypeFace().AsPtr()).find(wanted) != std::string::npos) {
    face = asked.TypeFace().AsPtr();
  } else {
    for (const UI_FontInfo& f : UI_Font::EnumerateFonts())
      if (std::string(f.TypeFace().AsPtr()).find(wanted) != std::string::npos) {
        face = f.TypeFace().AsPtr();
        break;
      }
  }
  // When no face matched, the stock-font flag is set and dialogFont_ stays null, so ApplyFont
  // takes its stock branch.
  if (face.empty()) {
    // The library's default font is the system's bold one, too wide for the pages' longest
    // lines: the pages take the system's dialog font instead.
    dialogStockFont_ = true;
    return;
  }
  UI_Font measure(face.c_str(), 2, 0);
  // WizardFontSize calls this with candidate point sizes; each call resizes measure and returns
  // the pixel width of kWidestLine at that size.
  const short size = WizardFontSize([&](short points) {
    (void)measure.PointSize(points);
    return long(measure.Width(kWidestLine));
  });
  // A size of zero or less leaves both dialogFont_ and the stock flag unset, so ApplyFont returns
  // at once and the library default stays.
  if (size > 0) dialogFont_ = std::make_unique<UI_FontDesc>(face.c_str(), size, 0);
}

void SetupWizard::ApplyFont(UI_VisualObject& o) {
  if (!dialogFont_ && !dialogStockFont_) return;
  // Depth first over every child; a chosen face is set on each, otherwise only children with a
  // font of their own are switched to the stock font.
  for (UI_VisualObject* c : o.Children()) {
    if (c->ViewId() == kIdFontProbe) {
    } else if (dialogFont_) {
      (void)c->SetFont(*dialogFont_);
    } else if (UI_Font* f = c->Font()) {
      (void)f->UseStock(kDialogStockFont);
    }
    ApplyFont(*c);
  }
}

void SetupWizard::SetMemberPicture(bool client) {
  // The picture is switched only when the child is a bitmap button and the new bitmap builds; on a
  // failed build BitmapChanged is not called.
  auto* b = dynamic_cast<UI_BitmapPushButton*>(FindChild(kIdRemoveMember));
  if (b && b->Bitmap()->BuildFrom(WizardPictureData(client ? WizardPicture::removeClient
                                                           : WizardPicture::removeServer)))
    (void)b->BitmapChanged();
}

void SetupWizard::ShowPage(int page) {
  // Out-of-range pages and the page already shown are ignored, so in those cases the button states
  // and seen_ are left as they were.
  if (page < 0 || page > lastPage || pages[size_t(page)].get() == shownPage) return;
  // Quit is not touched here; pages with no Next button are left by choosing one of their picture
  // buttons.
  switch (page) {
    case kPageWelcome:
    case kPageBetaUpgrade:
      EnableControl(kIdPrevious, false);
      EnableControl(kIdNext, true);
      break;
    case kPageInstallChoice:
    case kPageProgress:
    case kPageRemoveChoice:
      EnableControl(kIdPrevious, false);
      EnableControl(kIdNext, false);
      break;
    default:
      EnableControl(kIdPrevious, true);
      EnableControl(kIdNext, true);
      break;
  }
  if (shownPage) shownPage->Hide();
  shownPage = pages[size_t(page)].get();
  shownPage->Show();
  // seen_ records every page shown; the runs read it through PageSeen.
  seen_[size_t(page)] = true;
  if (page == kPageDirectory) SetSystemSettingsText();
}

// Next keeps whatever state it had, while Previous and Quit are enabled so the user can go back
// and correct the situation.
void SetupWizard::ShowRetryHint() {
  if (UI_StringEditor* e = EditorAt(kIdProgress))
    e->Text() =
        (std::string(e->Text().AsPtr()) + "\r\n\r\nPlease correct the situation and try again.")
            .c_str();
  EnableControl(kIdPrevious, true);
  EnableControl(kIdQuit, true);
}

// Before the editor has a window the text is only stored; afterwards the caret is moved past the
// last character and scrolled into view, so the newest line stays visible.
void SetupWizard::AppendProgress(std::string_view text) {
  UI_StringEditor* e = EditorAt(kIdProgress);
  if (!e) return;
  CL_String& t = e->Text();
  t = (std::string(t.AsPtr()) + SetupProgressText(text)).c_str();
  if (e->WindowHandle()) {
    HWND h = twui::Hwnd(e->WindowHandle());
    int n = GetWindowTextLengthW(h);
    SendMessageW(h, EM_SETSEL, WPARAM(n), LPARAM(n));
    SendMessageW(h, EM_SCROLLCARET, 0, 0);
  }
}

void SetupWizard::MakeProgressReadOnly() {
  // It has no effect until the native window exists; the read-only flag is set on the window only.
  if (UI_VisualObject* e = FindChild(kIdProgress); e && e->WindowHandle())
    SendMessageW(twui::Hwnd(e->WindowHandle()), EM_SETREADONLY, TRUE, 0);
}

void SetupWizard::RequestQuit() {
  // The application's quit (an Event_Quit from its top window) ends the run. While the
  // wizard is still being built it is no top window yet: the loop is then told to end
  // before it starts.
  UI_Application* app = UI_Application::Instance();
  // Only the application's root window may quit through the application; otherwise the
  // controller's quit is posted, which SetupRunWizard checks before running the loop.
  if (app && app->Root() == this)
    app->Quit();
  else
    UI_Controller::Instance().Quit(0);
}

// Before the window exists the box is opened with no owner.
void SetupWizard::ErrorBox(const std::string& text) {
  (void)UI_MessageBox(text.c_str(), kErrorTitle, WindowHandle() ? this : nullptr, 0, 2);
}

// A missing child yields an empty string; labels and editors give their text, and any other
// control its title.
std::string SetupWizard::TextOf(long id) const {
  UI_VisualObject* c = FindChild(id);
  if (!c) return std::string();
  if (auto* l = dynamic_cast<UI_Label*>(c)) return l->Text().AsPtr();
  if (auto* e = dynamic_cast<UI_StringEditor*>(c)) return e->Text().AsPtr();
  return c->Title().AsPtr();
}

// Mirrors TextOf: labels and editors take text, and other controls, such as the navigation
// buttons, take a title.
void SetupWizard::SetText(long id, std::string_view text) {
  UI_VisualObject* c = FindChild(id);
  if (!c) return;
  std::string s(text);
  if (auto* l = dynamic_cast<UI_Label*>(c))
    l->Text() = s.c_str();
  else if (auto* e = dynamic_cast<UI_StringEditor*>(c))
    e->Text() = s.c_str();
  else
    (void)c->SetTitle(s.c_str());
}

// A missing child or one that is not a toggle reads as unchecked.
bool SetupWizard::Checked(long id) const {
  auto* t = dynamic_cast<UI_ToggleButton*>(FindChild(id));
  return t && t->State().Value() != 0;
}

void SetupWizard::SetChecked(long id, bool on) {
  // Non-toggles are ignored, and a set toggle stores 1.
  if (auto* t = dynamic_cast<UI_ToggleButton*>(FindChild(id))) t->State() = on ? 1 : 0;
}

void SetupWizard::EnableControl(long id, bool on) {
  // Ids with no child are ignored, so pages can name controls another page owns.
  if (UI_VisualObject* c = FindChild(id)) (void)(on ? c->Enable() : c->Disable());
}

}  // namespace tw::install::gui
