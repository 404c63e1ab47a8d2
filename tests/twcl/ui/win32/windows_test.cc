// The controller's window classes and handle tree, the application's answers, and the
// collections, composites and dialogs: their frames, size limits and closing rules, asked
// of Win32 itself. Runs under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "build_interface.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/probe.h"
#include "twcl/ui/probe_windows.h"
#include "window_fixture.h"

namespace {

using namespace ui_probe;

enum : long { kLabel = 10, kEdit = 11, kPanel = 20, kInner = 21, kInnerEdit = 22 };

const UI_ChildDescriptor kPanelTable[] = {
    {UI_KindLabel, kInner, 4, 4, 80, 20, false, "inner", nullptr},
    {UI_KindStringEditor, kInnerEdit, 4, 28, 100, 22, true, "Grüße", nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
const UI_ChildDescriptor kTable[] = {
    {UI_KindLabel, kLabel, 10, 10, 100, 20, false, "label", nullptr},
    {UI_KindStringEditor, kEdit, 10, 34, 120, 22, true, "édition", nullptr},
    {UI_KindComposite, kPanel, 10, 70, 160, 60, true, nullptr, kPanelTable},
    {UI_KindPushButton, 1, 10, 140, 80, 26, true, "OK", nullptr},
    {UI_KindPushButton, 2, 100, 140, 80, 26, true, "Cancel", nullptr},
    {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

// The one application of the program, made after the environment the test reads is set.
UI_Application& App() {
  static UI_Application* app = [] {
    ::setenv("TWUI_ACCENTED", "Grüße=ja", 1);
    return new UI_Application("windows_test", false);
  }();
  return *app;
}

// The application is made before the warnings are collected, as each test begins.
class WindowsTest : public WindowFixture {
 protected:
  WindowsTest() { App(); }
};

TEST_F(WindowsTest, TheFourWindowClassesAreRegisteredAsTheLibraryNamesThem) {
  const std::uint32_t redraw = kCsVRedraw | kCsHRedraw | kCsDblClks;
  struct Case {
    const char* name;
    std::uint32_t style;
    int background;
  } cases[] = {{"TWCLWindow", redraw, kColorWindow},
               {"TWCLSimpleVObj", redraw, kColorWindow},
               {"TWCLMDIFrame", 0, kColorAppWorkspace},
               {"TWCLMDIChild", 0, kColorAppWorkspace}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    UI_ProbeClassInfo i = UI_ProbeClass(k.name);
    ASSERT_TRUE(i.ok);
    EXPECT_EQ(i.style, k.style);
    EXPECT_EQ(i.background, k.background + 1);
    EXPECT_EQ(i.class_extra, 0);
    EXPECT_EQ(i.window_extra, 0);
    EXPECT_TRUE(i.icon);
    EXPECT_TRUE(i.cursor);
  }
  // Windows with children are of the library's class, controls of Win32's; a composite is
  // erased in its class's colour, the window colour, and without the three-dimensional look
  // paints itself in its background colour.
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(30, 30, 300, 200), -1, "Classes");
  ASSERT_TRUE(BuildInterface(top));
  EXPECT_EQ(UI_ProbeInfo(top.WindowHandle()).cls, "TWCLWindow");
  EXPECT_EQ(UI_ProbeInfo(top.Child(kPanel)->WindowHandle()).cls, "TWCLWindow");
  EXPECT_EQ(UI_ProbeInfo(top.Child(kLabel)->WindowHandle()).cls, "Static");
  UI_BitmapData shot;
  UI_Controller::Instance().FlushEventQueue();
  ASSERT_TRUE(UI_ProbeCapture(top.Child(kPanel)->WindowHandle(), &shot));
  ASSERT_EQ(shot.BitCount(), 24);
  EXPECT_EQ(shot.Pixels()[std::size_t((shot.Height() - 3) * shot.Width() + shot.Width() - 3)],
            top.Child(kPanel)->Background().NativeForm());
  EXPECT_TRUE(g_warnings.empty());
}

// Counts the selections that reach it.
struct Counter {
  int n = 0;
  bool Count(const UI_Event&) {
    ++n;
    return false;
  }
};

// The node of a handle in the tree and the object it carries.
const CL_TreeNode* NodeOf(const UI_VisualObject* o) {
  return UI_Controller::Instance().HandleTree().Node(reinterpret_cast<CL_Word>(o->WindowHandle()));
}

TEST_F(WindowsTest, TheHandleTreeMirrorsTheWindowsAndQuitRemovesAWholeSubtree) {
  UI_Controller& c = UI_Controller::Instance();
  ASSERT_EQ(c.Root(), nullptr);
  // A window without a parent whose object is made first but whose window comes after the
  // root's; the root's removal deletes it.
  auto* early = new UI_CompositeVObject(nullptr, kPanelTable, false, UI_Rectangle(400, 40, 160, 80),
                                        -1, "Early");
  // The loop deletes the window it quits, the root too: it is made for the loop to own.
  auto& top = *new UI_CompositeVObject(nullptr, kTable, false, UI_Rectangle(40, 40, 300, 200), -1,
                                       "Tree");
  // The first window entered while there is no root is the root, and heads the tree.
  ASSERT_TRUE(BuildInterface(top));
  EXPECT_EQ(c.Root(), &top);
  UI_VisualObject* panel = top.Child(kPanel);
  UI_VisualObject* inner_edit = top.FindChild(kInnerEdit);
  struct Edge {
    UI_VisualObject *child, *parent;
  } edges[] = {{top.Child(kLabel), &top},      {top.Child(kEdit), &top}, {panel, &top},
               {top.FindChild(kInner), panel}, {inner_edit, panel},      {top.Child(1), &top}};
  ASSERT_NE(NodeOf(&top), nullptr);
  EXPECT_EQ(NodeOf(&top), c.HandleTree().Root());
  EXPECT_EQ(NodeOf(&top)->Content(), reinterpret_cast<CL_Word>(&top));
  for (const auto& e : edges) {
    SCOPED_TRACE(e.child->ViewId());
    ASSERT_NE(NodeOf(e.child), nullptr);
    EXPECT_EQ(NodeOf(e.child)->Parent(), NodeOf(e.parent));
    EXPECT_EQ(NodeOf(e.child)->Content(), reinterpret_cast<CL_Word>(e.child));
  }

  // A child made under a window that exists gets its own window from the loop.
  auto* late = new UI_Label(panel, UI_Rectangle(90, 4, 60, 20), 23, "late");
  EXPECT_EQ(late->WindowHandle(), nullptr);
  c.FlushEventQueue();
  ASSERT_NE(late->WindowHandle(), nullptr);
  EXPECT_EQ(UI_ProbeInfo(late->WindowHandle()).text, "late");
  EXPECT_EQ(NodeOf(late)->Parent(), NodeOf(panel));
  // A window without a parent goes under the root's, its children under it.
  ASSERT_NE(early->WindowHandle(), nullptr);
  ASSERT_NE(NodeOf(early), nullptr);
  EXPECT_EQ(NodeOf(early)->Parent(), NodeOf(&top));
  EXPECT_EQ(c.ObjectOf(early->WindowHandle()), early);
  EXPECT_EQ(NodeOf(early->Child(kInner))->Parent(), NodeOf(early));
  EXPECT_EQ(c.Root(), &top);

  // Quitting the panel deletes it and everything in it; the rest stays and works.
  UI_NativeHandle gone[] = {panel->WindowHandle(), top.FindChild(kInner)->WindowHandle(),
                            inner_edit->WindowHandle(), late->WindowHandle()};
  // An event posted after the quit finds its object gone and reaches no handler.
  Counter selected;
  inner_edit->AddEventBinding(Event_Select, UI_EventBinding1<Counter>(&selected, &Counter::Count));
  App().Destroy(panel);
  c.PostEvent(new UI_Event(Event_Select, inner_edit, inner_edit));
  c.FlushEventQueue();
  EXPECT_EQ(selected.n, 0);
  for (UI_NativeHandle h : gone) {
    EXPECT_FALSE(UI_ProbeIsWindow(h));
    EXPECT_EQ(c.ObjectOf(h), nullptr);
    EXPECT_EQ(c.HandleTree().Node(reinterpret_cast<CL_Word>(h)), nullptr);
  }
  EXPECT_EQ(top.FindChild(kPanel), nullptr);
  EXPECT_EQ(top.FindChild(kInnerEdit), nullptr);
  EXPECT_EQ(top.Children().size(), 4u);
  EXPECT_TRUE(UI_ProbeIsWindow(top.Child(kEdit)->WindowHandle()));
  UI_ProbeSetText(top.Child(kEdit)->WindowHandle(), "still here");
  EXPECT_EQ(UI_ProbeInfo(top.Child(kEdit)->WindowHandle()).text, "still here");

  // Quitting the root window takes it, its window and its children, and the window without
  // a parent under it; the tree is empty.
  UI_NativeHandle top_windows[] = {top.WindowHandle(), early->WindowHandle(),
                                   early->Child(kInner)->WindowHandle()};
  App().Destroy(&top);
  c.FlushEventQueue();
  for (UI_NativeHandle h : top_windows) {
    EXPECT_FALSE(UI_ProbeIsWindow(h));
    EXPECT_EQ(c.ObjectOf(h), nullptr);
  }
  EXPECT_EQ(c.Root(), nullptr);
  EXPECT_EQ(c.HandleTree().Root(), nullptr);
  EXPECT_TRUE(g_warnings.empty());
}

// A window of the library's frame class, or of its document class under a frame.
class MDIWindow : public UI_CompositeVObject {
 public:
  using CL_Object::operator=;
  MDIWindow(UI_VisualObject* parent, const UI_ChildDescriptor* table, const UI_Rectangle& r,
            const char* title)
      : UI_CompositeVObject(parent, table, parent != nullptr, r, -1, title) {}

 protected:
  const char* WindowClass() const override { return parent_ ? UI_MDIChildClass : UI_MDIFrameClass; }
};

bool HasChild(UI_NativeHandle parent, UI_NativeHandle child) {
  for (const UI_ProbeWindow& w : UI_ProbeChildren(parent))
    if (w.handle == child) return true;
  return false;
}

TEST_F(WindowsTest, AFrameHoldsItsDocumentsAndTheLoopGivesThemTheFramesKeys) {
  UI_Controller& c = UI_Controller::Instance();
  auto& frame = *new MDIWindow(nullptr, nullptr, UI_Rectangle(30, 30, 420, 320), "Frame");
  ASSERT_TRUE(BuildInterface(frame));
  UI_NativeHandle client = frame.MDIClient();
  ASSERT_NE(client, nullptr);
  EXPECT_STRCASEEQ(UI_ProbeInfo(client).cls.c_str(), "MDIClient");
  UI_ProbeSize area = UI_ProbeClientSize(frame.WindowHandle());
  EXPECT_EQ(UI_ProbeInfo(client).width, area.width);
  EXPECT_EQ(UI_ProbeInfo(client).height, area.height);

  // Documents made after the frame get their windows from the loop, inside the client
  // window, with their own children; the first is the frame's focus child and active.
  auto* first =
      new MDIWindow(&frame, kPanelTable, UI_Rectangle(10, 10, 200, 120), "Erste Übersicht");
  auto* second = new MDIWindow(&frame, nullptr, UI_Rectangle(40, 40, 200, 120), "Second");
  c.FlushEventQueue();
  ASSERT_NE(first->WindowHandle(), nullptr);
  ASSERT_NE(second->WindowHandle(), nullptr);
  for (MDIWindow* d : {first, second}) {
    EXPECT_TRUE(HasChild(client, d->WindowHandle()));
    EXPECT_EQ(UI_ProbeInfo(d->WindowHandle()).cls, "TWCLMDIChild");
    EXPECT_EQ(c.ObjectOf(d->WindowHandle()), d);
    ASSERT_NE(NodeOf(d), nullptr);
    EXPECT_EQ(NodeOf(d)->Parent(), NodeOf(&frame));
  }
  EXPECT_EQ(UI_ProbeInfo(first->WindowHandle()).text, "Erste Übersicht");
  ASSERT_NE(first->FindChild(kInnerEdit), nullptr);
  EXPECT_TRUE(HasChild(first->WindowHandle(), first->FindChild(kInnerEdit)->WindowHandle()));
  EXPECT_EQ(frame.FocusChild(), first);
  EXPECT_EQ(UI_ProbeSend(client, kWmMDIGetActive),
            reinterpret_cast<std::intptr_t>(first->WindowHandle()));

  // The frame is the root window (the first window made without a parent): the loop gives
  // its documents the frame's keys.
  EXPECT_EQ(c.Root(), &frame);
  EXPECT_TRUE(c.MDI());
  UI_ProbeHoldControl(true);
  for (MDIWindow* next : {second, first}) {
    auto active = reinterpret_cast<UI_NativeHandle>(UI_ProbeSend(client, kWmMDIGetActive));
    UI_ProbePost(active, kWmKeyDown, kVkF6, 1);
    UI_ProbeRunLoop();
    EXPECT_EQ(UI_ProbeSend(client, kWmMDIGetActive),
              reinterpret_cast<std::intptr_t>(next->WindowHandle()));
  }
  // Ctrl+F4 asks the active document to close: it goes with its children, the other one
  // becomes active.
  UI_NativeHandle first_window = first->WindowHandle();
  UI_ProbePost(first_window, kWmKeyDown, kVkF4, 1);
  UI_ProbeRunLoop();
  UI_ProbeHoldControl(false);
  EXPECT_FALSE(UI_ProbeIsWindow(first_window));
  EXPECT_EQ(frame.FindChild(kInnerEdit), nullptr);
  ASSERT_EQ(frame.Children().size(), 1u);
  EXPECT_EQ(UI_ProbeSend(client, kWmMDIGetActive),
            reinterpret_cast<std::intptr_t>(second->WindowHandle()));

  // Quitting the frame takes its client window and its documents.
  UI_NativeHandle second_window = second->WindowHandle();
  App().Destroy(&frame);
  c.FlushEventQueue();
  EXPECT_FALSE(UI_ProbeIsWindow(second_window));
  EXPECT_FALSE(UI_ProbeIsWindow(client));
  EXPECT_EQ(c.Root(), nullptr);
  EXPECT_FALSE(c.MDI());
  EXPECT_TRUE(g_warnings.empty());
}

// A native multi-line edit control.
class MultiLineEdit : public UI_VisualObject {
 public:
  using CL_Object::operator=;
  MultiLineEdit(UI_VisualObject* parent, const UI_Rectangle& r, long id)
      : UI_VisualObject(parent, r, id) {}

 protected:
  const char* WindowClass() const override { return "edit"; }
  std::uint32_t NativeStyle() const override {
    return kWsChild | kWsVisible | kEsMultiline | kEsAutoVScroll | kEsWantReturn;
  }
};

TEST_F(WindowsTest, NativeControlsGetTheKeysTheyUseAndTellOfClicks) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(50, 50, 320, 200), -1, "Keys");
  ASSERT_TRUE(BuildInterface(top));
  auto* multi = new MultiLineEdit(&top, UI_Rectangle(190, 10, 120, 60), 30);
  c.FlushEventQueue();
  ASSERT_NE(multi->WindowHandle(), nullptr);
  UI_VisualObject* single = top.Child(kEdit);

  // TAB and Enter reach a multi-line edit control, never a single-line one; the window that
  // holds them hears of each key after its focus handler, which uses the TAB up (it moves
  // the focus to the next control).
  struct Typed {
    int n = 0;
    bool Count(const UI_Event&) { return ++n, true; }  // lets the key go on
  } typed;
  top.AddEventBinding(Event_KeyTyped, UI_EventBinding1<Typed>(&typed, &Typed::Count));
  struct Case {
    UI_VisualObject* edit;
    const char* reaches;
  } cases[] = {{single, "x"}, {multi, "\t\rx"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.edit->ViewId());
    UI_ProbeWatchChars(k.edit->WindowHandle());
    typed.n = 0;
    for (char key : {'\t', '\r', 'x'}) UI_ProbePost(k.edit->WindowHandle(), kWmChar, key, 1);
    c.FlushEventQueue();
    EXPECT_EQ(UI_ProbeCharsSeen(k.edit->WindowHandle()), k.reaches);
    EXPECT_EQ(typed.n, 2);
  }

  // A click on a button: the button loses the focus it had, then is selected, once each.
  struct Order {
    std::vector<long> types;
    bool Note(const UI_Event& e) { return types.push_back(e.Type()), true; }
  } order;
  UI_VisualObject* ok = top.Child(1);
  for (long t : {Event_LoseFocus, Event_Select})
    ok->AddEventBinding(t, UI_EventBinding1<Order>(&order, &Order::Note));
  UI_ProbeClick(ok->WindowHandle());
  c.FlushEventQueue();
  EXPECT_EQ(order.types, (std::vector<long>{Event_LoseFocus, Event_Select}));
  EXPECT_TRUE(g_warnings.empty());
}

// A button whose handler quits the panel it lies in and then lets the loop run, as the
// installer's runs do between their steps.
struct Closer {
  UI_VisualObject* panel = nullptr;
  UI_VisualObject* button = nullptr;
  UI_NativeHandle button_window = nullptr;
  bool gone_in_handler = false;
  bool Close(const UI_Event&) {
    button_window = button->WindowHandle();
    App().Destroy(panel);
    UI_Controller::Instance().FlushEventQueue();
    // The windows are gone at once; the objects whose handlers run stay until they are done.
    gone_in_handler = !UI_ProbeIsWindow(button_window) && button->Title() == "Close" &&
                      UI_Controller::Instance().ObjectOf(button_window) == nullptr;
    return false;
  }
};

TEST_F(WindowsTest, AQuitInsideAHandlerTakesTheWindowsAtOnceTheObjectsAfter) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(60, 60, 300, 200), -1, "Busy");
  ASSERT_TRUE(BuildInterface(top));
  Closer closer;
  closer.panel = top.Child(kPanel);
  closer.button = new UI_PushButton(closer.panel, UI_Rectangle(110, 4, 44, 22), 24, "Close");
  c.FlushEventQueue();
  ASSERT_NE(closer.button->WindowHandle(), nullptr);
  closer.button->AddEventBinding(Event_Select, UI_EventBinding1<Closer>(&closer, &Closer::Close));
  UI_NativeHandle panel_window = closer.panel->WindowHandle();
  UI_ProbePostClick(closer.button->WindowHandle());
  c.FlushEventQueue();
  EXPECT_TRUE(closer.gone_in_handler);
  EXPECT_FALSE(UI_ProbeIsWindow(panel_window));
  EXPECT_EQ(top.FindChild(kPanel), nullptr);
  EXPECT_EQ(top.FindChild(24), nullptr);
  EXPECT_TRUE(g_warnings.empty());
}

