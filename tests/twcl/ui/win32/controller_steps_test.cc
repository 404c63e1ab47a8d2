// The controller's steps as a program meets them: the events a composite's and a dialog's own
// windows make, menu commands, the pending count, the loop's answers, the root window, and
// what a modal run does with the events pending when it begins. Runs under Xvfb.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "twcl/ui/controls.h"
#include "twcl/ui/probe.h"
#include "twcl/ui/probe_windows.h"
#include "window_fixture.h"

namespace {

using namespace ui_probe;

// Win32 message numbers that the probes send or post. Seen records the native message of each
// event, and the tests compare it with these values.
constexpr std::uint32_t kWmMove = 0x0003, kWmSize = 0x0005, kWmSetFocus = 0x0007,
                        kWmPaint = 0x000F, kWmKeyDown = 0x0100, kWmCommand = 0x0111,
                        kWmMenuSelect = 0x011F, kWmUser = 0x0400, kBmClick = 0x00F5;
// This flag goes in the high word of a WM_MENUSELECT wParam, with the item id in the low word. For
// example, kMfHilite << 16 | kMenuItem gives 0x80 << 16 | 900, which is 0x00800384.
constexpr std::uintptr_t kMfHilite = 0x80;

// View ids for the table children, the dialog's OK and Cancel, the extra "Los" button and the menu
// items. kMenuItem + 1 is the dialog's item, and kMenuItem + 7 is an id that no item has.
enum : long { kButton = 10, kEdit = 11, kOk = 1, kCancel = 2, kGo = 5, kMenuItem = 900 };

// The child table the top windows are built from: a push button and a string editor, ended by a
// UI_KindEnd record. The editor's non-ASCII title is read back later through the window's text.
const UI_ChildDescriptor kTable[] = {
    {UI_KindPushButton, kButton, 10, 10, 90, 24, true, "Knopf", nullptr},
    {UI_KindStringEditor, kEdit, 10, 40, 140, 22, true, "Grüße", nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
// The dialog's table. The ids of OK and Cancel are what ExecuteModal returns as the first member
// of its pair when their clicks end a run.
const UI_ChildDescriptor kDialogTable[] = {
    {UI_KindPushButton, kOk, 10, 10, 80, 24, true, "OK", nullptr},
    {UI_KindPushButton, kCancel, 100, 10, 80, 24, true, "Abbrechen", nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

// The program's application, made on first use; the last test ends it and makes another.
UI_Application*& AppSlot() {
  // The slot is a reference to a static pointer, so the last test can delete the application and
  // set the slot back to nullptr, and App() will then make a new one.
  static UI_Application* app = nullptr;
  return app;
}
UI_Application& App() {
  // Made lazily, so the application exists before any controller call in the test that first uses
  // it.
  if (!AppSlot()) AppSlot() = new UI_Application("controller_steps_test", false);
  return *AppSlot();
}

// What reached an object through its bindings: each event's type and native message.
struct Seen {
  // Events in the order they arrive. Each entry holds the event's Type() and its native message,
  // or 0 when the event carries no native message.
  std::vector<std::pair<long, std::uint32_t>> got;
  // Records the event and then answers true.
  bool On(const UI_Event& e) {
    got.emplace_back(e.Type(), e.Native() ? e.Native()->message : 0);
    return true;
  }
  // A msg of 0 matches any native message. With got = {(Select, 0), (Select, 0x111)},
  // Count(Select) is 2 and Count(Select, 0x111) is 1.
  int Count(long type, std::uint32_t msg = 0) const {
    int n = 0;
    for (const auto& g : got) n += g.first == type && (msg == 0 || g.second == msg);
    return n;
  }
  // Adds one binding per type. The tests remove each binding with an equal UI_EventBinding1 built
  // from the same object and method, before the Seen on the loop's stack goes out of scope.
  void Watch(UI_VisualObject* o, std::initializer_list<long> types) {
    for (long t : types) o->AddEventBinding(t, UI_EventBinding1<Seen>(this, &Seen::On));
  }
};

// The application is made before the warnings are collected, as each test begins.
class ControllerStepsTest : public WindowFixture {
 protected:
  // Calling App() here means every test finds an application, including the one that runs after
  // the last test deleted it.
  ControllerStepsTest() { App(); }
};

// Each case binds one event type on one object, acts, flushes, and expects exactly one event of
// that type carrying that native message, so the event is neither lost nor repeated.
TEST_F(ControllerStepsTest, OwnWindowsOfCompositesAndDialogsMakeTheirEvents) {
  UI_Controller& c = UI_Controller::Instance();
  // top has no parent; the flush below makes its window and that of its dialog child.
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(20, 20, 320, 200), -1, "Eigen");
  auto* dlg = new UI_Dialog(&top, UI_Rectangle(60, 60, 240, 120), "Dialog", kDialogTable);
  // The windows exist only after this flush, which is why both handle checks follow it.
  c.FlushEventQueue();
  ASSERT_NE(top.WindowHandle(), nullptr);
  ASSERT_NE(dlg->WindowHandle(), nullptr);
  UI_VisualObject* button = top.Child(kButton);
  // The returned closure reads the handle when the case runs, not when the table is built. Sending
  // is synchronous, while posting queues the message for the flush in the loop.
  const auto send = [](UI_VisualObject* o, std::uint32_t msg, std::uintptr_t wp = 0,
                       std::intptr_t lp = 0) {
    return [=] { UI_ProbeSend(o->WindowHandle(), msg, wp, lp); };
  };
  const auto post = [](UI_VisualObject* o, std::uint32_t msg) {
    return [=] { UI_ProbePost(o->WindowHandle(), msg); };
  };
  struct Case {
    const char* what;
    UI_VisualObject* object;
    std::function<void()> act;
    long type;
    std::uint32_t msg;
  } cases[] = {
      {"composite repainted", &top, [&] { top.Invalidate(); }, Event_Paint, kWmPaint},
      {"dialog repainted", dlg, [&] { dlg->Invalidate(); }, Event_Paint, kWmPaint},
      {"composite sized", &top, send(&top, kWmSize, 0, 0x00640096), Event_Reconfigure, kWmSize},
      {"dialog moved", dlg, send(dlg, kWmMove, 0, 0x00200030), Event_Reconfigure, kWmMove},
      {"composite takes the focus", &top, send(&top, kWmSetFocus), Event_GetFocus, kWmSetFocus},
      {"dialog takes the focus", dlg, send(dlg, kWmSetFocus), Event_GetFocus, kWmSetFocus},
      {"composite: a message of the program's, sent", &top, send(&top, kWmUser + 1), Event_Other,
       kWmUser + 1},
      {"composite: the same posted", &top, post(&top, kWmUser + 2), Event_Other, kWmUser + 2},
      {"dialog: sent", dlg, send(dlg, kWmUser + 3), Event_Other, kWmUser + 3},
      {"dialog: posted", dlg, post(dlg, kWmUser + 4), Event_Other, kWmUser + 4},
      {"native control: posted", button, post(button, kWmUser + 5), Event_Other, kWmUser + 5},
  };
  // Each case gets a fresh Seen, and the binding is removed at the end of the case, so no later
  // case is counted through an earlier binding.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Seen seen;
    seen.Watch(k.object, {k.type});
    k.act();
    c.FlushEventQueue();
    EXPECT_EQ(seen.Count(k.type, k.msg), 1);
    k.object->RemoveEventBinding(k.type, UI_EventBinding1<Seen>(&seen, &Seen::On));
  }
  // None of the cases may give rise to a warning.
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(ControllerStepsTest, MenuCommandsReachTheBoundItemInALiveWindow) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(30, 30, 300, 180), -1, "Menü");
  auto* dlg = new UI_Dialog(&top, UI_Rectangle(70, 70, 240, 120), "Dialog", kDialogTable);
  // 1×1 labels act as menu items. They are registered with AddMenuItem after the flush and are
  // reached by their ids, kMenuItem and kMenuItem + 1.
  auto* item = new UI_Label(&top, UI_Rectangle(0, 0, 1, 1), kMenuItem, "Datei");
  auto* dialog_item = new UI_Label(dlg, UI_Rectangle(0, 0, 1, 1), kMenuItem + 1, "Öffnen");
  c.FlushEventQueue();
  ASSERT_TRUE(c.AddMenuItem(item));
  ASSERT_TRUE(c.AddMenuItem(dialog_item));
  // Supplies a window handle as an integer for a WM_MENUSELECT lParam.
  const auto handle = [](UI_VisualObject* o) {
    return reinterpret_cast<std::intptr_t>(o->WindowHandle());
  };
  struct Case {
    const char* what;
    UI_VisualObject* window;
    std::uint32_t msg;
    std::uintptr_t wp;
    std::intptr_t lp;
    UI_VisualObject* item;
    std::vector<long> types;  // what the item's bindings see, in order
  } cases[] = {
      {"command of a window's menu", &top, kWmCommand, kMenuItem, 0, item,
       {Event_LoseFocus, Event_Select}},
      {"command of a dialog's menu", dlg, kWmCommand, kMenuItem + 1, 0, dialog_item,
       {Event_LoseFocus, Event_Select}},
      {"an accelerator's command", &top, kWmCommand, 0x10000 | kMenuItem, 0, item, {Event_Select}},
      {"the item is highlighted in the open menu", &top, kWmMenuSelect,
       kMfHilite << 16 | kMenuItem, handle(&top), item, {Event_GetFocus}},
      {"the menu closes", &top, kWmMenuSelect, 0xFFFF0000, 0, item, {}},
      {"an id no item has", &top, kWmCommand, kMenuItem + 7, 0, item, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Seen seen;
    seen.Watch(k.item, {Event_Select, Event_GetFocus, Event_LoseFocus});
    // Sent to the window that owns the menu, the dialog for the dialog's item; the flush then
    // handles whatever the send queued.
    UI_ProbeSend(k.window->WindowHandle(), k.msg, k.wp, k.lp);
    c.FlushEventQueue();
    std::vector<long> types;
    // Only the types are compared, and in order, so LoseFocus must come before Select.
    for (const auto& g : seen.got) types.push_back(g.first);
    EXPECT_EQ(types, k.types);
    for (long t : {Event_Select, Event_GetFocus, Event_LoseFocus})
      k.item->RemoveEventBinding(t, UI_EventBinding1<Seen>(&seen, &Seen::On));
  }
  // Each item is removed once; both removals must answer true.
  EXPECT_TRUE(c.RemoveMenuItem(item));
  EXPECT_TRUE(c.RemoveMenuItem(dialog_item));
  EXPECT_TRUE(g_warnings.empty());
}

// An object whose window would be of the class "menu".
class MenuThing : public UI_VisualObject {
 public:
  using CL_Object::operator=;
  // A plain visual object with a default rectangle, used only to be counted as pending under the
  // parent.
  MenuThing(UI_VisualObject* parent, long id) : UI_VisualObject(parent, UI_Rectangle(), id) {}
  // This class name is what makes the pending count leave these objects out.
  const char* WindowClass() const override { return "menu"; }
};

TEST_F(ControllerStepsTest, PendingCountLeavesMenusOut) {
  UI_Controller& c = UI_Controller::Instance();
  // Nothing is made here: the holder and its children stay without windows, and their
  // pending events go with them.
  UI_CompositeVObject holder(nullptr, nullptr, false, UI_Rectangle(0, 0, 100, 100));
  new MenuThing(&holder, 1);
  new UI_Label(&holder, UI_Rectangle(0, 0, 50, 20), 2, "Etikett");
  new MenuThing(&holder, 3);
  // The holder alone accounts for the count: asked for the holder, or with nullptr for any object,
  // the answer is one, so neither MenuThing adds to it.
  EXPECT_EQ(c.CountPending(Event_MakeInterface, &holder), 1);
  EXPECT_EQ(c.CountPending(Event_MakeInterface, nullptr), 1);  // the holder's own
  // Nothing has queued a Select, so the count is zero.
  EXPECT_EQ(c.CountPending(Event_Select, &holder), 0);
}

// A posted key down reaches the edit either way. A flush hands it on untranslated, so no KeyTyped
// is seen and the text stays. The probe's waiting loop makes a character from it, so one KeyTyped
// is seen and a lowercase "a" is appended.
TEST_F(ControllerStepsTest, FlushingHandsKeysOnAsTheyAreTheLoopMakesCharacters) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(40, 40, 300, 160), -1, "Tasten");
  c.FlushEventQueue();
  UI_VisualObject* edit = top.Child(kEdit);
  // The edit holds the focus during both cases.
  ASSERT_TRUE(edit->TakeFocus());
  struct Case {
    const char* what;
    std::function<void()> pump;
    int typed;
    const char* text;
  } cases[] = {
      {"a flush", [&] { c.FlushEventQueue(); }, 0, "Grüße"},
      {"the waiting loop", [] { UI_ProbeRunLoop(); }, 1, "Grüßea"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // "Grüße" has five characters, so 5,5 puts the caret after the last one. The caret is set
    // again in each case, so the typed letter always lands at the end.
    UI_ProbeSend(edit->WindowHandle(), 0x00B1, 5, 5);  // EM_SETSEL: the caret at the end
    Seen seen;
    seen.Watch(edit, {Event_KeyTyped});
    // The lParam of 1 is the key's repeat count.
    UI_ProbePost(edit->WindowHandle(), kWmKeyDown, 'A', 1);
    k.pump();
    EXPECT_EQ(seen.Count(Event_KeyTyped), k.typed);
    EXPECT_EQ(UI_ProbeInfo(edit->WindowHandle()).text, k.text);
    edit->RemoveEventBinding(Event_KeyTyped, UI_EventBinding1<Seen>(&seen, &Seen::On));
  }
  EXPECT_TRUE(g_warnings.empty());
}

// Fatal texts in the order they were reported, cleared before each use.
std::vector<std::string> g_fatal;
// Installed only around the block that causes the fatal errors, then replaced by the previous
// handler.
bool CollectFatal(const char* text) {
  g_fatal.emplace_back(text);
  return false;  // the program goes on, so the test can look
}

TEST_F(ControllerStepsTest, TheFirstWindowWithoutAParentIsTheRoot) {
  UI_Controller& c = UI_Controller::Instance();
  const CL_Object& as_object = c;
  // The name is read through a CL_Object reference, so it is the virtual answer of the controller
  // itself.
  EXPECT_STREQ(as_object.ClassName(), "UI_Controller");
  // The top windows of earlier tests were destroyed at the end of their scopes, so no root is left
  // at this point.
  ASSERT_EQ(c.Root(), nullptr);
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(50, 50, 260, 140), -1, "Wurzel");
  Seen seen;
  seen.Watch(&top, {Event_Select});
  // Without a root window an event reaches no one, and counts as handled.
  UI_Event early(Event_Select, &top);
  EXPECT_TRUE(top.Dispatch(early));
  EXPECT_EQ(seen.Count(Event_Select), 0);
  // After the flush the same Dispatch call answers false, and the binding sees the event once.
  c.FlushEventQueue();  // the window is made and registered: the root
  EXPECT_EQ(c.Root(), &top);
  UI_Event late(Event_Select, &top);
  EXPECT_FALSE(top.Dispatch(late));
  EXPECT_EQ(seen.Count(Event_Select), 1);

  // A second object without a parent, and a second top window, are fatal.
  g_fatal.clear();
  // SetFatalHandler returns the handler it replaces, which is put back below so later tests get
  // the usual behaviour.
  CL_ErrorHandler old = CL_Error::SetFatalHandler(CollectFatal);
  {
    // The label's construction, with no parent, gives the first text, and MakeTopWindow gives the
    // second, matching the order of the expected vector.
    UI_Label second(nullptr, UI_Rectangle(0, 0, 40, 20), 1, "zwei");
    App().MakeTopWindow(&second);
  }
  CL_Error::SetFatalHandler(old);
  EXPECT_EQ(g_fatal, (std::vector<std::string>{"Fatal: Attempt to create two root windows.",
                                                "Attempt to create two top windows."}));
  // Neither failed attempt replaced the root.
  EXPECT_EQ(c.Root(), &top);
  EXPECT_TRUE(g_warnings.empty());
}

// A button that handles its own choice: nothing climbs to the dialog.
class SelfSelecting : public UI_PushButton {
 public:
  using CL_Object::operator=;
  using UI_PushButton::UI_PushButton;
  // Answers true without passing the choice on to any parent.
  bool Select() override { return true; }
};

// A close event registered on the dialog for (kGo, Select) ends the modal run for either button,
// including one whose Select handles the choice itself.
TEST_F(ControllerStepsTest, ClosingEventsAreHeardOnTheChild) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(60, 60, 300, 200), -1, "Oben");
  c.FlushEventQueue();
  struct Case {
    const char* what;
    bool self_handling;
  } cases[] = {{"the button leaves its choice to its parents", false},
               {"the button handles its choice itself", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Made anew for each case and deleted at its end, so the two dialogs with the same child ids
    // never exist together.
    auto* dlg = new UI_Dialog(&top, UI_Rectangle(80, 80, 260, 120), k.what, kDialogTable);
    UI_VisualObject* go =
        k.self_handling ? new SelfSelecting(dlg, UI_Rectangle(10, 50, 80, 24), kGo, "Los")
                        : new UI_PushButton(dlg, UI_Rectangle(10, 50, 80, 24), kGo, "Los");
    // Registers the (id, type) pair that ends a modal run of this dialog.
    ASSERT_TRUE(dlg->AddCloseEvent(kGo, Event_Select));
    c.FlushEventQueue();
    // The click is posted for the modal run that ExecuteModal starts next.
    UI_ProbePostInModalRun(go->WindowHandle(), kBmClick);
    // The answer is the pair that ended the run: the child's id and the event type.
    EXPECT_EQ(dlg->ExecuteModal(), std::make_pair(long(kGo), long(Event_Select)));
    // Taken off the child again, the pair ends nothing: Cancel ends the next run.
    ASSERT_TRUE(dlg->RemoveCloseEvent(kGo, Event_Select));
    UI_ProbePostInModalRun(go->WindowHandle(), kBmClick);
    // Two clicks are queued. The first, on go, now ends nothing, so the second, on Cancel, ends
    // the run.
    UI_ProbePostInModalRun(dlg->Child(kCancel)->WindowHandle(), kBmClick);
    EXPECT_EQ(dlg->ExecuteModal(), std::make_pair(long(kCancel), long(Event_Select)));
    delete dlg;
  }
  EXPECT_TRUE(g_warnings.empty());
}

