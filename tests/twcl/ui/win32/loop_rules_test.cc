// What a program of the visual library meets at the loop and in its controls: the window sees
// a message before the tree sees its event, a window removed from inside a handler is gone
// after a flush, a group box's own messages reach the tree, objects show as their style says,
// the descriptor tables' rules, the dialog template, the groups' one select per click and
// their models read from the buttons, and combo selections outside the items. Runs under
// Xvfb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "twcl/ui/controls.h"
#include "twcl/ui/probe.h"
#include "twcl/ui/probe_windows.h"
#include "window_fixture.h"

namespace {

using namespace ui_probe;

constexpr std::uint32_t kWmUser = 0x0400, kWmGetFont = 0x0031, kWsPopup = 0x80000000,
                        kEmSetSel = 0x00B1, kBmSetCheck = 0x00F1;

enum : long {
  kEdit = 11,
  kText = 12,
  kGo = 13,
  kCheck = 14,
  kRadio = 15,
  kGroup = 20,
  kRadioA = 21,
  kRadioB = 22,
  kChecks = 30,
  kCheckA = 31,
  kCheckB = 32,
  kCombo = 40,
};

const UI_ButtonTableRecord kRadios[] = {
    {UI_ButtonTableRecord::ExOrToggle, kRadioA, 8, 16, 90, 20, 0, "Ä-Knopf", {}},
    {UI_ButtonTableRecord::ExOrToggle, kRadioB, 8, 40, 90, 20, 0, "Beta", {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
const UI_ButtonTableRecord kCheckRecords[] = {
    {UI_ButtonTableRecord::Toggle, kCheckA, 8, 16, 90, 20, 0, "Links", {}},
    {UI_ButtonTableRecord::Toggle, kCheckB, 8, 40, 90, 20, 0, "Rechts", {}},
    {UI_ButtonTableRecord::End, 0, 0, 0, 0, 0, 0, nullptr, {}}};
const UI_ChildDescriptor kTable[] = {
    {UI_KindStringEditor, kEdit, 10, 10, 150, 22, true, "ab", nullptr},
    {UI_KindTextEditor, kText, 10, 40, 150, 60, true, "", nullptr},
    {UI_KindPushButton, kGo, 10, 110, 80, 24, true, "Los", nullptr},
    {UI_KindToggle, kCheck, 100, 110, 80, 24, true, "Prüfen", nullptr},
    {UI_KindExOrToggle, kRadio, 190, 110, 80, 24, true, "Einzeln", nullptr},
    {UI_KindExOrGroup, kGroup, 180, 10, 120, 80, false, "Wahl", kRadios},
    {UI_KindOrGroup, kChecks, 310, 10, 120, 80, false, "Flaggen", kCheckRecords},
    {UI_KindComboBox, kCombo, 310, 110, 120, 100, true, nullptr, nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

class LoopRulesTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    dlg_ = new UI_Dialog(nullptr, UI_Rectangle(40, 40, 460, 240), "Regeln", kTable);
    UI_Controller::Instance().FlushEventQueue();
    ASSERT_NE(dlg_->WindowHandle(), nullptr);
  }
  void TearDown() override {
    if (dlg_ && UI_ProbeIsWindow(dlg_->WindowHandle())) {
      UI_Application* app = UI_Application::Instance();
      if (app) app->Destroy(dlg_);
      UI_Controller::Instance().FlushEventQueue();
      if (!app) delete dlg_;
    }
    WindowFixture::TearDown();
  }
  UI_NativeHandle H(long id) const { return dlg_->FindChild(id)->WindowHandle(); }
  UI_Dialog* dlg_ = nullptr;
};

// Events of one type whose origin is the given object, as a binding sees them.
struct FromCounter {
  const UI_VisualObject* from;
  int count = 0;
  bool On(const UI_Event& e) {
    if (e.Origin() == from) ++count;
    return true;
  }
};

TEST_F(LoopRulesTest, TheWindowSeesAKeyBeforeTheTreeSeesItsEvent) {
  auto* edit = dynamic_cast<UI_StringEditor*>(dlg_->FindChild(kEdit));
  auto* text = dynamic_cast<UI_StringEditor*>(dlg_->FindChild(kText));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(text, nullptr);
  // What the editor holds when the key's event reaches the dialog.
  struct Seen {
    UI_VisualObject* edit;
    std::vector<std::string> texts;
    bool On(const UI_Event& e) {
      if (e.Origin() == edit) texts.push_back(UI_ProbeInfo(edit->WindowHandle()).text);
      return true;
    }
  } seen{edit, {}};
  dlg_->AddEventBinding(Event_KeyTyped, UI_EventBinding1<Seen>(&seen, &Seen::On));
  ASSERT_TRUE(edit->TakeFocus());
  UI_ProbeSend(edit->WindowHandle(), kEmSetSel, 2, 2);  // the caret after "ab"
  UI_ProbeType(edit->WindowHandle(), 'c');
  UI_ProbeType(edit->WindowHandle(), 'D', true);
  UI_ProbeRunLoop();
  EXPECT_EQ(seen.texts, (std::vector<std::string>{"abc", "abcD"}));

  // TAB reaches a multi-line editor, and still moves the focus on; a single-line editor
  // never gets it.
  struct Case {
    UI_VisualObject* o;
    const char* reaches;
  } cases[] = {{edit, ""}, {text, "\t"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.o->ViewId());
    ASSERT_TRUE(k.o->TakeFocus());
    UI_ProbeWatchChars(k.o->WindowHandle());
    UI_ProbeType(k.o->WindowHandle(), '\t');
    UI_ProbeRunLoop();
    EXPECT_EQ(UI_ProbeCharsSeen(k.o->WindowHandle()), k.reaches);
    EXPECT_NE(UI_ProbeFocus(), k.o->WindowHandle());
  }
}

TEST_F(LoopRulesTest, AWindowDestroyedAndFlushedInsideAHandlerIsGone) {
  UI_Application app("loop_rules_test", false);
  auto* other = new UI_Dialog(dlg_, UI_Rectangle(300, 100, 160, 80), "Weg", nullptr);
  UI_Controller::Instance().FlushEventQueue();
  UI_NativeHandle gone = other->WindowHandle();
  ASSERT_NE(gone, nullptr);
  struct Remover {
    UI_Dialog* other;
    bool still = true;
    bool On(const UI_Event&) {
      if (!other) return true;
      UI_Application::Instance()->Destroy(other);
      UI_Controller::Instance().FlushEventQueue();
      still = UI_ProbeIsWindow(other_window);
      other = nullptr;
      return true;
    }
    UI_NativeHandle other_window;
  } remover{other, true, gone};
  dlg_->FindChild(kGo)->AddEventBinding(Event_Select,
                                        UI_EventBinding1<Remover>(&remover, &Remover::On));
  UI_ProbeClick(H(kGo));
  UI_Controller::Instance().FlushEventQueue();
  EXPECT_FALSE(remover.still);
  EXPECT_FALSE(UI_ProbeIsWindow(gone));
  EXPECT_EQ(UI_Controller::Instance().ObjectOf(gone), nullptr);
  // The application goes first: the dialog is the root's to remove, not the fixture's.
  app.Destroy(dlg_);
  UI_Controller::Instance().FlushEventQueue();
  dlg_ = nullptr;
}

TEST_F(LoopRulesTest, AGroupBoxHandsEveryMessageToTheTree) {
  UI_VisualObject* group = dlg_->FindChild(kGroup);
  FromCounter other{group};
  group->AddEventBinding(Event_Other, UI_EventBinding1<FromCounter>(&other, &FromCounter::On));
  UI_ProbeSend(group->WindowHandle(), kWmUser + 7);
  UI_ProbeSend(group->WindowHandle(), kWmUser + 8);
  EXPECT_EQ(other.count, 2);
}

TEST_F(LoopRulesTest, StylesTellTheWindowsWhatTheyAre) {
  struct Case {
    long id;
    bool tab_stop;
  } cases[] = {{kGo, true}, {kCheck, true}, {kRadio, false}, {kRadioA, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ((UI_ProbeInfo(H(k.id)).style & kWsTabStop) != 0, k.tab_stop);
  }
  // The dialog's style is its own: a caption, no popup; its title comes after the template.
  EXPECT_EQ(UI_ProbeInfo(dlg_->WindowHandle()).style & kWsPopup, 0u);
  EXPECT_EQ(UI_ProbeInfo(dlg_->WindowHandle()).text, "Regeln");
  const std::vector<std::uint8_t>& t = dlg_->Template();
  ASSERT_GE(t.size(), 24u);
  EXPECT_EQ(t[22] | t[23] << 8, 0);  // an empty title
  EXPECT_EQ((t[0] | t[1] << 8 | t[2] << 16 | std::uint32_t(t[3]) << 24) & (kWsPopup | kWsVisible),
            0u);

  // A window without a font of its object's is sent none.
  EXPECT_EQ(UI_ProbeSend(H(kGo), kWmGetFont), 0);

  // Visibility comes from WS_VISIBLE in the style given.
  struct Plain : UI_VisualObject {
    using CL_Object::operator=;
    using UI_VisualObject::UI_VisualObject;
    const char* WindowClass() const override { return UI_WindowClass; }
  };
  auto* shown = new Plain(dlg_, UI_Rectangle(5, 200, 20, 20), 60, UI_StyleChild | UI_StyleVisible);
  auto* hidden = new Plain(dlg_, UI_Rectangle(30, 200, 20, 20), 61, UI_StyleChild);
  UI_Controller::Instance().FlushEventQueue();
  EXPECT_TRUE(UI_ProbeInfo(shown->WindowHandle()).visible);
  ASSERT_NE(hidden->WindowHandle(), nullptr);
  EXPECT_FALSE(UI_ProbeInfo(hidden->WindowHandle()).visible);
  EXPECT_EQ(hidden->Style(), UI_StyleChild);

  // A popup with a parent takes its place in the parent's window when it is made (hidden
  // here: a shown one then hears where the screen has it).
  auto* popup = new UI_Dialog(dlg_, UI_Rectangle(30, 20, 120, 60), "Innen", nullptr);
  ASSERT_TRUE(popup->Hide());
  UI_Controller::Instance().FlushEventQueue();
  ASSERT_NE(popup->WindowHandle(), nullptr);
  long px = 0, py = 0, dx = 0, dy = 0;
  UI_ProbeClientToScreen(popup->WindowHandle(), px, py);
  UI_ProbeClientToScreen(dlg_->WindowHandle(), dx, dy);
  EXPECT_EQ(popup->Shape().Left(), px - dx);
  EXPECT_EQ(popup->Shape().Top(), py - dy);
}

TEST_F(LoopRulesTest, EveryIdCountsForDuplicates) {
  for (long id : {-5L, 0L, 40000L}) {
    SCOPED_TRACE(id);
    const UI_ChildDescriptor twice[] = {
        {UI_KindLabel, std::int32_t(id), 0, 0, 50, 20, false, "eins", nullptr},
        {UI_KindLabel, std::int32_t(id), 0, 30, 50, 20, false, "zwei", nullptr},
        {UI_KindLabel, 7, 0, 60, 50, 20, false, "drei", nullptr},
        {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
    g_warnings.clear();
    auto* c = new UI_CompositeVObject(dlg_, twice, true, UI_Rectangle(5, 150, 100, 90), 70 + id);
    EXPECT_EQ(c->Children().size(), 1u);  // the table ends at the repeated id
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "TWCL: Duplicate child id " + std::to_string(id) + " for composite");
    delete c;
  }
  g_warnings.clear();
}

TEST_F(LoopRulesTest, AddChildAnswersTheChildAndAnEntryThatMakesNoneEndsTheTable) {
  const UI_ChildDescriptor table[] = {
      {UI_KindLabel, 1, 0, 0, 50, 20, false, "eins", nullptr},
      {2, 2, 0, 30, 50, 20, false, "nichts", nullptr},
      {UI_KindLabel, 3, 0, 60, 50, 20, false, "drei", nullptr},
      {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
  auto* c = new UI_CompositeVObject(dlg_, table, true, UI_Rectangle(5, 150, 100, 90), 80);
  EXPECT_EQ(c->Children().size(), 1u);
  // The answer is the child made, or null for a kind that makes none.
  const UI_ChildDescriptor push{UI_KindPushButton, 4, 0, 0, 50, 20, true, "vier", nullptr};
  UI_VisualObject* made = c->AddChild(push);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made, c->Child(4));
  EXPECT_TRUE(made->TabStop());
  const UI_ChildDescriptor none{9, 5, 0, 0, 50, 20, true, "neun", nullptr};
  EXPECT_EQ(c->AddChild(none), nullptr);
  // Only ids the model map takes (1 to 32767) get the descriptor's tab stop.
  for (long id : {40000L, 0L}) {
    SCOPED_TRACE(id);
    const UI_ChildDescriptor outside{UI_KindPushButton, std::int32_t(id), 0, 0, 50, 20, false,
                                     "aussen", nullptr};
    UI_VisualObject* o = c->AddChild(outside);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->TabStop());  // a push button's own default stays
  }
  delete c;
}

// Objects made with the constructors' three arguments, before any window exists: their
// models change the objects alone, and a label's model is its title.
TEST_F(LoopRulesTest, ModelsChangeTheObjectsBeforeThereAreWindows) {
  auto* panel = new UI_CompositeVObject(dlg_, nullptr, true, UI_Rectangle(5, 150, 200, 90), 90);
  auto* label = new UI_Label(panel, UI_Rectangle(0, 0, 60, 20), 91);
  auto* push = new UI_PushButton(panel, UI_Rectangle(0, 30, 60, 20), 92);
  auto* box = new UI_ButtonGroup(panel, UI_Rectangle(70, 0, 100, 80), 93);
  EXPECT_STREQ(box->ClassName(), "UI_ButtonGroup");
  EXPECT_STREQ(push->Title().AsPtr(), "");
  ASSERT_TRUE(label->SetTitle("neu"));
  EXPECT_EQ(label->Model(), &label->Title());
  EXPECT_STREQ(label->Text().AsPtr(), "neu");

  const UI_ButtonDescriptor two[] = {
      {41, 4, 16, 60, 18, "a"}, {42, 4, 36, 60, 18, "b"}, {0, 0, 0, 0, 0, nullptr}};
  auto* group = new UI_ExOrButtonGroup(panel, UI_Rectangle(70, 0, 100, 80), 94, "g", two);
  EXPECT_EQ(group->Selection().Value(), 0);  // none chosen
  ASSERT_EQ(group->WindowHandle(), nullptr);
  group->Selection() = 42;
  auto* b = dynamic_cast<UI_ExOrToggleButton*>(group->Child(42));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->State().Value(), 1);
  EXPECT_EQ(dynamic_cast<UI_ExOrToggleButton*>(group->Child(41))->State().Value(), 0);
  delete panel;
}

TEST_F(LoopRulesTest, AnExclusiveGroupSelectsOncePerClickAndReadsItsButtons) {
  auto* group = dynamic_cast<UI_ExOrButtonGroup*>(dlg_->Child(kGroup));
  ASSERT_NE(group, nullptr);
  FromCounter fromGroup{group};
  dlg_->AddEventBinding(Event_Select, UI_EventBinding1<FromCounter>(&fromGroup, &FromCounter::On));
  UI_VisualObject* a = dlg_->FindChild(kRadioA);
  FromCounter fromRadio{a};
  dlg_->AddEventBinding(Event_Select, UI_EventBinding1<FromCounter>(&fromRadio, &FromCounter::On));
  UI_Controller& c = UI_Controller::Instance();

  ASSERT_TRUE(a->TakeFocus());  // a radio that takes the focus tells its parent too
  c.FlushEventQueue();
  int before = fromGroup.count;
  UI_ProbeClick(H(kRadioA));
  c.FlushEventQueue();
  EXPECT_EQ(fromGroup.count, before + 1);
  EXPECT_EQ(fromRadio.count, 0);  // the radio's own select ends at its group
  EXPECT_EQ(group->Selection().Value(), kRadioA);
  UI_ProbeClick(H(kRadioA));  // the one already on
  c.FlushEventQueue();
  EXPECT_EQ(fromGroup.count, before + 2);

  // The model is read from the buttons: a click the group did not hear of shows.
  UI_ProbeSend(H(kRadioA), kBmSetCheck, 0);
  UI_ProbeSend(H(kRadioB), kBmSetCheck, 1);
  EXPECT_EQ(static_cast<CL_Integer*>(group->Model())->Value(), kRadioB);
  // A model set to an id no button has turns every button off and posts nothing.
  before = fromGroup.count;
  group->Selection() = 99;
  c.FlushEventQueue();
  EXPECT_EQ(UI_ProbeSend(H(kRadioA), kBmGetCheck), 0);
  EXPECT_EQ(UI_ProbeSend(H(kRadioB), kBmGetCheck), 0);
  EXPECT_EQ(fromGroup.count, before);
}

TEST_F(LoopRulesTest, ModelsOfButtonsAndSimpleObjects) {
  auto* go = dlg_->FindChild(kGo);
  // A push button's model is its title.
  ASSERT_NE(go->Model(), nullptr);
  EXPECT_STREQ(go->Model()->ClassName(), "CL_String");
  EXPECT_STREQ(static_cast<CL_String*>(go->Model())->AsPtr(), "Los");
  *static_cast<CL_String*>(go->Model()) = "Weiter";
  EXPECT_STREQ(go->Title().AsPtr(), "Weiter");
  EXPECT_EQ(UI_ProbeInfo(H(kGo)).text, "Weiter");

  // A simple object keeps the model it is given and follows it: each change redraws it.
  struct Watching : UI_SimpleVObject {
    using CL_Object::operator=;
    using UI_SimpleVObject::UI_SimpleVObject;
    int changes = 0;
    bool ModelChanged() override {
      ++changes;
      return UI_SimpleVObject::ModelChanged();
    }
  };
  CL_String value("eins");
  auto* simple =
      new Watching(dlg_, value, UI_Rectangle(5, 200, 40, 20), 80, UI_StyleChild | UI_StyleVisible);
  UI_Controller::Instance().FlushEventQueue();
  EXPECT_EQ(simple->Model(), &value);
  EXPECT_FALSE(simple->OwnsModel());
  value = "zwei";
  EXPECT_EQ(simple->changes, 1);
  delete simple;
  value = "drei";  // the control gone, the model no longer calls it
}

TEST_F(LoopRulesTest, ACheckBoxGroupsModelChangePostsNothing) {
  auto* group = dynamic_cast<UI_OrButtonGroup*>(dlg_->Child(kChecks));
  ASSERT_NE(group, nullptr);
  FromCounter fromGroup{group};
  group->AddEventBinding(Event_Select, UI_EventBinding1<FromCounter>(&fromGroup, &FromCounter::On));
  CL_IntegerSet both;
  both.Add(kCheckA);
  both.Add(kCheckB);
  group->Selection() = both;
  UI_Controller::Instance().FlushEventQueue();
  EXPECT_EQ(UI_ProbeSend(H(kCheckA), kBmGetCheck), 1);
  EXPECT_EQ(UI_ProbeSend(H(kCheckB), kBmGetCheck), 1);
  EXPECT_EQ(fromGroup.count, 0);
  UI_ProbeSend(H(kCheckB), kBmSetCheck, 0);
  EXPECT_EQ(static_cast<CL_IntegerSet*>(group->Model())->Size(), 1);
}

TEST_F(LoopRulesTest, AComboSelectionOutsideItsItemsIsNone) {
  auto* combo = dynamic_cast<UI_ComboBox*>(dlg_->FindChild(kCombo));
  ASSERT_NE(combo, nullptr);
  for (const char* s : {"eins", "zwei", "drei"}) combo->Items().Insert(CL_String(s), -1);
  for (long sel : {-7L, -2L, 3L, 9L}) {
    SCOPED_TRACE(sel);
    combo->Selection() = 1;
    ASSERT_EQ(UI_ProbeSend(combo->WindowHandle(), kCbGetCurSel), 1);
    combo->Selection() = sel;
    EXPECT_EQ(combo->Selection().Value(), -1);
    EXPECT_EQ(UI_ProbeSend(combo->WindowHandle(), kCbGetCurSel), -1);
  }
}

}  // namespace