// A button whose handler asks its window to close, as a close box would.
struct CloseAsker {
  UI_VisualObject* window = nullptr;
  bool Ask(const UI_Event&) {
    UI_ProbeSend(window->WindowHandle(), kWmClose);
    return false;
  }
};

TEST_F(WindowsTest, AWindowDoesNotCloseUnderAHandlerRunningInsideIt) {
  UI_Controller& c = UI_Controller::Instance();
  // Closed, the root window is the loop's to delete.
  auto& top = *new UI_CompositeVObject(nullptr, kTable, false, UI_Rectangle(70, 70, 300, 200), -1,
                                       "Ask");
  ASSERT_TRUE(BuildInterface(top));
  CloseAsker asker;
  asker.window = &top;
  UI_VisualObject* ok = top.Child(1);
  ok->AddEventBinding(Event_Select, UI_EventBinding1<CloseAsker>(&asker, &CloseAsker::Ask));
  UI_ProbeClick(ok->WindowHandle());
  c.FlushEventQueue();
  EXPECT_TRUE(UI_ProbeIsWindow(top.WindowHandle()));
  EXPECT_TRUE(c.HandlerStack().empty());
  // Asked from outside, it closes.
  UI_NativeHandle window = top.WindowHandle();
  UI_ProbeSend(window, kWmClose);
  c.FlushEventQueue();
  EXPECT_FALSE(UI_ProbeIsWindow(window));
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(WindowsTest, TheApplicationAnswersItsNamesTheScreenAndTheEnvironment) {
  UI_Application& app = App();
  struct Line {
    const char* command_line;
    const char* name;
    const char* capitalized;
  } lines[] = {{"instgui.exe QUILBOX", "instgui.exe", "Instgui.exe"},
               {" \t\tétape  -x", "étape", "étape"},
               {"Setup", "Setup", "Setup"}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.command_line);
    EXPECT_TRUE(app.Initialize(nullptr, nullptr, l.command_line, 1));
    EXPECT_STREQ(app.ProgramName().AsPtr(), l.name);
    EXPECT_STREQ(app.ProgramName(true).AsPtr(), l.capitalized);
  }

  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(50, 60, 300, 200), -1, "Names");
  ASSERT_TRUE(BuildInterface(top));
  std::string first = app.UniqueName(top).AsPtr();
  std::string second = app.UniqueName(*top.Child(kEdit)).AsPtr();
  long n = std::atol(first.substr(first.rfind('_') + 1).c_str());
  EXPECT_EQ(first, "UI_CompositeVObject_-1_" + std::to_string(n));
  EXPECT_EQ(second, "UI_StringEditor_11_" + std::to_string(n + 1));

  UI_ProbeSize screen = UI_ProbeScreenSize();
  UI_Rectangle s = app.ScreenShape();
  EXPECT_EQ(s.Left(), 0);
  EXPECT_EQ(s.Top(), 0);
  // Counted as a window without parent is: one pixel more each way.
  EXPECT_EQ(s.Width(), screen.width + 1);
  EXPECT_EQ(s.Height(), screen.height + 1);

  long x = 5, y = 7;
  UI_ProbeClientToScreen(top.Child(kPanel)->WindowHandle(), x, y);
  UI_Point p = app.ToScreen(UI_Point(5, 7), top.Child(kPanel));
  EXPECT_EQ(p.XCoord(), x);
  EXPECT_EQ(p.YCoord(), y);
  EXPECT_GT(p.XCoord(), 50);
  EXPECT_EQ(app.ToScreen(UI_Point(5, 7), nullptr), UI_Point(0, 0));

  UI_ProbeSetLastError(2);
  std::string text = app.Win32ErrorText().AsPtr();
  EXPECT_EQ(text.rfind("Win32 error code 2: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Win32 error code 2: ").size()) << text;

  // The value is all after the first "=", accents and further "=" included.
  const CL_StringStringMap& env = app.Environment();
  ASSERT_TRUE(env.IncludesKey(CL_String("TWUI_ACCENTED")));
  EXPECT_STREQ(const_cast<CL_StringStringMap&>(env)[CL_String("TWUI_ACCENTED")].AsPtr(),
               "Grüße=ja");
  if (const char* build = std::getenv("TW_BUILD_DIR")) {
    EXPECT_STREQ(const_cast<CL_StringStringMap&>(env)[CL_String("TW_BUILD_DIR")].AsPtr(), build);
  }
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(WindowsTest, MinimumAndMaximumSizesHold) {
  {
    // A dialog answers Win32's question for its limits. It is the program's root window
    // while it lives: the windows below come after it.
    UI_Dialog dlg(nullptr, UI_Rectangle(60, 60, 320, 220), "Limits", kTable);
    dlg.SetMinWidth(300);
    dlg.SetMinHeight(200);
    dlg.SetMaxWidth(640);
    dlg.SetMaxHeight(100000);  // beyond 16 bits: held at the end
    ASSERT_TRUE(BuildInterface(dlg));
    UI_ProbeTrackSizes t = UI_ProbeMinMax(dlg.WindowHandle());
    EXPECT_EQ(t.min_width, 300);
    EXPECT_EQ(t.min_height, 200);
    EXPECT_EQ(t.max_width, 640);
    EXPECT_EQ(t.max_height, 32767);
  }

  // A window whose frame the user can drag answers Win32's question for its limits once it
  // is registered; the size it is made with is the one asked for, since Win32 asked before
  // the window was the object's.
  struct Case {
    const char* what;
    long width, height;
    long min_w, min_h, max_w, max_h;
  } cases[] = {
      {"made smaller than its minimum", 120, 80, 320, 240, 32767, 32767},
      {"made larger than its maximum", 600, 500, 0, 0, 500, 400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    UI_CompositeVObject w(nullptr, kTable, false, UI_Rectangle(40, 40, k.width, k.height), -1,
                          k.what);
    w.SetMinWidth(k.min_w);
    w.SetMinHeight(k.min_h);
    w.SetMaxWidth(k.max_w);
    w.SetMaxHeight(k.max_h);
    ASSERT_TRUE(BuildInterface(w));
    UI_ProbeTrackSizes t = UI_ProbeMinMax(w.WindowHandle());
    EXPECT_EQ(t.min_width, k.min_w);
    EXPECT_EQ(t.min_height, k.min_h);
    EXPECT_EQ(t.max_width, k.max_w);
    EXPECT_EQ(t.max_height, k.max_h);
    // A window without parent counts one pixel more each way.
    EXPECT_EQ(w.Shape().Width(), k.width + 1);
    EXPECT_EQ(w.Shape().Height(), k.height + 1);
  }
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(WindowsTest, FrameDecorationComesAndGoes) {
  constexpr std::uint32_t kWsDlgFrame = 0x00400000;
  const std::uint32_t deco = kWsCaption | kWsSysMenu | kWsMinimizeBox | kWsMaximizeBox;
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(70, 70, 300, 200), -1, "Frame");
  ASSERT_TRUE(BuildInterface(top));
  auto* panel = dynamic_cast<UI_CompositeVObject*>(top.Child(kPanel));
  ASSERT_NE(panel, nullptr);
  struct Step {
    const char* what;
    std::function<bool()> act;
    UI_CompositeVObject* o;
    bool decorated;
    std::uint32_t on, off;
  } steps[] = {
      {"top as made", [] { return true; }, &top, true, deco, kWsPopup},
      {"panel as made", [] { return true; }, panel, false, 0, deco},
      {"top undecorated", [&] { return top.UndecorateFrame(); }, &top, false, kWsPopup | kWsBorder,
       kWsDlgFrame | kWsSysMenu | kWsMinimizeBox | kWsMaximizeBox},
      {"top decorated again", [&] { return top.DecorateFrame(); }, &top, true, deco, kWsPopup},
      // A child window gets the frame, yet does not count as decorated.
      {"panel decorated", [&] { return panel->DecorateFrame(); }, panel, false, deco | kWsChild,
       kWsPopup},
      {"panel undecorated", [&] { return panel->UndecorateFrame(); }, panel, false, kWsChild,
       kWsDlgFrame | kWsSysMenu | kWsMinimizeBox | kWsMaximizeBox | kWsPopup},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    UI_ProbeSize before = UI_ProbeClientSize(s.o->WindowHandle());
    UI_ProbeWindow frame_before = UI_ProbeInfo(s.o->WindowHandle());
    ASSERT_TRUE(s.act());
    UI_ProbeWindow i = UI_ProbeInfo(s.o->WindowHandle());
    EXPECT_EQ(s.o->IsDecorated(), s.decorated);
    EXPECT_EQ(i.style & s.on, s.on);
    EXPECT_EQ(i.style & s.off, 0u);
    // The window keeps its place and size; its client area gives or takes the caption.
    EXPECT_EQ(i.width, frame_before.width);
    EXPECT_EQ(i.height, frame_before.height);
    UI_ProbeSize after = UI_ProbeClientSize(s.o->WindowHandle());
    bool had = (frame_before.style & kWsCaption) == kWsCaption;
    bool has = (i.style & kWsCaption) == kWsCaption;
    if (had && !has) {
      EXPECT_GT(after.height, before.height);
    }
    if (!had && has) {
      EXPECT_LT(after.height, before.height);
    }
  }
  EXPECT_TRUE(g_warnings.empty());
}

// Answers what the test says and counts the questions.
struct Veto {
  bool answer = false;
  int asked = 0;
  bool Ask() {
    ++asked;
    return answer;
  }
};

TEST_F(WindowsTest, TheVetoBindingKeepsTheDialogOpenOnlyForTheDefaultId) {
  App();
  struct Case {
    const char* what;
    bool answer;
    std::function<void(UI_Dialog&)> act;
    long id, type;
    int asked;
  } cases[] = {
      {"OK vetoed, then Cancel", false,
       [](UI_Dialog& d) {
         UI_ProbePostClick(d.Child(1)->WindowHandle());
         UI_ProbePostClick(d.Child(2)->WindowHandle());
       },
       2, Event_Select, 1},
      {"OK allowed", true, [](UI_Dialog& d) { UI_ProbePostClick(d.Child(1)->WindowHandle()); }, 1,
       Event_Select, 1},
      {"Enter is not asked about", false,
       [](UI_Dialog& d) { UI_ProbePostInModalRun(d.Child(kEdit)->WindowHandle(), kWmChar, '\r', 1); }, 1, Event_Select,
       0},
      // The close box ends the run without a result; the loop then removes and deletes a
      // dialog without parent.
      {"close box", false, [](UI_Dialog& d) { UI_ProbePost(d.WindowHandle(), kWmClose); }, -1, 0,
       0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Veto veto{k.answer};
    CL_Binding0<Veto> binding(&veto, &Veto::Ask);
    auto* dlg =
        new UI_Dialog(nullptr, UI_Rectangle(80, 80, 320, 220), k.what, kTable, nullptr, 1, &binding);
    ASSERT_TRUE(BuildInterface(*dlg));
    UI_NativeHandle window = dlg->WindowHandle();
    k.act(*dlg);
    std::pair<long, long> r = dlg->ExecuteModal();
    EXPECT_EQ(r.first, k.id);
    EXPECT_EQ(r.second, k.type);
    EXPECT_EQ(veto.asked, k.asked);
    UI_Controller::Instance().FlushEventQueue();
    bool closed = k.id == -1;
    EXPECT_EQ(UI_ProbeIsWindow(window), !closed);
    EXPECT_EQ(UI_Controller::Instance().ObjectOf(window) == dlg, !closed);
    if (!closed) delete dlg;
  }
  // The closing events are records ordered by id, then type.
  struct Pair {
    DialogEvent a, b;
    short order;
  } pairs[] = {{{1, Event_Select}, {2, Event_Select}, -1},
               {{2, Event_Select}, {2, Event_KeyTyped}, Event_Select < Event_KeyTyped ? -1 : 1},
               {{3, Event_Select}, {3, Event_Select}, 0}};
  for (const auto& p : pairs) EXPECT_EQ(p.a.Compare(p.b), p.order) << p.a.AsString().AsPtr();
  UI_Dialog plain(nullptr, UI_Rectangle(80, 80, 320, 220), "Pairs", kTable);
  EXPECT_FALSE(plain.AddCloseEvent(1, Event_Select));  // already there
  EXPECT_TRUE(plain.RemoveCloseEvent(1, Event_Select));
  EXPECT_FALSE(plain.RemoveCloseEvent(1, Event_Select));
  EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
}

TEST_F(WindowsTest, ACollectionKnowsItsChildrenAndTheirModelsById) {
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(90, 90, 300, 200), -1, "Models");
  auto* panel = dynamic_cast<UI_CompositeVObject*>(top.Child(kPanel));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(top.Child(kInner), nullptr);  // a grandchild is its panel's
  EXPECT_EQ(panel->Child(kInner), top.FindChild(kInner));
  auto* models = dynamic_cast<CL_IntPtrMap*>(top.Model());
  ASSERT_NE(models, nullptr);
  for (long id : {long(kLabel), long(kEdit), long(kPanel), 1L, 2L}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(models->IncludesKey(CL_Word(id)));
    EXPECT_EQ((*models)[CL_Word(id)], top.Child(id)->Model());
  }
  EXPECT_STREQ(static_cast<CL_String*>((*models)[CL_Word(kEdit)])->AsPtr(), "édition");
  delete top.Child(kEdit);
  EXPECT_EQ(top.Child(kEdit), nullptr);
  EXPECT_FALSE(dynamic_cast<CL_IntPtrMap*>(top.Model())->IncludesKey(CL_Word(kEdit)));
  EXPECT_STREQ(top.ClassName(), "UI_CompositeVObject");
  EXPECT_TRUE(g_warnings.empty());

  // A table that repeats an id ends before the repeat, with one warning.
  const UI_ChildDescriptor twice[] = {{UI_KindLabel, 5, 0, 0, 50, 20, false, "first", nullptr},
                                      {UI_KindLabel, 5, 0, 30, 50, 20, false, "again", nullptr},
                                      {UI_KindLabel, 6, 0, 60, 50, 20, false, "never", nullptr},
                                      {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
  UI_CompositeVObject repeated(nullptr, twice, false, UI_Rectangle(0, 0, 100, 100));
  EXPECT_EQ(repeated.Children().size(), 1u);
  EXPECT_EQ(repeated.Child(6), nullptr);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "TWCL: Duplicate child id 5 for composite");
}

// An event that records its deletion, to tell who deleted a queued one.
class DeletionTellingEvent : public UI_Event {
 public:
  using UI_Event::operator=;
  DeletionTellingEvent(long type, UI_VisualObject* o, bool* deleted)
      : UI_Event(type, o, o), deleted_(deleted) {}
  DeletionTellingEvent(const DeletionTellingEvent&) = delete;
  ~DeletionTellingEvent() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST_F(WindowsTest, WhileWaitingNoEventReachesAHandler) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(100, 100, 300, 200), -1, "Wait");
  // Objects made before the window exists wait in the queue for it.
  for (long id : {30L, 31L}) new UI_Label(&top, UI_Rectangle(200, id - 20, 60, 20), id, "queued");
  // The table's five children and the two labels; the window itself has no parent.
  EXPECT_EQ(c.CountPending(Event_MakeInterface, &top), 7);
  EXPECT_EQ(c.CountPending(Event_MakeInterface, nullptr), 1);
  ASSERT_TRUE(BuildInterface(top));
  c.FlushEventQueue();
  EXPECT_EQ(c.CountPending(Event_MakeInterface, &top), 0);

  Counter count;
  UI_VisualObject* ok = top.Child(1);
  ok->AddEventBinding(Event_Select, UI_EventBinding1<Counter>(&count, &Counter::Count));
  auto click = [&] {
    UI_ProbePost(ok->WindowHandle(), 0x0201, 1, 0x00050005);  // WM_LBUTTONDOWN
    UI_ProbePost(ok->WindowHandle(), 0x0202, 0, 0x00050005);  // WM_LBUTTONUP
    UI_ProbePost(ok->WindowHandle(), kWmChar, ' ', 0);
    c.PostEvent(new UI_Event(Event_Select, ok, ok));
  };
  c.BeginWait();
  EXPECT_TRUE(c.Waiting());
  click();
  c.FlushEventQueue();
  EXPECT_EQ(count.n, 0);
  c.EndWait();
  click();
  c.FlushEventQueue();
  EXPECT_GE(count.n, 2);  // the click's and the posted one

  // The queue owns what is posted (a null is no event): the first pending event is handed
  // back as the very object posted, the caller's to delete; then there is none.
  UI_Event* posted[] = {new UI_Event(Event_Select, ok, ok), new UI_Event(Event_GetFocus, ok, ok)};
  c.PostEvent(posted[0]);
  c.PostEvent(nullptr);
  c.PostEvent(posted[1]);
  for (UI_Event* e : posted) {
    std::unique_ptr<UI_Event> taken(c.TakeEvent());
    EXPECT_EQ(taken.get(), e);
  }
  EXPECT_EQ(c.TakeEvent(), nullptr);

  // Events pending for an object that goes away are deleted with it, the others stay.
  bool deleted[3] = {};
  c.PostEvent(new DeletionTellingEvent(Event_Select, ok, &deleted[0]));
  c.PostEvent(new DeletionTellingEvent(Event_GetFocus, &top, &deleted[1]));
  c.PostEvent(new DeletionTellingEvent(Event_Select, ok, &deleted[2]));
  delete ok;
  EXPECT_TRUE(deleted[0]);
  EXPECT_FALSE(deleted[1]);
  EXPECT_TRUE(deleted[2]);
  std::unique_ptr<UI_Event> left(c.TakeEvent());
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->Origin(), &top);
  EXPECT_EQ(c.TakeEvent(), nullptr);
  left.reset();
  EXPECT_TRUE(deleted[1]);
  EXPECT_TRUE(g_warnings.empty());
}