// An event queued before a modal run begins must be handled exactly once, whether during the run
// or by the flush after it; a count of 1 rules out both losing it and repeating it.
TEST_F(ControllerStepsTest, AModalRunHandlesWhatWasPendingOnceAsBefore) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(70, 70, 320, 200), -1, "Vorher");
  auto* dlg = new UI_Dialog(&top, UI_Rectangle(120, 120, 240, 120), "Modal", kDialogTable);
  c.FlushEventQueue();
  UI_VisualObject* edit = top.Child(kEdit);
  UI_VisualObject* button = top.Child(kButton);
  struct Case {
    const char* what;
    UI_VisualObject* object;
    std::function<void()> queue;
    long type;
  } cases[] = {
      {"a focus change queued for a window outside the dialog", edit,
       [&] { c.PostEvent(new UI_Event(Event_GetFocus, edit)); }, Event_GetFocus},
      {"a click queued on a button outside the dialog", button,
       [&] { UI_ProbePost(button->WindowHandle(), kBmClick); }, Event_Select},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Seen seen;
    seen.Watch(k.object, {k.type});
    k.queue();
    // The OK click ends the run, so ExecuteModal returns (kOk, Select).
    UI_ProbePostInModalRun(dlg->Child(kOk)->WindowHandle(), kBmClick);
    EXPECT_EQ(dlg->ExecuteModal(), std::make_pair(long(kOk), long(Event_Select)));
    // Handles anything the run left pending before the count is read.
    c.FlushEventQueue();
    EXPECT_EQ(seen.Count(k.type), 1);
    k.object->RemoveEventBinding(k.type, UI_EventBinding1<Seen>(&seen, &Seen::On));
  }
  EXPECT_TRUE(g_warnings.empty());
}

