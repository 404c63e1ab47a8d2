// The visual classes on Wine's Win32, asked of Win32 itself. Runs under Xvfb.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "build_interface.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/probe.h"
#include "window_fixture.h"

namespace {

using namespace ui_probe;

// Control ids of the table's children, each unique within the dialog and starting at 10 so none
// clashes with 1 and 2, the ids of the OK and Cancel buttons; the checks below look children up by
// them with ById, Child and FindChild.
enum : long {
  kLabel = 10,
  kEdit = 11,
  kText = 12,
  kToggle = 13,
  kList = 14,
  kMulti = 15,
  kCombo = 16,
  kHBar = 17,
  kVBar = 18,
  kGroup = 19,
  kRadioA = 20,
  kRadioB = 21,
  kChecks = 22,
  kCheckA = 23,
  kCheckB = 24,
  kPanel = 25,
  kInner = 26,
  kHidden = 27,
  kDisabled = 28,
};

// Positions are relative to the group: radio A is expected at 308,56, the group's 300,40 plus
// 8,16. The End record closes the table.
const UI_ButtonTableRecord kRadios[] = {
    {UI_ButtonTableRecord::ExOrToggle, kRadioA, 8, 16, 80, 20, 0, "Alpha", {}},
    {UI_ButtonTableRecord::ExOrToggle, kRadioB, 8, 40, 80, 20, 0, "Beta", {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
// Toggle records make independent check boxes; check A is expected at 428,56, the group's 420,40
// plus 8,16.
const UI_ButtonTableRecord kChecksTable[] = {
    {UI_ButtonTableRecord::Toggle, kCheckA, 8, 16, 80, 20, 0, "Left", {}},
    {UI_ButtonTableRecord::Toggle, kCheckB, 8, 40, 80, 20, 0, "Right", {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
// The inner editor is expected at 4,4, the table's own numbers, not shifted by the panel's
// 300,250.
const UI_ChildDescriptor kPanelTable[] = {
    {UI_KindStringEditor, kInner, 4, 4, 100, 22, true, "inner", nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

// One record per child ends with UI_KindEnd; the last field points to a sub-table for groups and
// the composite. The combo box is checked only by class and the OK and Cancel buttons use ids 1
// and 2.
const UI_ChildDescriptor kTable[] = {
    {UI_KindLabel, kLabel, 10, 10, 120, 20, false, "Name:", nullptr},
    {UI_KindStringEditor, kEdit, 140, 10, 150, 22, true, "first", nullptr},
    {UI_KindTextEditor, kText, 10, 40, 280, 60, true, "line one", nullptr},
    {UI_KindToggle, kToggle, 10, 110, 120, 20, true, "Check me", nullptr},
    {UI_KindSingleSelView, kList, 10, 140, 130, 80, true, nullptr, nullptr},
    {UI_KindMultiSelView, kMulti, 150, 140, 130, 80, true, nullptr, nullptr},
    {UI_KindComboBox, kCombo, 300, 10, 120, 120, true, nullptr, nullptr},
    {UI_KindHScrollBar, kHBar, 10, 230, 200, 16, true, nullptr, nullptr},
    {UI_KindVScrollBar, kVBar, 400, 140, 16, 100, true, nullptr, nullptr},
    {UI_KindExOrGroup, kGroup, 300, 40, 100, 70, false, "Pick", kRadios},
    {UI_KindOrGroup, kChecks, 420, 40, 100, 70, false, "Flags", kChecksTable},
    {UI_KindComposite, kPanel, 300, 250, 120, 40, true, nullptr, kPanelTable},
    {UI_KindPushButton, 1, 240, 300, 80, 26, true, "OK", nullptr},
    {UI_KindPushButton, 2, 330, 300, 80, 26, true, "Cancel", nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

// WindowFixture flushes the events a test leaves queued in TearDown and collects the library's
// warnings in g_warnings.
class Win32Test : public WindowFixture {};

// Linear search in probe order, so with duplicate ids the first match wins.
UI_ProbeWindow ById(const std::vector<UI_ProbeWindow>& ws, long id) {
  for (const auto& w : ws)
    if (w.id == id) return w;
  // A miss is a non-fatal failure; the default window returned makes the caller's field checks
  // fail instead of crashing.
  ADD_FAILURE() << "no child window with id " << id;
  return {};
}

template <class T>
T* As(UI_VisualObject* o) {
  auto* t = dynamic_cast<T*>(o);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void.
  EXPECT_NE(t, nullptr);
  return t;
}

TEST_F(Win32Test, DialogFromTemplateShowsItsChildren) {
  // A long title with characters outside ASCII: the template holds it whole.
  std::string title = "Réglages — " + std::string(200, 'x');
  // The title mixes accented letters and a dash with 200 plain characters, so a dropped or
  // shortened byte would show in the comparison below.
  UI_Dialog dlg(nullptr, UI_Rectangle(50, 50, 560, 360), title.c_str(), kTable);
  ASSERT_TRUE(BuildInterface(dlg));
  EXPECT_EQ(UI_ProbeInfo(dlg.WindowHandle()).text, title);
  // "#32770" is Win32's class for dialog boxes, so the dialog is made from a dialog template.
  EXPECT_EQ(UI_ProbeInfo(dlg.WindowHandle()).cls, "#32770");

  std::vector<UI_ProbeWindow> ws = UI_ProbeChildren(dlg.WindowHandle());
  struct Want {
    long id;
    const char* cls;
    const char* text;
    long x, y, w, h;
    std::uint32_t button_type;  // kBsTypeMask bits for buttons
  } wants[] = {
      {kLabel, "Static", "Name:", 10, 10, 120, 20, 0},
      {kEdit, "Edit", "first", 140, 10, 150, 22, 0},
      {kText, "Edit", "line one", 10, 40, 280, 60, 0},
      {kToggle, "Button", "Check me", 10, 110, 120, 20, kBsAutoCheckBox},
      {kList, "ListBox", "", 10, 140, 130, 80, 0},
      {kMulti, "ListBox", "", 150, 140, 130, 80, 0},
      {kHBar, "ScrollBar", "", 10, 230, 200, 16, 0},
      {kVBar, "ScrollBar", "", 400, 140, 16, 100, 0},
      {kGroup, "Button", "Pick", 300, 40, 100, 70, kBsGroupBox},
      {kRadioA, "Button", "Alpha", 308, 56, 80, 20, kBsAutoRadioButton},
      {kRadioB, "Button", "Beta", 308, 80, 80, 20, kBsAutoRadioButton},
      {kCheckA, "Button", "Left", 428, 56, 80, 20, kBsAutoCheckBox},
      {kInner, "Edit", "inner", 4, 4, 100, 22, 0},
      {1, "Button", "OK", 240, 300, 80, 26, kBsPushButton},
      {2, "Button", "Cancel", 330, 300, 80, 26, kBsPushButton},
  };
  for (const auto& w : wants) {
    // Failures inside the loop report which child's id was being checked.
    SCOPED_TRACE(w.id);
    UI_ProbeWindow got = ById(ws, w.id);
    EXPECT_EQ(got.cls, w.cls);
    EXPECT_EQ(got.text, w.text);
    EXPECT_EQ(got.x, w.x);
    EXPECT_EQ(got.y, w.y);
    EXPECT_EQ(got.width, w.w);
    EXPECT_EQ(got.height, w.h);
    EXPECT_TRUE(got.style & kWsChild);
    EXPECT_TRUE(got.visible);
    // w.cls is a const char*, so it is wrapped in a std::string to compare text rather than
    // pointers.
    if (w.cls == std::string("Button")) {
      // Only button classes compare type bits; for other classes button_type is 0 and unused.
      EXPECT_EQ(got.style & kBsTypeMask, w.button_type);
    }
  }
  // The two editors and the two lists share a Win32 class, so only their style bits tell them
  // apart.
  EXPECT_TRUE(ById(ws, kText).style & kEsMultiline);
  EXPECT_TRUE(ById(ws, kMulti).style & kLbsMultipleSel);
  EXPECT_FALSE(ById(ws, kList).style & kLbsMultipleSel);
  EXPECT_EQ(ById(ws, kCombo).cls, "ComboBox");

  // An id that no child has, and one of a grandchild: no object, and no misuse either.
  EXPECT_EQ(dlg.Child(999), nullptr);
  // Child looks only at direct children: the radio belongs to the group. FindChild searches deeper
  // and finds it, and neither lookup may log a warning.
  EXPECT_EQ(dlg.Child(kRadioA), nullptr);
  EXPECT_NE(dlg.FindChild(kRadioA), nullptr);
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(Win32Test, ControlsFollowTheirModelsBothWays) {
  UI_Dialog dlg(nullptr, UI_Rectangle(50, 50, 560, 360), "Models", kTable);
  ASSERT_TRUE(BuildInterface(dlg));
  // The array ends with a null; the count of 3 checked below shows the sequence built with -1
  // stops there.
  const char* fruit[] = {"apple", "pear", "plum", nullptr};

  // Labels and editors: model to window, window to model.
  auto* label = As<UI_Label>(dlg.Child(kLabel));
  // Assigning to the model is enough to update the window; no explicit call is made.
  label->Text() = "Changed:";
  EXPECT_EQ(UI_ProbeInfo(label->WindowHandle()).text, "Changed:");
  for (long id : {kEdit, kText}) {
    auto* ed = As<UI_StringEditor>(dlg.Child(id));
    ed->Text() = "from the model";
    EXPECT_EQ(UI_ProbeInfo(ed->WindowHandle()).text, "from the model");
    // The text changes from outside, as typing would, and the model must read it back, non-ASCII
    // included.
    UI_ProbeSetText(ed->WindowHandle(), "typed ünïcode");
    EXPECT_STREQ(ed->Text().AsPtr(), "typed ünïcode");
  }

  // Check box.
  auto* toggle = As<UI_ToggleButton>(dlg.Child(kToggle));
  toggle->State() = 1;
  EXPECT_EQ(UI_ProbeSend(toggle->WindowHandle(), kBmGetCheck), 1);
  // A click flips the check from 1 to 0, and both the model and the control agree.
  UI_ProbeClick(toggle->WindowHandle());
  EXPECT_EQ(toggle->State().Value(), 0);
  EXPECT_EQ(UI_ProbeSend(toggle->WindowHandle(), kBmGetCheck), 0);

  // Lists: items and selection both ways.
  auto* list = As<UI_StringView>(dlg.Child(kList));
  list->Items() = CL_StringSequence(fruit, -1);
  EXPECT_EQ(UI_ProbeSend(list->WindowHandle(), kLbGetCount), 3);
  list->Selection() = 2;
  EXPECT_EQ(UI_ProbeSend(list->WindowHandle(), kLbGetCurSel), 2);
  UI_ProbeChooseItem(list->WindowHandle(), 1);
  EXPECT_EQ(list->Selection().Value(), 1);

  auto* multi = As<UI_MultiSelStringView>(dlg.Child(kMulti));
  multi->Items() = CL_StringSequence(fruit, -1);
  CL_IntegerSet ends;
  ends.Add(0);
  ends.Add(2);
  // LB_GETSEL returns a positive value for a selected item and 0 otherwise, so items 0 and 2 are
  // on and 1 is off.
  multi->Selection() = ends;
  EXPECT_GT(UI_ProbeSend(multi->WindowHandle(), kLbGetSel, 0), 0);
  EXPECT_EQ(UI_ProbeSend(multi->WindowHandle(), kLbGetSel, 1), 0);
  EXPECT_GT(UI_ProbeSend(multi->WindowHandle(), kLbGetSel, 2), 0);
  // CL_IntegerSet(a, b) is the range a..b, as CL_IntegerSet(kCheckB, kCheckB) below shows:
  // toggling item 1 turns {0, 2} into {0, 1, 2}.
  UI_ProbeToggleItem(multi->WindowHandle(), 1);
  EXPECT_TRUE(multi->Selection().IsEqual(CL_IntegerSet(0, 2)));

  auto* combo = As<UI_ComboBox>(dlg.Child(kCombo));
  combo->Items() = CL_StringSequence(fruit, -1);
  EXPECT_EQ(UI_ProbeSend(combo->WindowHandle(), kCbGetCount), 3);
  combo->Selection() = 1;
  EXPECT_EQ(UI_ProbeSend(combo->WindowHandle(), kCbGetCurSel), 1);
  UI_ProbeChooseItem(combo->WindowHandle(), 2);
  EXPECT_EQ(combo->Selection().Value(), 2);

  // Scroll bars keep within their range.
  for (long id : {kHBar, kVBar}) {
    auto* bar = As<UI_ScrollBar>(dlg.Child(id));
    // Trace for the range 0..50: position 20, one line down gives 21, the dropped thumb gives 45,
    // and the bottom gives 50, the top of the range, in both model and control.
    ASSERT_TRUE(bar->SetRange(0, 50));
    bar->SetPosition(20);
    EXPECT_EQ(UI_ProbeSend(bar->WindowHandle(), kSbmGetPos), 20);
    UI_ProbeScroll(bar->WindowHandle(), 1);  // line down
    EXPECT_EQ(bar->Position(), 21);
    UI_ProbeScroll(bar->WindowHandle(), 4, 45);  // thumb dropped
    EXPECT_EQ(bar->Position(), 45);
    UI_ProbeScroll(bar->WindowHandle(), 7);  // bottom
    EXPECT_EQ(bar->Position(), 50);
    EXPECT_EQ(UI_ProbeSend(bar->WindowHandle(), kSbmGetPos), 50);
    // A reversed range is refused with a warning; the two bars give the two warnings counted at
    // the end.
    EXPECT_FALSE(bar->SetRange(10, 5));
  }

  // Button groups.
  auto* group = As<UI_ExOrButtonGroup>(dlg.Child(kGroup));
  // The group's model holds the chosen button's id; setting it checks B and unchecks A.
  group->Selection() = kRadioB;
  EXPECT_EQ(UI_ProbeSend(dlg.FindChild(kRadioB)->WindowHandle(), kBmGetCheck), 1);
  EXPECT_EQ(UI_ProbeSend(dlg.FindChild(kRadioA)->WindowHandle(), kBmGetCheck), 0);
  UI_ProbeClick(dlg.FindChild(kRadioA)->WindowHandle());
  EXPECT_EQ(group->Selection().Value(), kRadioA);
  EXPECT_EQ(UI_ProbeSend(dlg.FindChild(kRadioB)->WindowHandle(), kBmGetCheck), 0);

  auto* checks = As<UI_OrButtonGroup>(dlg.Child(kChecks));
  // Clicking B alone gives the one-element set {kCheckB}; assigning {kCheckA} then checks A and
  // clears B.
  UI_ProbeClick(dlg.FindChild(kCheckB)->WindowHandle());
  EXPECT_TRUE(checks->Selection().IsEqual(CL_IntegerSet(kCheckB, kCheckB)));
  checks->Selection() = CL_IntegerSet(kCheckA, kCheckA);
  EXPECT_EQ(UI_ProbeSend(dlg.FindChild(kCheckA)->WindowHandle(), kBmGetCheck), 1);
  EXPECT_EQ(UI_ProbeSend(dlg.FindChild(kCheckB)->WindowHandle(), kBmGetCheck), 0);
  EXPECT_EQ(g_warnings.size(), 2u);  // the two refused ranges
}

struct SelectCounter {
  UI_VisualObject* from = nullptr;
  int count = 0;
  long last = 0;
  // Counts the group's own announcements; every event goes on (true), the buttons' selects
  // that climb through the group among them.
  bool On(const UI_Event& e) {
    // Events from other origins, such as the buttons' own selects passing through the group, are
    // not counted but still go on.
    if (e.Origin() != from) return true;
    ++count;
    last = e.param;
    return true;
  }
};

TEST_F(Win32Test, GroupAnnouncesEachClickOnce) {
  UI_Dialog dlg(nullptr, UI_Rectangle(50, 50, 560, 360), "Group", kTable);
  ASSERT_TRUE(BuildInterface(dlg));
  auto* group = As<UI_ExOrButtonGroup>(dlg.Child(kGroup));
  UI_Controller& c = UI_Controller::Instance();
  // The first click also gives the radio the focus, which an unchecked radio tells its
  // parent of as well: it comes before the count.
  UI_ProbeClick(dlg.FindChild(kRadioA)->WindowHandle());
  // Flushing before the binding is added keeps the first click's events, focus notice included,
  // out of the count.
  c.FlushEventQueue();
  // from is the group, so only the group's own select events count.
  SelectCounter counter{group};
  group->AddEventBinding(Event_Select,
                         UI_EventBinding1<SelectCounter>(&counter, &SelectCounter::On));

  struct Step {
    const char* what;
    std::function<void()> act;
    int count;
    long last;
  } steps[] = {
      // Each click is announced, on the radio that is already on too.
      {"click A again", [&] { UI_ProbeClick(dlg.FindChild(kRadioA)->WindowHandle()); }, 1, kRadioA},
      // A choice made through the model sets the buttons and announces nothing.
      {"model to B", [&] { group->Selection() = kRadioB; }, 1, kRadioA},
      {"Select B again", [&] { group->Select(kRadioB); }, 1, kRadioA},
      {"click A", [&] { UI_ProbeClick(dlg.FindChild(kRadioA)->WindowHandle()); }, 2, kRadioA},
  };
  // Expected counts are cumulative: 1 after the repeated click, unchanged through the two
  // model-side choices, then 2 on the last click.
  for (const auto& s : steps) {
    s.act();
    c.FlushEventQueue();  // ends: nothing posts itself again
    EXPECT_EQ(counter.count, s.count) << s.what;
    EXPECT_EQ(counter.last, s.last) << s.what;
  }
}

const UI_ChildDescriptor kTabTable[] = {
    {UI_KindStringEditor, 1, 10, 10, 100, 22, true, "one", nullptr},
    {UI_KindPushButton, kHidden, 10, 40, 100, 22, true, "hidden", nullptr},
    {UI_KindPushButton, kDisabled, 10, 70, 100, 22, true, "disabled", nullptr},
    {UI_KindLabel, 30, 10, 100, 100, 22, false, "no stop", nullptr},
    {UI_KindStringEditor, 2, 10, 130, 100, 22, true, "two", nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

TEST_F(Win32Test, TabNeverLandsOnHiddenOrDisabledControls) {
  UI_Dialog dlg(nullptr, UI_Rectangle(80, 80, 200, 200), "Tabs", kTabTable);
  // Both are set before the windows exist, so the built windows start out hidden and disabled.
  dlg.Child(kHidden)->Hide();
  dlg.Child(kDisabled)->Disable();
  ASSERT_TRUE(BuildInterface(dlg));
  UI_Controller& c = UI_Controller::Instance();
  UI_VisualObject* one = dlg.Child(1);
  UI_VisualObject* two = dlg.Child(2);
  // Win32's focus and the dialog's focus child are set together so that tabbing starts from the
  // same place in both.
  ASSERT_TRUE(one->TakeFocus());
  dlg.SetFocusChild(one);

  struct Step {
    bool shift;
    UI_VisualObject* want;
  } steps[] = {{false, two}, {false, one}, {true, two}, {true, one}};
  for (const auto& s : steps) {
    // The TAB is sent to whichever window has the focus now, as a keyboard would send it.
    UI_ProbeType(UI_ProbeFocus(), '\t', s.shift);
    c.FlushEventQueue();
    EXPECT_EQ(UI_ProbeFocus(), s.want->WindowHandle()) << (s.shift ? "shift-TAB" : "TAB");
  }
  UI_ProbeType(UI_ProbeFocus(), '\t', false);  // leave the shift state clear

  // Everything hidden: moving the focus ends at once and changes nothing.
  one->Hide();
  two->Hide();
  // MoveFocus reports true even when no child qualifies and the focus stays where it was.
  EXPECT_TRUE(dlg.MoveFocus(1));
  EXPECT_TRUE(dlg.MoveFocus(-1));
  c.FlushEventQueue();
  // A hidden child may still be named the focus child; a disabled one may not.
  EXPECT_TRUE(dlg.SetFocusChild(one));
  EXPECT_FALSE(dlg.SetFocusChild(dlg.Child(kDisabled)));
}

TEST_F(Win32Test, ModalRunsEndOnTheirClosingEvents) {
  UI_Controller& c = UI_Controller::Instance();
  struct Case {
    const char* what;
    long default_id;
    std::function<void(UI_Dialog&)> act;
    long id, type;
  } cases[] = {
      {"OK", -1, [](UI_Dialog& d) { UI_ProbePostClick(d.Child(1)->WindowHandle()); }, 1,
       Event_Select},
      {"Cancel", -1, [](UI_Dialog& d) { UI_ProbePostClick(d.Child(2)->WindowHandle()); }, 2,
       Event_Select},
      {"Enter takes the default", 1,
       [](UI_Dialog& d) { UI_ProbePostInModalRun(d.Child(kEdit)->WindowHandle(), kWmChar, '\r', 1); }, 1, Event_Select},
      {"close box", -1, [](UI_Dialog& d) { UI_ProbePost(d.WindowHandle(), kWmClose); }, -1, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // default_id -1 gives no default button; 1 makes OK the button Enter chooses.
    UI_Dialog dlg(nullptr, UI_Rectangle(60, 60, 560, 360), k.what, kTable, nullptr, k.default_id);
    ASSERT_TRUE(BuildInterface(dlg));
    // A click on another child does not end the run.
    UI_ProbePostClick(dlg.Child(kToggle)->WindowHandle());
    k.act(dlg);
    // The run returns the id and event type of the event that ended it; the close box gives -1 and
    // 0.
    std::pair<long, long> r = dlg.ExecuteModal();
    EXPECT_EQ(r.first, k.id);
    EXPECT_EQ(r.second, k.type);
    // Dispatches what the run left queued before this case's dialog is destroyed at the end of the
    // iteration.
    c.FlushEventQueue();
  }
}

TEST_F(Win32Test, MessageBoxAnswers) {
  struct Case {
    // buttons selects the set shown, press is the Win32 button id the probe answers with, and
    // answer is the library's code: OK 1, Cancel 2, Yes 3, No 4, whatever the set.
    int buttons, press, answer;
  } cases[] = {{0, kIdOk, 1}, {1, kIdOk, 1}, {1, kIdCancel, 2}, {2, kIdYes, 3},
               {2, kIdNo, 4}, {3, kIdNo, 4}, {3, kIdCancel, 2}};
  for (const auto& k : cases) {
    // The probe is given the caption of the box it is to answer, so each case gets a caption of
    // its own.
    std::string caption = "Question " + std::to_string(k.buttons) + "/" + std::to_string(k.press);
    UI_ProbeAnswerMessageBox(caption.c_str(), k.press);
    EXPECT_EQ(UI_MessageBox("Go on?", caption.c_str(), nullptr, k.buttons, 3), k.answer) << caption;
  }
}

}  // namespace