std::vector<std::string> g_fatal;
bool CollectFatal(const char* text) {
  g_fatal.emplace_back(text);
  return false;  // the test goes on
}

TEST_F(WindowsTest, RunEndsWhenTheMainWindowQuits) {
  UI_Controller& c = UI_Controller::Instance();
  ASSERT_EQ(c.Root(), nullptr);
  EXPECT_FALSE(c.Run());
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "UI_Controller::Run: no root window");
  g_warnings.clear();

  // The main window is the loop's: quitting it deletes it. The other is made before there is
  // a root, so it may be.
  auto& main =
      *new UI_CompositeVObject(nullptr, kTable, false, UI_Rectangle(110, 110, 300, 200), -1, "");
  // A window without a parent goes under the root's window, the loop's to delete with it.
  auto& other =
      *new UI_CompositeVObject(nullptr, kTable, false, UI_Rectangle(120, 120, 300, 200), -1, "x");
  App().MakeTopWindow(&main);
  EXPECT_EQ(App().Root(), &main);
  EXPECT_STREQ(main.Title().AsPtr(), "TWCLWindow");
  CL_ErrorHandler old = CL_Error::SetFatalHandler(CollectFatal);
  App().MakeTopWindow(&other);
  { UI_Application second("second", false); }
  CL_Error::SetFatalHandler(old);
  EXPECT_EQ(UI_Application::Instance(), &App());
  ASSERT_EQ(g_fatal.size(), 2u);
  EXPECT_EQ(g_fatal[0], "Attempt to create two top windows.");
  EXPECT_EQ(g_fatal[1],
            "Application constructor: attempt to constructmore than one Application object!");
  EXPECT_EQ(App().Root(), &main);
  ASSERT_TRUE(BuildInterface(main));
  ASSERT_TRUE(BuildInterface(other));

  // The pointer moving from one label to the other: each hears of it.
  struct Views {
    int enter = 0, leave = 0;
    bool Enter(const UI_Event&) { return ++enter, false; }
    bool Leave(const UI_Event&) { return ++leave, false; }
  } a, b;
  UI_VisualObject* la = main.Child(kLabel);
  UI_VisualObject* lb = main.FindChild(kInner);
  for (auto [o, v] : {std::pair(la, &a), std::pair(lb, &b)}) {
    o->AddEventBinding(Event_ViewEnter, UI_EventBinding1<Views>(v, &Views::Enter));
    o->AddEventBinding(Event_ViewLeave, UI_EventBinding1<Views>(v, &Views::Leave));
  }
  UI_ProbePost(la->WindowHandle(), 0x0200, 0, 0x00030003);  // WM_MOUSEMOVE
  UI_ProbePost(la->WindowHandle(), 0x0200, 0, 0x00040004);
  UI_ProbePost(lb->WindowHandle(), 0x0200, 0, 0x00030003);
  c.FlushEventQueue();
  EXPECT_EQ(a.enter, 1);
  EXPECT_EQ(a.leave, 1);
  EXPECT_EQ(b.enter, 1);
  EXPECT_EQ(b.leave, 0);
  EXPECT_EQ(c.PointerObject(), lb);

  // Quitting the main window ends the run and takes the other window with it.
  UI_NativeHandle main_window = main.WindowHandle();
  UI_NativeHandle other_window = other.WindowHandle();
  EXPECT_EQ(c.HandleTree().Node(reinterpret_cast<CL_Word>(other_window))->Parent(),
            c.HandleTree().Node(reinterpret_cast<CL_Word>(main_window)));
  App().Quit();
  EXPECT_EQ(App().Run(), 0);
  EXPECT_EQ(c.Root(), nullptr);
  EXPECT_FALSE(UI_ProbeIsWindow(main_window));
  EXPECT_EQ(c.PointerObject(), nullptr);
  EXPECT_FALSE(UI_ProbeIsWindow(other_window));
  EXPECT_EQ(c.ObjectOf(other_window), nullptr);
  EXPECT_TRUE(g_warnings.empty());
}

}  // namespace