// Kept last: a quit message stays with the controller, which runs no loop after it.
TEST_F(ControllerStepsTest, TheLoopAnswersHowItEnded) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(80, 80, 200, 100), -1, "Ende");
  c.FlushEventQueue();
  // The top windows of earlier tests are gone, so this one is the root.
  ASSERT_EQ(c.Root(), &top);
  // The termination binding's answer, asked after each event.
  struct Verdict {
    // The answer Ask gives each time the loop asks whether to end.
    bool ends;
    bool Ask() { return ends; }
  };
  struct Case {
    const char* what;
    std::function<void()> before;
    bool ends;
    bool answer;
  } cases[] = {
      {"the termination test ends it", [] {}, true, false},
      {"the program is told to quit", [&] { c.Quit(0); }, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.before();
    Verdict v{k.ends};
    // A zero-argument binding to Ask, handed to the loop as its termination test.
    CL_Binding0<Verdict> done(&v, &Verdict::Ask);
    EXPECT_EQ(c.ProcessEventsUntil(&done), k.answer);
  }
  EXPECT_TRUE(g_warnings.empty());
}

// A root window that says when it goes.
class Telling : public UI_CompositeVObject {
 public:
  using CL_Object::operator=;
  // The flag is held by reference, so it must outlive the object; here it is a local of the test,
  // which also deletes the application.
  explicit Telling(bool& gone)
      : UI_CompositeVObject(nullptr, kTable, false, UI_Rectangle(90, 90, 240, 120), -1, "Schluss"),
        gone_(gone) {}
  // Sets the caller's flag when the window object is destroyed.
  ~Telling() override { gone_ = true; }

