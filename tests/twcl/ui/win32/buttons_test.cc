// Button groups at the keyboard, label alignment and list selections of any size, on Wine's
// Win32 and asked of Win32 itself. Runs under Xvfb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../collect_warnings.h"
#include "build_interface.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/probe.h"

namespace {

using namespace ui_probe;

// Ids of the dialog's children and of the buttons inside its two groups.
enum : long {
  kBefore = 10,
  kGroup = 11,
  kRadioA = 12,
  kRadioB = 13,
  kRadioC = 14,
  kAfter = 15,
  kChecks = 16,
  kCheckLow = 5,
  kCheckHigh = 40,
  kCheckHuge = 100000,
  kLabel = 20,
  kList = 21,
  kMulti = 22,
};

// Three radio buttons, ended by the End record.
const UI_ButtonTableRecord kRadios[] = {
    {UI_ButtonTableRecord::ExOrToggle, kRadioA, 8, 16, 90, 20, 0, "Alpha", {}},
    {UI_ButtonTableRecord::ExOrToggle, kRadioB, 8, 40, 90, 20, 0, "Beta", {}},
    {UI_ButtonTableRecord::ExOrToggle, kRadioC, 8, 64, 90, 20, 0, "Gamma", {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
// Ids far beyond the bits of a 32-bit mask.
const UI_ButtonTableRecord kChecksTable[] = {
    {UI_ButtonTableRecord::Toggle, kCheckLow, 8, 16, 90, 20, 0, "Low", {}},
    {UI_ButtonTableRecord::Toggle, kCheckHigh, 8, 40, 90, 20, 0, "High", {}},
    {UI_ButtonTableRecord::Toggle, kCheckHuge, 8, 64, 90, 20, 0, "Huge", {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
// The dialog's children; the buttons of kRadios and kChecksTable become children of their groups,
// not of the dialog.
const UI_ChildDescriptor kTable[] = {
    {UI_KindStringEditor, kBefore, 10, 10, 120, 22, true, "before", nullptr},
    {UI_KindExOrGroup, kGroup, 10, 40, 120, 95, false, "Pick", kRadios},
    {UI_KindPushButton, kAfter, 10, 145, 120, 24, true, "After", nullptr},
    {UI_KindOrGroup, kChecks, 150, 40, 120, 95, false, "Flags", kChecksTable},
    {UI_KindLabel, kLabel, 150, 10, 200, 20, false, "ab", nullptr},
    {UI_KindSingleSelView, kList, 290, 40, 120, 120, true, nullptr, nullptr},
    {UI_KindMultiSelView, kMulti, 420, 40, 120, 120, true, nullptr, nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

// Each test gets a fresh dialog built with all its windows.
class ButtonsTest : public CollectWarnings {
 protected:
  void SetUp() override {
    CollectWarnings::SetUp();
    dlg_ = std::make_unique<UI_Dialog>(nullptr, UI_Rectangle(60, 60, 560, 200), "Buttons", kTable);
    ASSERT_TRUE(BuildInterface(*dlg_));
    UI_Controller::Instance().FlushEventQueue();
  }
  void TearDown() override {
    // The dialog goes first, so the events its destruction queues are flushed before the base
    // class's TearDown.
    dlg_.reset();
    UI_Controller::Instance().FlushEventQueue();
    CollectWarnings::TearDown();
  }
  // FindChild also finds the buttons inside the groups, which Child does not, as
  // GroupShowsAndHidesItsButtons shows.
  UI_NativeHandle H(long id) const { return dlg_->FindChild(id)->WindowHandle(); }
  std::unique_ptr<UI_Dialog> dlg_;
};

CL_IntegerSet SetOf(std::initializer_list<long> ids) {
  CL_IntegerSet s;
  for (long i : ids) s.Add(i);
  return s;
}

// Reads the set out in rank order, which the expectations below take as ascending order of ids.
std::vector<long> Members(const CL_IntegerSet& s) {
  std::vector<long> v;
  for (CL_Long k = 0; k < s.Size(); ++k) v.push_back(long(s.ItemWithRank(k)));
  return v;
}

// Counts only events whose origin is from, so selects raised by other objects are ignored.
struct SelectCounter {
  UI_VisualObject* from = nullptr;
  int count = 0;
  bool On(const UI_Event& e) {
    if (e.Origin() == from) ++count;
    return true;
  }
};

TEST_F(ButtonsTest, KeyboardReachesEveryRadioButtonOfAGroup) {
  auto* group = dynamic_cast<UI_ExOrButtonGroup*>(dlg_->Child(kGroup));
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(dlg_->Child(kBefore)->TakeFocus());
  // The focus is set both in Win32 and as the dialog's focus child, so keyboard navigation starts
  // from the editor.
  ASSERT_TRUE(dlg_->SetFocusChild(dlg_->Child(kBefore)));
  ASSERT_EQ(UI_ProbeFocus(), H(kBefore));

  // Keys as the keyboard sends them, to whichever window Win32 gives the focus.
  struct Step {
    const char* what;
    unsigned key;
    bool shift;
    long focus;
  } steps[] = {
      {"TAB enters the group at its first button", kVkTab, false, kRadioA},
      {"Down", kVkDown, false, kRadioB},
      {"Down", kVkDown, false, kRadioC},
      {"Down from the last wraps to the first", kVkDown, false, kRadioA},
      {"Up from the first wraps to the last", kVkUp, false, kRadioC},
      {"Up", kVkUp, false, kRadioB},
      {"TAB leaves the group: one stop", kVkTab, false, kAfter},
      {"shift-TAB comes back into it", kVkTab, true, kRadioA},
      {"shift-TAB goes on before it", kVkTab, true, kBefore},
  };
  // The steps run in order, each moving on from where the previous one left the focus.
  for (const auto& s : steps) {
    UI_ProbePressKey(s.key, s.shift);
    // Running the loop lets the dialog handle the keys and move the focus.
    UI_ProbeRunLoop();
    EXPECT_EQ(UI_ProbeFocus(), H(s.focus)) << s.what;
  }

  // Down to the third and Space: the third is chosen, in the window and in the model.
  SelectCounter counter{group};
  group->AddEventBinding(Event_Select,
                         UI_EventBinding1<SelectCounter>(&counter, &SelectCounter::On));
  // From the second button, Down reaches the third, and Space then checks it.
  ASSERT_TRUE(dlg_->FindChild(kRadioB)->TakeFocus());
  UI_ProbePressKey(kVkDown);
  UI_ProbePressKey(kVkSpace);
  UI_ProbeRunLoop();
  EXPECT_EQ(UI_ProbeFocus(), H(kRadioC));
  EXPECT_EQ(group->Selection().Value(), kRadioC);
  // A button answers 1 when checked and 0 when not.
  EXPECT_EQ(UI_ProbeSend(H(kRadioC), kBmGetCheck), 1);
  EXPECT_EQ(UI_ProbeSend(H(kRadioA), kBmGetCheck), 0);
  EXPECT_EQ(counter.count, 1);

  // The check boxes of the other group move the same way.
  ASSERT_TRUE(dlg_->FindChild(kCheckHuge)->TakeFocus());
  UI_ProbePressKey(kVkDown);
  UI_ProbeRunLoop();
  EXPECT_EQ(UI_ProbeFocus(), H(kCheckLow));
}

TEST_F(ButtonsTest, CheckBoxGroupHoldsAnySetOfIds) {
  UI_Controller& c = UI_Controller::Instance();
  auto* group = dynamic_cast<UI_OrButtonGroup*>(dlg_->Child(kChecks));
  ASSERT_NE(group, nullptr);
  SelectCounter counter{group};
  group->AddEventBinding(Event_Select,
                         UI_EventBinding1<SelectCounter>(&counter, &SelectCounter::On));

  // Assigning to the model updates the check boxes; 7 matches no button and changes nothing on
  // screen.
  group->Selection() = SetOf({kCheckHigh, kCheckHuge, 7});  // 7 is no button's
  c.FlushEventQueue();
  EXPECT_EQ(UI_ProbeSend(H(kCheckLow), kBmGetCheck), 0);
  EXPECT_EQ(UI_ProbeSend(H(kCheckHigh), kBmGetCheck), 1);
  EXPECT_EQ(UI_ProbeSend(H(kCheckHuge), kBmGetCheck), 1);
  EXPECT_EQ(counter.count, 0);  // a set given to the model is known to whoever gave it
  // The model is read from the buttons: an id no button has is not among them.
  EXPECT_EQ(Members(group->Selection()), (std::vector<long>{kCheckHigh, kCheckHuge}));

  // The first click checks the low box, the second unchecks the huge one, leaving {5, 40} and one
  // select per click.
  UI_ProbeClick(H(kCheckLow));
  UI_ProbeClick(H(kCheckHuge));
  c.FlushEventQueue();
  EXPECT_EQ(Members(group->Selection()), (std::vector<long>{kCheckLow, kCheckHigh}));
  EXPECT_EQ(counter.count, 2);
  group->Selection() = SetOf({kCheckLow, kCheckHigh});  // no change: nothing announced
  c.FlushEventQueue();
  EXPECT_EQ(counter.count, 2);
}

// A group is a collection of its buttons: showing and hiding it reaches them, before and after
// their windows exist, and each button's window paints the ground of the look it is in.
TEST_F(ButtonsTest, GroupShowsAndHidesItsButtons) {
  UI_Controller& c = UI_Controller::Instance();
  auto* group = dynamic_cast<UI_ExOrButtonGroup*>(dlg_->Child(kGroup));
  ASSERT_NE(group, nullptr);
  EXPECT_NE(dynamic_cast<UI_VObjCollection*>(group), nullptr);
  EXPECT_EQ(group->Child(kRadioB), dlg_->FindChild(kRadioB));
  EXPECT_EQ(dlg_->Child(kRadioB), nullptr);  // a button is its group's child
  struct Step {
    const char* what;
    bool show;
  } steps[] = {{"hidden", false}, {"shown again", true}, {"hidden again", false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Show and Hide each report success here; the flush then lets the windows change.
    ASSERT_TRUE(s.show ? group->Show() : group->Hide());
    c.FlushEventQueue();
    EXPECT_EQ(UI_ProbeInfo(H(kGroup)).visible, s.show);
    for (long id : {kRadioA, kRadioB, kRadioC})
      EXPECT_EQ(UI_ProbeInfo(H(id)).visible, s.show) << id;
  }
  // A group hidden before its window is made comes up hidden, buttons and all.
  const UI_ButtonDescriptor one[] = {{31, 8, 16, 90, 20, "Solo"}, {0, 0, 0, 0, 0, nullptr}};
  auto* late = new UI_OrButtonGroup(dlg_.get(), UI_Rectangle(290, 40, 120, 60), 30, "Late", one);
  late->Hide();
  // The flush is what makes the late group's window, and that window comes up hidden.
  c.FlushEventQueue();
  ASSERT_NE(late->WindowHandle(), nullptr);
  EXPECT_FALSE(UI_ProbeInfo(late->WindowHandle()).visible);
  EXPECT_FALSE(UI_ProbeInfo(late->Child(31)->WindowHandle()).visible);

  // The dialog has the three-dimensional look; a plain composite has not.
  EXPECT_EQ(UI_ProbeErasedColor(H(kRadioA)), UI_ProbeSysColor(kColorBtnFace));
  EXPECT_EQ(UI_ProbeErasedColor(H(kCheckLow)), UI_ProbeSysColor(kColorBtnFace));
  const UI_ChildDescriptor plain_table[] = {
      {UI_KindToggle, 1, 4, 4, 100, 20, true, "Plain", nullptr},
      {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
  UI_CompositeVObject plain(nullptr, plain_table, false, UI_Rectangle(80, 300, 200, 60), -1, "");
  ASSERT_TRUE(BuildInterface(plain));
  // COLOR_WINDOW in Win32's system colour list.
  constexpr int kColorWindow = 5;
  EXPECT_EQ(UI_ProbeErasedColor(plain.Child(1)->WindowHandle()), UI_ProbeSysColor(kColorWindow));
  // front() is evaluated only when the check fails, so never on an empty list.
  EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

// Where the first dark pixel of a label's text lies, or -1 when none does.
long FirstInkColumn(UI_NativeHandle label) {
  UI_BitmapData shot;
  if (!UI_ProbeCapture(label, &shot)) return -1;
  for (int x = 0; x < shot.Width(); ++x)
    for (int y = 0; y < shot.Height(); ++y) {
      std::uint32_t p = shot.Pixels()[std::size_t(y * shot.Width() + x)];
      if (((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 200) return x;
    }
  return -1;
}

TEST_F(ButtonsTest, LabelsAreCentredUnlessAligned) {
  UI_Controller& c = UI_Controller::Instance();
  auto* label = dynamic_cast<UI_Label*>(dlg_->Child(kLabel));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Alignment(), UI_Label::AlignCentre);
  std::uint32_t before = UI_ProbeInfo(label->WindowHandle()).style;
  EXPECT_EQ(before & kSsTypeMask, kSsCenter);

  // 3 is not a valid alignment: it is refused and neither the model nor the window style changes.
  EXPECT_FALSE(label->SetAlignment(3));
  EXPECT_EQ(label->Alignment(), UI_Label::AlignCentre);
  EXPECT_EQ(UI_ProbeInfo(label->WindowHandle()).style, before);

  // The 200-pixel label's short text: where the ink starts tells the alignment.
  struct Case {
    long alignment;
    std::uint32_t style;
    long ink_from, ink_to;
  } cases[] = {{UI_Label::AlignCentre, kSsCenter, 80, 110},
               {UI_Label::AlignRight, kSsRight, 170, 200},
               {UI_Label::AlignLeft, kSsLeft, 0, 10}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.alignment);
    ASSERT_TRUE(label->SetAlignment(k.alignment));
    c.FlushEventQueue();
    std::uint32_t now = UI_ProbeInfo(label->WindowHandle()).style;
    EXPECT_EQ(now & kSsTypeMask, k.style);
    EXPECT_EQ(now & ~kSsTypeMask, before & ~kSsTypeMask);  // only the two low bits change
    long ink = FirstInkColumn(label->WindowHandle());
    EXPECT_GE(ink, k.ink_from);
    EXPECT_LT(ink, k.ink_to);
  }

  // The class default decides for new labels.
  EXPECT_FALSE(UI_Label::SetDefaultAlignment(7));
  ASSERT_TRUE(UI_Label::SetDefaultAlignment(UI_Label::AlignRight));
  auto* late = new UI_Label(dlg_.get(), UI_Rectangle(150, 160, 100, 20), 30, "late");
  ASSERT_TRUE(BuildInterface(*late));
  EXPECT_EQ(UI_ProbeInfo(late->WindowHandle()).style & kSsTypeMask, kSsRight);
  // The default belongs to the class and outlives this test, so it is put back to centre.
  ASSERT_TRUE(UI_Label::SetDefaultAlignment(UI_Label::AlignCentre));
}

TEST_F(ButtonsTest, ReadNativeStateTakesWhatTheWindowSays) {
  auto* button = dynamic_cast<UI_SimpleVObject*>(dlg_->Child(kAfter));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->TabStop());
  // The new style has only the child and visible bits, with no WS_TABSTOP, so reading it back
  // clears TabStop.
  UI_ProbeReshape(button->WindowHandle(), 33, 44, 55, 22, kWsChild | kWsVisible);
  ASSERT_TRUE(button->ReadNativeState());
  EXPECT_FALSE(button->TabStop());
  EXPECT_EQ(button->ViewId(), kAfter);
  EXPECT_TRUE(button->IsVisible());
  UI_Rectangle r = button->Shape();
  EXPECT_EQ(r.Left(), 33);
  EXPECT_EQ(r.Top(), 44);
  EXPECT_EQ(r.Width(), 55);
  EXPECT_EQ(r.Height(), 22);

  UI_PushButton windowless(nullptr, UI_Rectangle(0, 0, 10, 10), 3, "none");
  // An object without a window has nothing to read and still reports success.
  EXPECT_TRUE(windowless.ReadNativeState());
}

std::vector<long> SelectedLines(UI_NativeHandle list) {
  std::vector<long> v;
  long n = long(UI_ProbeSend(list, kLbGetCount));
  for (long i = 0; i < n; ++i)
    if (UI_ProbeSend(list, kLbGetSel, std::uintptr_t(i)) > 0) v.push_back(i);
  return v;
}

CL_StringSequence Lines(int n) {
  CL_StringSequence s;
  // Each line carries a non-ASCII letter, so text round trips are tested beyond ASCII.
  for (int i = 0; i < n; ++i) s.Add(CL_String(("Zeile " + std::to_string(i) + " ü").c_str()));
  return s;
}

TEST_F(ButtonsTest, MultipleSelectionReachesPastItem31BothWays) {
  auto* multi = dynamic_cast<UI_MultiSelStringView*>(dlg_->Child(kMulti));
  ASSERT_NE(multi, nullptr);
  multi->Items() = Lines(40);

  struct Case {
    const char* what;
    std::vector<long> model, window, kept;
  } cases[] = {
      {"past the 32nd line", {1, 31, 32, 33, 39}, {1, 31, 32, 33, 39}, {1, 31, 32, 33, 39}},
      {"indices past the items are dropped", {0, 39, 40, 1000, -1}, {0, 39}, {0, 39}},
      {"empty", {}, {}, {}},
  };
  // model is what is assigned, window what the list box shows, kept what the model reads back
  // afterwards; only indices from 0 to 39 survive.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    CL_IntegerSet s;
    for (long i : k.model) s.Add(i);
    multi->Selection() = s;
    EXPECT_EQ(SelectedLines(multi->WindowHandle()), k.window);
    EXPECT_EQ(Members(multi->Selection()), k.kept);
  }

  // The user's choices come back into the model, however far down.
  multi->Selection() = SetOf({2, 35});
  UI_ProbeToggleItem(multi->WindowHandle(), 38);
  UI_ProbeToggleItem(multi->WindowHandle(), 2);
  EXPECT_EQ(Members(multi->Selection()), (std::vector<long>{35, 38}));
  EXPECT_EQ(UI_ProbeSend(multi->WindowHandle(), kLbGetSelCount), 2);

  // A short list: {1, 9} over four lines selects line 1 only.
  multi->Items() = Lines(4);
  multi->Selection() = SetOf({1, 9});
  EXPECT_EQ(SelectedLines(multi->WindowHandle()), (std::vector<long>{1}));
  EXPECT_EQ(Members(multi->Selection()), (std::vector<long>{1}));
}

TEST_F(ButtonsTest, ChangedStringReplacesOnlyItsLine) {
  auto* list = dynamic_cast<UI_SingleSelStringView*>(dlg_->Child(kList));
  auto* multi = dynamic_cast<UI_MultiSelStringView*>(dlg_->Child(kMulti));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(multi, nullptr);
  list->Items() = Lines(40);
  multi->Items() = Lines(40);
  list->Selection() = 35;
  multi->Selection() = SetOf({2, 33});
  list->ScrollTo(30);
  EXPECT_EQ(list->TopIndex(), 30);
  EXPECT_GT(list->VisibleCount(), 0);

  for (UI_StringView* v : {static_cast<UI_StringView*>(list), static_cast<UI_StringView*>(multi)}) {
    v->Items()[33] = "Größe geändert";
    v->Items()[2] = "";
    EXPECT_EQ(UI_ProbeSend(v->WindowHandle(), kLbGetCount), 40);
    EXPECT_EQ(UI_ProbeListText(v->WindowHandle(), 33), "Größe geändert");
    EXPECT_EQ(UI_ProbeListText(v->WindowHandle(), 2), "");
    EXPECT_EQ(UI_ProbeListText(v->WindowHandle(), 34), "Zeile 34 ü");
  }
  EXPECT_EQ(UI_ProbeSend(list->WindowHandle(), kLbGetCurSel), 35);
  EXPECT_EQ(list->Selection().Value(), 35);
  EXPECT_EQ(SelectedLines(multi->WindowHandle()), (std::vector<long>{2, 33}));

  // Items added later are watched as well.
  list->Items().Add(CL_String("new"));
  list->Items()[40] = "newer";
  EXPECT_EQ(UI_ProbeListText(list->WindowHandle(), 40), "newer");

  // A selection past the items shows none and reads none.
  list->Items() = Lines(5);
  list->Selection() = 7;
  EXPECT_EQ(UI_ProbeSend(list->WindowHandle(), kLbGetCurSel), -1);
  EXPECT_EQ(list->Selection().Value(), -1);
}

}  // namespace