// A top window that says when its window is made, and then asks the program to end.
class SelfQuitting : public UI_CompositeVObject {
 public:
  using CL_Object::operator=;
  SelfQuitting()
      : UI_CompositeVObject(nullptr, kPanelTable, false, UI_Rectangle(60, 60, 220, 90)) {}
  bool MakeInterface() override {
    ++made;
    shown = UI_ProbeInfo(WindowHandle()).visible;
    App().Quit();
    return true;
  }
  static inline int made = 0;
  static inline bool shown = false;
};

TEST_F(WindowsTest, MakeTopWindowAndRunAloneShowTheWindowAndEndWhenItQuits) {
  UI_Controller& c = UI_Controller::Instance();
  // The loop deletes the root window it quits.
  auto* top = new SelfQuitting;
  App().MakeTopWindow(top);
  ASSERT_EQ(top->WindowHandle(), nullptr);  // the loop makes it
  EXPECT_EQ(App().Run(), 0);
  EXPECT_EQ(SelfQuitting::made, 1);
  EXPECT_TRUE(SelfQuitting::shown);
  EXPECT_EQ(c.Root(), nullptr);
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(WindowsTest, ACompositeWithoutADialogTemplateTakesItsFirstFocusChild) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kPanelTable, false, UI_Rectangle(70, 70, 200, 90), -1, "Focus");
  c.FlushEventQueue();  // makes the window, then tells it of each child made
  ASSERT_NE(top.WindowHandle(), nullptr);
  // The label is no tab stop: the editor after it is the first that qualifies.
  EXPECT_EQ(top.FocusChild(), top.Child(kInnerEdit));
  EXPECT_EQ(UI_ProbeFocus(), top.Child(kInnerEdit)->WindowHandle());

  // A modal dialog of the composite, closed by its close box: the dialog's own creation
  // notice takes no focus from the composite (a dialog is no tab stop), the run ends without
  // a result, the dialog (it has a parent) keeps its window, and the focus is back in the
  // composite.
  UI_Dialog dlg(&top, UI_Rectangle(90, 90, 320, 220), "Closed", kTable);
  ASSERT_TRUE(BuildInterface(dlg));
  UI_ProbePost(dlg.WindowHandle(), kWmClose);
  EXPECT_EQ(dlg.ExecuteModal(), std::make_pair(-1L, 0L));
  c.FlushEventQueue();
  EXPECT_TRUE(UI_ProbeIsWindow(dlg.WindowHandle()));
  EXPECT_EQ(top.FocusChild(), top.Child(kInnerEdit));
  EXPECT_EQ(UI_ProbeFocus(), top.WindowHandle());
  EXPECT_TRUE(g_warnings.empty());
}