 private:
  bool& gone_;
};

// The application's end takes its controller: the root window with its windows and
// children, the pending events, the library's two own window classes.
TEST_F(ControllerStepsTest, TheApplicationsEndTakesTheController) {
  bool gone = false;
  // Never deleted by the test itself; the expectations below require the application's deletion to
  // destroy it.
  auto* top = new Telling(gone);
  UI_Controller::Instance().FlushEventQueue();
  UI_NativeHandle window = top->WindowHandle();
  UI_NativeHandle button = top->Child(kButton)->WindowHandle();
  // This pending Select lets the zero count under the new application show that the queue was
  // emptied.
  UI_Controller::Instance().PostEvent(new UI_Event(Event_Select, top));
  // Registered while the first application lives; checked so that its absence later means
  // something.
  ASSERT_TRUE(UI_ProbeClass("TWCLSimpleVObj").ok);
  // The slot is reset so that App() makes a new application instead of returning the deleted one.
  delete AppSlot();
  AppSlot() = nullptr;
  EXPECT_TRUE(gone);
  EXPECT_FALSE(UI_ProbeIsWindow(window));
  EXPECT_FALSE(UI_ProbeIsWindow(button));
  EXPECT_FALSE(UI_ProbeClass("TWCLWindow").ok);
  EXPECT_FALSE(UI_ProbeClass("TWCLSimpleVObj").ok);
  // This frame class is still registered after the application ended, unlike the library's two
  // window classes.
  EXPECT_TRUE(UI_ProbeClass("TWCLMDIFrame").ok);
  // The new application starts with no root and no pending events.
  App();
  UI_Controller& c = UI_Controller::Instance();
  EXPECT_EQ(c.Root(), nullptr);
  EXPECT_EQ(c.CountPending(Event_Select, nullptr), 0);
  // The classes come back only by RegisterClasses, and not when a previous instance of the
  // program is said to have them.
  EXPECT_FALSE(UI_ProbeClass("TWCLSimpleVObj").ok);
  EXPECT_TRUE(c.RegisterClasses(nullptr, reinterpret_cast<UI_NativeHandle>(1), "", 1));
  EXPECT_FALSE(UI_ProbeClass("TWCLWindow").ok);
  // Only the call with a null second handle registers the classes again.
  EXPECT_TRUE(c.RegisterClasses(nullptr, nullptr, "", 1));
  EXPECT_TRUE(UI_ProbeClass("TWCLSimpleVObj").ok);
  // The frame classes outlived the first controller: registering them again fails, and
  // each failure is said.
  EXPECT_EQ(g_warnings,
            std::vector<std::string>({"UI_Controller: RegisterClass 'TWCLMDIFrame' failed!",
                                      "UI_Controller: RegisterClass 'TWCLMDIChild' failed!"}));
  // The two expected warnings have been checked, so they are cleared here.
  g_warnings.clear();
}

}  // namespace