// Native messages as the controller translates them, asked of a live window.
TEST_F(WindowsTest, TranslateNativeEventNamesTheTypeAndTheObject) {
  UI_Controller& c = UI_Controller::Instance();
  UI_CompositeVObject top(nullptr, kTable, false, UI_Rectangle(80, 80, 300, 200), -1, "Translate");
  ASSERT_TRUE(BuildInterface(top));
  UI_VisualObject* ok = top.Child(1);
  UI_VisualObject* edit = top.Child(kEdit);
  // A menu item of the window: entered under its id and its parent's handle.
  UI_Label item(&top, UI_Rectangle(0, 0, 1, 1), 900, "item");
  c.FlushEventQueue();
  ASSERT_TRUE(c.AddMenuItem(&item));
  EXPECT_FALSE(c.AddMenuItem(&item));
  EXPECT_EQ(c.MenuItemOf(MenuEntry(900, top.WindowHandle())), &item);
  const auto ctl = [](UI_VisualObject* o) {
    return reinterpret_cast<std::intptr_t>(o->WindowHandle());
  };
  struct Case {
    const char* what;
    UI_NativeHandle window;
    std::uint32_t msg;
    std::uintptr_t wp;
    std::intptr_t lp;
    long type;
    UI_VisualObject* origin;
  } cases[] = {
      {"WM_COMMAND BN_CLICKED", top.WindowHandle(), 0x0111, 1, ctl(ok), Event_Select, ok},
      {"WM_COMMAND notification 1", top.WindowHandle(), 0x0111, 0x10001, ctl(ok), Event_Select, ok},
      {"WM_COMMAND notification 2", top.WindowHandle(), 0x0111, 0x20001, ctl(ok), Event_Other, ok},
      {"WM_COMMAND EN_CHANGE", top.WindowHandle(), 0x0111, 0x300000B, ctl(edit), Event_Other, edit},
      {"WM_COMMAND from a menu", top.WindowHandle(), 0x0111, 900, 0, Event_Select, &item},
      {"WM_MENUSELECT open", top.WindowHandle(), 0x011F, 900, ctl(&top), Event_GetFocus, &item},
      {"WM_MENUSELECT closed", top.WindowHandle(), 0x011F, 0xFFFF0000, 0, Event_LoseFocus, nullptr},
      {"WM_SIZE minimised", top.WindowHandle(), 0x0005, 1, 0x00500060, Event_Iconify, &top},
      {"WM_SIZE restored", top.WindowHandle(), 0x0005, 0, 0x00500060, Event_Reconfigure, &top},
      {"WM_CHAR", edit->WindowHandle(), 0x0102, 'x', 0, Event_KeyTyped, edit},
      {"WM_KEYDOWN", edit->WindowHandle(), 0x0100, 'X', 0, Event_Other, edit},
      {"WM_CLOSE", top.WindowHandle(), 0x0010, 0, 0, Event_CloseDown, &top},
      {"unregistered window", nullptr, 0x0102, 'x', 0, Event_KeyTyped, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UI_Event e(Event_None, nullptr);
    UI_NativeMessage m{k.window, k.msg, k.wp, k.lp};
    EXPECT_EQ(c.TranslateNativeEvent(m, e), k.origin != nullptr);
    if (k.origin) {
      EXPECT_STREQ(UI_EventTypeName(e.Type()), UI_EventTypeName(k.type));
    }
    EXPECT_EQ(e.Origin(), k.origin);
    EXPECT_EQ(e.Destination(), k.origin);
    ASSERT_NE(e.Native(), nullptr);
    EXPECT_EQ(e.Native()->message, k.msg);
  }
  UI_Event e(Event_None, nullptr);
  ASSERT_TRUE(c.TranslateNativeEvent({top.WindowHandle(), 0x0102, 0xE9, 0}, e));
  EXPECT_EQ(e.Key(), short(-23));  // é in the window's code page, widened with its sign
  ASSERT_TRUE(c.TranslateNativeEvent({top.WindowHandle(), 0x0005, 0, 0x00500060}, e));
  EXPECT_EQ(e.Shape().Width(), 0x60);
  EXPECT_EQ(e.Shape().Height(), 0x50);
  EXPECT_TRUE(c.RemoveMenuItem(&item));
  EXPECT_EQ(c.MenuItemOf(MenuEntry(900, top.WindowHandle())), nullptr);

  // A control's notification that is not a choice reaches the tree as Event_Other.
  struct Others {
    int n = 0;
    bool Count(const UI_Event& e) { return ++n, e.Origin() == nullptr; }
  } others;
  ok->AddEventBinding(Event_Other, UI_EventBinding1<Others>(&others, &Others::Count));
  UI_ProbeSend(top.WindowHandle(), 0x0111, 0x20001, ctl(ok));
  EXPECT_EQ(others.n, 1);
  EXPECT_STREQ(MenuEntry(1, nullptr).ClassName(), "MenuEntry");
  EXPECT_TRUE(g_warnings.empty());
}

// Records the operations the controller and the window call on it.
class Watched : public UI_CompositeVObject {
 public:
  using CL_Object::operator=;
  Watched(std::vector<std::string>& log)
      : UI_CompositeVObject(nullptr, kPanelTable, false, UI_Rectangle(90, 90, 240, 120), -1,
                            "Watched"),
        log_(log) {}
  bool BeforeDestroy() override { return log_.push_back("BeforeDestroy"), true; }

 private:
  std::vector<std::string>& log_;
};

// The operations of a live visual object, read back from Win32.
TEST_F(WindowsTest, ALiveWindowFollowsItsObject) {
  UI_Controller& c = UI_Controller::Instance();
  std::vector<std::string> log;
  auto* top = new Watched(log);
  UI_ToggleButton* toggle = new UI_ToggleButton(top, UI_Rectangle(4, 56, 120, 20), 30, "toggle");
  UI_VisualObject* edit = top->Child(kInnerEdit);
  auto* push = new UI_PushButton(top, UI_Rectangle(130, 4, 80, 22), 31, "push");
  const UI_ButtonDescriptor one[] = {{33, 4, 16, 60, 18, "one"}, {0, 0, 0, 0, 0, nullptr}};
  auto* group = new UI_ExOrButtonGroup(top, UI_Rectangle(130, 30, 100, 60), 32, "group", one);
  EXPECT_FALSE(top->Invalidate());
  EXPECT_FALSE(top->UsesResource());
  c.FlushEventQueue();
  ASSERT_NE(top->WindowHandle(), nullptr);

  ASSERT_TRUE(edit->SetShape(UI_Rectangle(10, 30, 150, 24)));
  UI_ProbeWindow w = UI_ProbeInfo(edit->WindowHandle());
  EXPECT_EQ(std::vector<long>({w.x, w.y, w.width, w.height}), std::vector<long>({10, 30, 150, 24}));
  ASSERT_TRUE(edit->SetShapeQuietly(UI_Rectangle(50, 50, 20, 20)));
  EXPECT_EQ(UI_ProbeInfo(edit->WindowHandle()).x, 10);

  ASSERT_TRUE(top->SetTitle("Überschrift 标题 🎉"));
  EXPECT_EQ(UI_ProbeInfo(top->WindowHandle()).text, "Überschrift 标题 🎉");
  ASSERT_TRUE(top->SetTitleQuietly("quiet"));
  EXPECT_EQ(UI_ProbeInfo(top->WindowHandle()).text, "Überschrift 标题 🎉");
  // The title and the shape are the object's own: what is assigned to them reaches the
  // window as through SetTitle and SetShape.
  top->Title() = "durch Verweis";
  EXPECT_EQ(UI_ProbeInfo(top->WindowHandle()).text, "durch Verweis");
  edit->Shape() = UI_Rectangle(12, 32, 140, 24);
  w = UI_ProbeInfo(edit->WindowHandle());
  EXPECT_EQ(std::vector<long>({w.x, w.y, w.width, w.height}), std::vector<long>({12, 32, 140, 24}));

  UI_VisualObject* label = top->Child(kInner);
  EXPECT_FALSE(UI_ProbeInfo(label->WindowHandle()).style & 0x00800000);  // WS_BORDER
  ASSERT_TRUE(label->SetBorder(true));
  EXPECT_TRUE(UI_ProbeInfo(label->WindowHandle()).style & 0x00800000);
  ASSERT_TRUE(label->SetBorder(false));
  EXPECT_FALSE(UI_ProbeInfo(label->WindowHandle()).style & 0x00800000);

  // A title reaches the windows that show it (a label's title is its model); an editor's
  // window shows its text whatever its title says.
  struct Titled {
    UI_VisualObject* o;
    const char* shown;
  } titled[] = {
      {push, "Knopf 按钮"}, {group, "Knopf 按钮"}, {label, "Knopf 按钮"}, {edit, "Grüße"}};
  for (const Titled& t : titled) {
    ASSERT_TRUE(t.o->SetTitle("Knopf 按钮"));
    EXPECT_EQ(UI_ProbeInfo(t.o->WindowHandle()).text, t.shown) << t.o->ClassName();
  }
  ASSERT_TRUE(push->SetTitleQuietly("again"));
  ASSERT_TRUE(push->ModelChanged());
  EXPECT_EQ(UI_ProbeInfo(push->WindowHandle()).text, "again");
  // The editor's window is subclassed through the controller.
  EXPECT_NE(UI_ProbeProperty(edit->WindowHandle(), "TWCL_PROP1"), nullptr);

  EXPECT_TRUE(top->Invalidate());
  EXPECT_TRUE(top->Invalidate(UI_Rectangle(0, 0, 10, 10)));
  EXPECT_TRUE(top->Scroll(UI_Rectangle(0, 0, 100, 50), 0, 5));

  // The model changes, the check box does not hear of it.
  ASSERT_TRUE(toggle->AssignModelQuietly(CL_Integer(1)));
  EXPECT_EQ(toggle->State().Value(), 1);
  EXPECT_EQ(UI_ProbeSend(toggle->WindowHandle(), 0x00F0), 0);  // BM_GETCHECK
  toggle->State() = 0;
  toggle->State() = 1;
  EXPECT_EQ(UI_ProbeSend(toggle->WindowHandle(), 0x00F0), 1);

  App().Destroy(label);
  c.FlushEventQueue();
  EXPECT_TRUE(log.empty());
  App().Destroy(top);
  c.FlushEventQueue();
  EXPECT_EQ(log, std::vector<std::string>({"BeforeDestroy"}));
  EXPECT_EQ(c.Root(), nullptr);
  EXPECT_TRUE(g_warnings.empty());
}

// Logs what the controller does to it as it removes it.
template <class Base>
class Logged : public Base {
 public:
  using CL_Object::operator=;
  template <class... Args>
  Logged(std::vector<std::string>& log, std::string name, Args&&... args)
      : Base(std::forward<Args>(args)...), log_(log), name_(std::move(name)) {}
  ~Logged() override { log_.push_back(name_ + " deleted"); }
  bool BeforeDestroy() override {
    log_.push_back(name_ + " BeforeDestroy");
    return Base::BeforeDestroy();
  }
  bool DestroyVisualElement() override {
    log_.push_back(name_ + (this->Parent() ? " destroyed in its parent" : " destroyed alone"));
    return Base::DestroyVisualElement();
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// A removal takes one object after the other, the deepest first: each is told, leaves its
// parent, loses its window and is deleted before the next is touched.
TEST_F(WindowsTest, RemovalFinishesEachObjectBeforeTheNext) {
  UI_Controller& c = UI_Controller::Instance();
  std::vector<std::string> log;
  auto* top = new Logged<UI_CompositeVObject>(log, "top", nullptr, kPanelTable, false,
                                              UI_Rectangle(90, 90, 240, 120), -1, "Removed");
  new Logged<UI_PushButton>(log, "a", top, UI_Rectangle(4, 4, 80, 22), 41, "a");
  new Logged<UI_PushButton>(log, "b", top, UI_Rectangle(4, 30, 80, 22), 42, "b");
  c.FlushEventQueue();
  ASSERT_NE(top->WindowHandle(), nullptr);
  std::erase_if(log, [](const std::string& l) { return l.find("destroyed") != std::string::npos; });
  App().Destroy(top);
  c.FlushEventQueue();
  const std::vector<std::string> each = {"BeforeDestroy", "destroyed alone", "deleted"};
  std::vector<std::string> expected;
  for (const char* name : {"a", "b", "top"})
    for (const std::string& step : each) expected.push_back(std::string(name) + " " + step);
  EXPECT_EQ(log, expected);
  EXPECT_EQ(c.Root(), nullptr);
}

// An object that names no window class, and one whose class Win32 does not know.
class Nameless : public UI_VisualObject {
 public:
  using CL_Object::operator=;
  Nameless(const char* cls) : UI_VisualObject(nullptr, UI_Rectangle(0, 0, 50, 50), 7), cls_(cls) {}
  const char* ClassName() const override { return "Nameless"; }
  const char* WindowClass() const override { return cls_ ? cls_ : UI_VisualObject::WindowClass(); }

 private:
  const char* cls_;
};

TEST_F(WindowsTest, TheVisualObjectsWarningsReadAsTheLibraryWordsThem) {
  struct Case {
    const char* cls;
    bool made;
    std::vector<std::string> warnings;
  } cases[] = {
      {nullptr, true, {"UI_VisualObject::WindowClass: derived class Nameless did not override!"}},
      {"NoSuchClass", false, {"TWCL: VisualObject CreateWindow failed:\nClass NoSuchClass ID 7"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cls ? k.cls : "none");
    g_warnings.clear();
    Nameless o(k.cls);
    EXPECT_EQ(o.MakeVisualElement(), k.made);
    EXPECT_EQ(g_warnings, k.warnings);
  }
  UI_Controller::Instance().FlushEventQueue();
  g_warnings.clear();
}
