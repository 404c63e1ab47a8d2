// What a visual object does at each step of its life, asked of Win32: the making of its
// window (and what runs when it cannot be made), the font it shares or owns, its shape as
// the window counts it, its frame and ground, focus and tab stops, and what the simple
// controls, combo boxes and string views read from and write to their windows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "build_interface.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/picture_button.h"
#include "twcl/ui/probe.h"
#include "twcl/ui/probe_windows.h"
#include "twcl/ui/scroll_window.h"
#include "window_fixture.h"

namespace {

using namespace ui_probe;

constexpr std::uint32_t kBmSetCheck = 0x00F1, kWsDlgFrame = 0x00400000, kDsSetFont = 0x40;

class VisualStepsTest : public WindowFixture {
 protected:
  void TearDown() override {
    UI_ProbeRefuseWindows(false);
    WindowFixture::TearDown();
  }
};

// Notes each MakeInterface it hears.
template <class Base>
class Noted : public Base {
 public:
  using CL_Object::operator=;
  template <class... A>
  Noted(int& made, A&&... a) : Base(std::forward<A>(a)...), made_(made) {}
  bool MakeInterface() override {
    ++made_;
    return true;
  }

 private:
  int& made_;
};

// A simple object of a window class nobody registered: Win32 makes no window for it.
class Unmakeable : public Noted<UI_SimpleVObject> {
 public:
  using CL_Object::operator=;
  using Noted<UI_SimpleVObject>::Noted;
  const char* WindowClass() const override { return "TWCLNoSuchClass"; }
};

TEST_F(VisualStepsTest, MakeInterfaceRunsWhetherOrNotTheWindowIsMade) {
  int top_made = 0, broken_made = 0, under_broken = 0, sibling_made = 0;
  Noted<UI_CompositeVObject> top(top_made, nullptr, nullptr, false, UI_Rectangle(40, 60, 260, 160),
                                 -1, "Makes");
  auto* broken = new Unmakeable(broken_made, &top, UI_Rectangle(5, 5, 50, 20), 5);
  new Noted<UI_Label>(under_broken, broken, UI_Rectangle(1, 1, 20, 10), 6, "under");
  auto* sibling = new Noted<UI_Label>(sibling_made, &top, UI_Rectangle(5, 40, 80, 20), 7, "sib");
  auto* scroll = new UI_ScrollableWindow(&top, UI_Rectangle(100, 5, 120, 80), 8);
  // The window that cannot be made says so, and its subtree goes without windows; its
  // sibling and its parent are made all the same, and every object's MakeInterface runs.
  EXPECT_TRUE(BuildInterface(top));
  UI_Controller::Instance().FlushEventQueue();
  struct Case {
    const char* what;
    const UI_VisualObject* o;
    int made;
    bool window;
  } cases[] = {{"top", &top, top_made, true},
               {"unmakeable", broken, broken_made, false},
               {"its child", broken->Children().front(), under_broken, false},
               {"sibling", sibling, sibling_made, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.made, 1);
    EXPECT_EQ(k.o->WindowHandle() != nullptr, k.window);
  }
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "TWCL: VisualObject CreateWindow failed:\nClass TWCLNoSuchClass ID 5");
  // A frame's scroll bar has no window of its own to make; its frame's window stands.
  EXPECT_NE(scroll->WindowHandle(), nullptr);
  EXPECT_FALSE(scroll->HScrollBar()->MakeVisualElement());
  EXPECT_EQ(scroll->HScrollBar()->WindowHandle(), nullptr);

  // A window without parent that Win32 refuses: MakeInterface runs, there is no window.
  int refused_made = 0;
  Noted<UI_CompositeVObject> refused(refused_made, nullptr, nullptr, false,
                                     UI_Rectangle(40, 60, 100, 100), -1, "Refused");
  UI_ProbeRefuseWindows(true);
  EXPECT_FALSE(BuildInterface(refused));
  UI_ProbeRefuseWindows(false);
  EXPECT_EQ(refused.WindowHandle(), nullptr);
  EXPECT_EQ(refused_made, 1);
}

// Notes each step of its window's making and taking down, with whether the controller knows
// the window at that step.
template <class Base>
class Stepped : public Base {
 public:
  using CL_Object::operator=;
  template <class... A>
  Stepped(std::vector<std::string>& log, const char* name, A&&... a)
      : Base(std::forward<A>(a)...), log_(log), name_(name) {}
  bool MakeVisualElement() override {
    Note("make");
    return Base::MakeVisualElement();
  }
  bool CreateNativeWindow() override {
    Note("native");
    return Base::CreateNativeWindow();
  }
  bool MakeInterface() override {
    Note("interface");
    return true;
  }
  bool DestroyVisualElement() override {
    Note("destroy");
    return Base::DestroyVisualElement();
  }

 private:
  void Note(const char* step) {
    UI_NativeHandle h = this->WindowHandle();
    const bool known = h && UI_Controller::Instance().ObjectOf(h) == this;
    log_.push_back(std::string(name_) + " " + step + (known ? " known" : ""));
  }
  std::vector<std::string>& log_;
  const char* name_;
};

// A menu bar: its native handle is a menu, which the window it goes on shows and destroys.
class MenuBar : public UI_VisualObject {
 public:
  using CL_Object::operator=;
  MenuBar(UI_VisualObject* parent, long id) : UI_VisualObject(parent, UI_Rectangle(), id, 0) {}
  const char* WindowClass() const override { return "menu"; }
  bool MakeVisualElement() override {
    if (UI_NativeHandle m = UI_ProbeMakeMenu("Datei", 901)) SetHandle(m);
    return WindowHandle() != nullptr;
  }
};

TEST_F(VisualStepsTest, AWindowIsMadeStepByStepAndTakenDownByEachObject) {
  // Each object's window is made, then known to the controller when its CreateNativeWindow
  // runs, and its MakeInterface follows; each child is made after its parent, from its own
  // Event_MakeInterface. Taken down, each object destroys its own window, the innermost
  // first.
  std::vector<std::string> log;
  auto& top = *new Stepped<UI_CompositeVObject>(log, "top", nullptr, nullptr, false,
                                                UI_Rectangle(40, 60, 200, 120), -1, "Steps");
  auto* panel = new Stepped<UI_CompositeVObject>(log, "panel", &top, nullptr, true,
                                                 UI_Rectangle(5, 5, 150, 80), 3);
  new Stepped<UI_Label>(log, "label", panel, UI_Rectangle(2, 2, 60, 20), 4, "in");
  UI_Controller::Instance().FlushEventQueue();
  ASSERT_NE(top.WindowHandle(), nullptr);
  EXPECT_EQ(
      log, std::vector<std::string>({"top make", "top native known", "top interface known",
                                     "panel make", "panel native known", "panel interface known",
                                     "label make", "label native known", "label interface known"}));
  log.clear();
  // The loop takes a quit window out and deletes it.
  ASSERT_TRUE(UI_Controller::Instance().Remove(&top));
  EXPECT_EQ(log, std::vector<std::string>({"label destroy", "panel destroy", "top destroy"}));

  // Without a window the steps after it run all the same; the children get none.
  log.clear();
  Stepped<UI_CompositeVObject> refused(log, "refused", nullptr, nullptr, false,
                                       UI_Rectangle(40, 60, 100, 100), -1, "Refused");
  new Stepped<UI_Label>(log, "label", &refused, UI_Rectangle(2, 2, 60, 20), 4, "in");
  UI_ProbeRefuseWindows(true);
  EXPECT_FALSE(BuildInterface(refused));
  UI_ProbeRefuseWindows(false);
  EXPECT_EQ(log, std::vector<std::string>({"refused make", "refused native", "refused interface",
                                           "label native", "label interface"}));
  ASSERT_EQ(g_warnings.size(), 1u);
  g_warnings.clear();
}

TEST_F(VisualStepsTest, AMenuBarGoesOnTheWindowOnceAndLeavesTheClientAreaItsShape) {
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(40, 60, 200, 120), -1, "Menu");
  auto* bar = new MenuBar(&top, 900);
  auto* other = new MenuBar(&top, 902);
  ASSERT_TRUE(top.SetMenuBar(bar));
  // A composite has one bar: the second is refused and said so.
  EXPECT_FALSE(top.SetMenuBar(other));
  EXPECT_EQ(g_warnings, std::vector<std::string>(
                            {"CompositeVObject::SetMenuBar: title 'Menu': but I already HAVE a "
                             "menu bar!"}));
  EXPECT_EQ(top.MenuBar(), bar);
  ASSERT_TRUE(BuildInterface(top));
  ASSERT_NE(bar->WindowHandle(), nullptr);
  EXPECT_EQ(UI_ProbeMenuOf(top.WindowHandle()), bar->WindowHandle());
  EXPECT_EQ(UI_Controller::Instance().ObjectOf(bar->WindowHandle()), bar);
  // The window was made with room for the bar: the client area is the shape.
  UI_ProbeSize client = UI_ProbeClientSize(top.WindowHandle());
  EXPECT_EQ(client.width, 200);
  EXPECT_EQ(client.height, 120);
  EXPECT_EQ(top.Shape(), UI_Rectangle(40, 60, 201, 121)) << top.Shape().AsString().AsPtr();
  // Pending menus are no children's events to count.
  UI_Controller::Instance().PostEvent(new UI_Event(Event_Select, bar, bar));
  EXPECT_EQ(UI_Controller::Instance().CountPending(Event_Select, &top), 0);
  UI_Controller::Instance().FlushEventQueue();
  g_warnings.clear();
}

TEST_F(VisualStepsTest, AChildSharesItsParentsFontUntilItAsksForItsOwn) {
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(40, 60, 300, 160), -1, "Fonts");
  EXPECT_EQ(top.CurrentFont(), nullptr);  // a window without parent inherits none
  ASSERT_TRUE(top.SetFont(UI_FontDesc("DejaVu Sans", 14, UI_FontBold)));
  auto* panel = new UI_CompositeVObject(&top, nullptr, true, UI_Rectangle(5, 5, 200, 100), 9);
  auto* label = new UI_Label(panel, UI_Rectangle(2, 2, 150, 24), 10, "shared");
  auto* other = new UI_Label(panel, UI_Rectangle(2, 30, 150, 24), 11, "own");
  ASSERT_TRUE(BuildInterface(top));
  struct Case {
    const char* what;
    UI_VisualObject* o;
    bool shows;  // the window answers WM_GETFONT (the library's own class does not)
  } cases[] = {{"panel", panel, false}, {"label", label, true}, {"other", other, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.o->CurrentFont(), top.CurrentFont());
    EXPECT_FALSE(k.o->HasOwnFont());
    if (k.shows) {
      EXPECT_EQ(reinterpret_cast<void*>(UI_ProbeSend(k.o->WindowHandle(), kWmGetFont)),
                top.CurrentFont()->Handle());
    }
  }
  // Asking for the font makes one of the object's own, a copy of its parent's, which the
  // window then shows; the others keep sharing.
  UI_Font* own = other->Font();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, top.CurrentFont());
  EXPECT_TRUE(other->HasOwnFont());
  EXPECT_EQ(other->Font(), own);
  EXPECT_EQ(own->Descriptor().Compare(top.CurrentFont()->Descriptor()), 0);
  ASSERT_TRUE(own->PointSize(20));
  const short own_points = own->PointSize();  // as the platform made it
  EXPECT_EQ(reinterpret_cast<void*>(UI_ProbeSend(other->WindowHandle(), kWmGetFont)),
            own->Handle());
  // A change of the shared font reaches every window that shows it, and not the owner of
  // a font of its own.
  ASSERT_TRUE(top.Font()->PointSize(9));
  EXPECT_EQ(reinterpret_cast<void*>(UI_ProbeSend(label->WindowHandle(), kWmGetFont)),
            top.CurrentFont()->Handle());
  EXPECT_EQ(other->CurrentFont(), own);
  EXPECT_EQ(own->PointSize(), own_points);
  // Without a parent's font to copy, the object's own font is the system's.
  UI_Label lone(nullptr, UI_Rectangle(0, 0, 10, 10), 12, "lone");
  ASSERT_NE(lone.Font(), nullptr);
  EXPECT_TRUE(lone.Font()->IsStock());
  g_warnings.clear();  // the parentless label's

  // A font taken from another object outlasts that object.
  ASSERT_TRUE(label->FontChangedFrom(other));
  EXPECT_EQ(label->CurrentFont(), own);
  UI_Controller::Instance().FlushEventQueue();
  delete other;
  ASSERT_EQ(label->CurrentFont(), own);
  EXPECT_EQ(own->PointSize(), own_points);
  EXPECT_EQ(reinterpret_cast<void*>(UI_ProbeSend(label->WindowHandle(), kWmGetFont)),
            label->CurrentFont()->Handle());
  EXPECT_TRUE(g_warnings.empty()) << (g_warnings.empty() ? "" : g_warnings.front());
}

TEST_F(VisualStepsTest, TabStopsIconsAndFocusFollowTheirParentsAndFlags) {
  const UI_ButtonDescriptor radios[] = {{21, 4, 14, 80, 18, "one"}, {0, 0, 0, 0, 0, nullptr}};
  const UI_ChildDescriptor table[] = {
      {UI_KindLabel, 30, 5, 5, 80, 20, false, "no stop", nullptr},
      {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
  UI_CompositeVObject top(nullptr, table, false, UI_Rectangle(40, 60, 300, 200), -1, "Focus");
  auto* label = new UI_Label(&top, UI_Rectangle(5, 30, 80, 20), 31, "label");
  auto* bar = new UI_HScrollBar(&top, UI_Rectangle(5, 55, 100, 16), 32);
  auto* panel = new UI_CompositeVObject(&top, nullptr, true, UI_Rectangle(5, 80, 120, 60), 33);
  auto* group = new UI_ExOrButtonGroup(&top, UI_Rectangle(150, 5, 100, 50), 34, "g", radios);
  auto* hidden = new UI_PushButton(&top, UI_Rectangle(150, 60, 80, 24), 35, "hidden");
  auto* shown = new UI_PushButton(&top, UI_Rectangle(150, 90, 80, 24), 36, "shown");
  struct Stop {
    const char* what;
    const UI_VisualObject* o;
    bool tab_stop;
  } stops[] = {{"window without parent", &top, false},   {"label from the table", top.Child(30), false},
               {"label", label, true},                   {"scroll bar", bar, true},
               {"child composite", panel, true},         {"group", group, true},
               {"radio button", group->Child(21), true}};
  for (const Stop& s : stops) EXPECT_EQ(s.o->TabStop(), s.tab_stop) << s.what;

  hidden->Hide();
  ASSERT_TRUE(BuildInterface(top));
  UI_Controller& c = UI_Controller::Instance();
  c.FlushEventQueue();
  ASSERT_TRUE(shown->TakeFocus());
  EXPECT_FALSE(hidden->TakeFocus());
  EXPECT_EQ(UI_ProbeFocus(), shown->WindowHandle());
  // A hidden child that is an enabled tab stop may be named the focus child.
  EXPECT_TRUE(top.SetFocusChild(hidden));
  EXPECT_EQ(top.FocusChild(), hidden);
  hidden->Disable();
  EXPECT_FALSE(top.SetFocusChild(hidden));

  // A child is iconified when its parent is.
  struct Icon {
    long type;
    bool iconified;
  } icons[] = {{Event_Iconify, true}, {Event_Deiconify, false}};
  for (const Icon& k : icons) {
    UI_Event e(k.type, &top);
    top.ProcessEvent(e);
    EXPECT_EQ(top.IsIconified(), k.iconified);
    EXPECT_EQ(label->IsIconified(), k.iconified);
    EXPECT_EQ(group->Child(21)->IsIconified(), k.iconified);
  }
  UI_Label lone(nullptr, UI_Rectangle(0, 0, 10, 10), 37, "lone");
  EXPECT_FALSE(lone.IsIconified());
}

TEST_F(VisualStepsTest, ShapesCountThePixelsAsTheWindowsDo) {
  UI_Application app("visual_steps_test", false);
  UI_ProbeSize screen = UI_ProbeScreenSize();
  UI_Rectangle s = app.ScreenShape();
  EXPECT_EQ(std::vector<long>({s.Left(), s.Top(), s.Width(), s.Height()}),
            std::vector<long>({0, 0, screen.width + 1, screen.height + 1}));

  // A window without parent has the shape as its client area, and takes back its client
  // area one pixel larger each way; a child takes its client area as it is.
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(30, 40, 200, 100), -1, "Shape");
  auto* label = new UI_Label(&top, UI_Rectangle(10, 10, 80, 20), 5, "label");
  auto* framed = new UI_Label(&top, UI_Rectangle(10, 40, 80, 20), 6, "framed");
  ASSERT_TRUE(framed->SetBorder(true));
  // The other windows without parent are made before the first one's window makes it the
  // root: none may be made while a root lives.
  UI_Dialog dlg(nullptr, UI_Rectangle(60, 70, 300, 200), "Dialog", nullptr);
  auto* in_dialog = new UI_Label(&dlg, UI_Rectangle(10, 10, 80, 20), 7, "3D");
  ASSERT_TRUE(in_dialog->SetBorder(true));
  UI_CompositeVObject unsized(nullptr, nullptr, false, UI_Rectangle(), -1, "Default");
  ASSERT_TRUE(BuildInterface(top));
  ASSERT_TRUE(BuildInterface(dlg));
  long x = 0, y = 0;
  UI_ProbeClientToScreen(top.WindowHandle(), x, y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  struct Made {
    const char* what;
    const UI_VisualObject* o;
    long client_w, client_h;
    UI_Rectangle shape;
  } made[] = {{"top", &top, 200, 100, UI_Rectangle(30, 40, 201, 101)},
              {"label", label, 80, 20, UI_Rectangle(10, 10, 80, 20)},
              // A dialog is shown before its window is brought in line with it, and then
              // takes its client area back as every window without parent does.
              {"dialog", &dlg, 301, 201, UI_Rectangle(60, 70, 302, 202)}};
  for (const Made& m : made) {
    SCOPED_TRACE(m.what);
    UI_ProbeSize client = UI_ProbeClientSize(m.o->WindowHandle());
    EXPECT_EQ(client.width, m.client_w);
    EXPECT_EQ(client.height, m.client_h);
    EXPECT_EQ(m.o->Shape(), m.shape) << m.o->Shape().AsString().AsPtr();
  }

  // A moved window takes the shape as its client area, framed, one pixel more each way;
  // in the three-dimensional look one more round it, and one up and left.
  struct Move {
    const char* what;
    UI_VisualObject* o;
    UI_Rectangle to;
    long x, y, w, h;  // the window's rectangle afterwards, in its parent's client area
  } moves[] = {{"label", label, UI_Rectangle(20, 30, 100, 24), 20, 30, 100, 24},
               {"label with a border", framed, UI_Rectangle(20, 60, 100, 24), 19, 59, 102, 26},
               {"label in a dialog", in_dialog, UI_Rectangle(20, 30, 100, 24), 18, 28, 104, 28}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    ASSERT_TRUE(m.o->SetShape(m.to));
    UI_ProbeWindow w = UI_ProbeInfo(m.o->WindowHandle());
    EXPECT_EQ(std::vector<long>({w.x, w.y, w.width, w.height}),
              std::vector<long>({m.x, m.y, m.w, m.h}));
  }
  ASSERT_TRUE(top.SetShape(UI_Rectangle(50, 60, 220, 110)));
  UI_ProbeSize client = UI_ProbeClientSize(top.WindowHandle());
  EXPECT_EQ(client.width, 220);
  EXPECT_EQ(client.height, 110);

  // No shape: the system's default size, not a frame round nothing.
  ASSERT_TRUE(BuildInterface(unsized));
  EXPECT_GT(UI_ProbeClientSize(unsized.WindowHandle()).width, 100);
  EXPECT_GT(UI_ProbeClientSize(unsized.WindowHandle()).height, 50);
}

TEST_F(VisualStepsTest, FramesDecorationAndGroundFollowTheFlags) {
  const std::uint32_t caption = kWsCaption;
  UI_CompositeVObject plain(nullptr, nullptr, false, UI_Rectangle(30, 40, 200, 100), -1, "Plain");
  UI_CompositeVObject thin(nullptr, nullptr, false, UI_Rectangle(30, 160, 200, 100), -1, "Thin");
  ASSERT_TRUE(thin.SetBorder(false));
  UI_CompositeVObject bare(nullptr, nullptr, false, UI_Rectangle(250, 40, 200, 100), -1, "Bare");
  ASSERT_TRUE(bare.UndecorateFrame());
  UI_CompositeVObject flat(nullptr, nullptr, false, UI_Rectangle(250, 160, 200, 100), -1, "Flat");
  ASSERT_TRUE(flat.UndecorateFrame());
  ASSERT_TRUE(flat.SetBorder(false));
  auto* panel = new UI_CompositeVObject(&plain, nullptr, true, UI_Rectangle(5, 5, 80, 40), 5);
  ASSERT_TRUE(panel->DecorateFrame());
  struct Case {
    const char* what;
    UI_CompositeVObject* o;
    bool decorated;
    std::uint32_t on, off;
  } cases[] = {
      {"window without parent", &plain, true, caption | kWsThickFrame, kWsPopup},
      // Win32 gives every overlapped window its caption: only the thick frame goes.
      {"its border off", &thin, true, kWsBorder, kWsThickFrame},
      {"not decorated", &bare, false, kWsPopup | kWsBorder | kWsThickFrame, kWsDlgFrame},
      {"not decorated, border off", &flat, false, kWsPopup | kWsBorder,
       kWsDlgFrame | kWsThickFrame},
      {"child window with a frame", panel, false, caption | kWsChild, kWsPopup},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.o->WindowHandle()) {
      ASSERT_TRUE(BuildInterface(*k.o));
    }
    EXPECT_EQ(k.o->IsDecorated(), k.decorated);
    std::uint32_t style = UI_ProbeInfo(k.o->WindowHandle()).style;
    EXPECT_EQ(style & k.on, k.on);
    EXPECT_EQ(style & k.off, 0u);
  }
  // A composite is erased in its class's colour, the window colour.
  EXPECT_EQ(UI_ProbeErasedColor(plain.WindowHandle()), UI_ProbeSysColor(kColorWindow));
  // A dialog's template names no font: the dialog has none of its own.
  UI_Dialog dlg(nullptr, UI_Rectangle(60, 70, 200, 100), "No font", nullptr);
  ASSERT_TRUE(BuildInterface(dlg));
  ASSERT_GE(dlg.Template().size(), 4u);
  EXPECT_EQ(dlg.Template()[0] & kDsSetFont, 0u);
  EXPECT_EQ(UI_ProbeSend(dlg.WindowHandle(), kWmGetFont), 0);
}

TEST_F(VisualStepsTest, SimpleObjectsTogglesAndGroupsReadAndSetTheirWindows) {
  const UI_ButtonDescriptor radios[] = {
      {21, 4, 14, 80, 18, "one"}, {22, 4, 34, 80, 18, "two"}, {0, 0, 0, 0, 0, nullptr}};
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(40, 60, 300, 200), -1, "Simple");
  auto* simple = new UI_SimpleVObject(&top, UI_Rectangle(5, 5, 40, 20), 5);
  auto* picture = new UI_BitmapPushButton(&top, UI_Rectangle(5, 30, 60, 40), 6, nullptr, "pic");
  auto* toggle = new UI_ToggleButton(&top, UI_Rectangle(5, 80, 100, 20), 7, "toggle");
  auto* group = new UI_ExOrButtonGroup(&top, UI_Rectangle(150, 5, 120, 70), 8, "group", radios);
  ASSERT_TRUE(BuildInterface(top));
  UI_Controller& c = UI_Controller::Instance();
  c.FlushEventQueue();
  for (const UI_VisualObject* o : std::vector<const UI_VisualObject*>{simple, picture})
    EXPECT_EQ(UI_ProbeInfo(o->WindowHandle()).cls, "TWCLSimpleVObj") << o->ClassName();

  // The window's check, set behind the object's back, is what the model answers.
  UI_ProbeSend(toggle->WindowHandle(), kBmSetCheck, 1);
  EXPECT_EQ(toggle->State().Value(), 0);
  EXPECT_EQ(static_cast<CL_Integer*>(toggle->Model())->Value(), 1);
  EXPECT_EQ(toggle->State().Value(), 1);

  // A choice through the group's model sets the buttons and announces nothing; a click
  // announces once.
  struct Step {
    const char* what;
    std::function<void()> act;
    long one, two;
    long pending;
  } steps[] = {
      {"model to two", [&] { group->Selection() = 22; }, 0, 1, 0},
      {"model to none", [&] { group->Selection() = 99; }, 0, 0, 0},
      {"click on one", [&] { UI_ProbeClick(group->Child(21)->WindowHandle()); }, 1, 0, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(UI_ProbeSend(group->Child(21)->WindowHandle(), kBmGetCheck), s.one);
    EXPECT_EQ(UI_ProbeSend(group->Child(22)->WindowHandle(), kBmGetCheck), s.two);
    EXPECT_EQ(c.CountPending(Event_Select, &top), s.pending);
    c.FlushEventQueue();
  }
}

TEST_F(VisualStepsTest, CombosAndStringViewsSpeakTheirOwnControlsMessages) {
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(40, 60, 300, 220), -1, "Lists");
  auto* combo = new UI_ComboBox(&top, UI_Rectangle(5, 5, 150, 24), 5, 100, false);
  auto* view = new UI_SingleSelStringView(&top, UI_Rectangle(160, 5, 120, 120), 6);
  const char* fruit[] = {"Äpfel", "Birnen", "Quitten", "Pflaumen", nullptr};
  combo->Items() = CL_StringSequence(fruit, -1);
  view->Items() = CL_StringSequence(fruit, -1);
  EXPECT_EQ(combo->TopIndex(), -1);  // no window yet
  EXPECT_EQ(combo->VisibleCount(), 1);
  combo->Selection() = 2;
  view->Selection() = 1;
  ASSERT_TRUE(BuildInterface(top));
  // The combo box answers with its own messages: the chosen line is its top, one line shows,
  // and scrolling chooses.
  EXPECT_EQ(combo->TopIndex(), 2);
  EXPECT_EQ(combo->VisibleCount(), 1);
  combo->ScrollTo(3);
  EXPECT_EQ(UI_ProbeSend(combo->WindowHandle(), kCbGetCurSel), 3);
  EXPECT_EQ(combo->TopIndex(), 3);

  // New items make the list anew, and the selection is read back from it: none.
  EXPECT_EQ(UI_ProbeSend(view->WindowHandle(), kLbGetCurSel), 1);
  const char* fewer[] = {"Kirschen", "Äpfel", nullptr};
  view->Items() = CL_StringSequence(fewer, -1);
  EXPECT_EQ(UI_ProbeSend(view->WindowHandle(), kLbGetCount), 2);
  EXPECT_EQ(UI_ProbeListText(view->WindowHandle(), 0), "Kirschen");
  EXPECT_EQ(view->Selection().Value(), -1);
  EXPECT_EQ(UI_ProbeSend(view->WindowHandle(), kLbGetCurSel), -1);
  // The selection still reaches the window.
  view->Selection() = 1;
  EXPECT_EQ(UI_ProbeSend(view->WindowHandle(), kLbGetCurSel), 1);
  // No items: the list is emptied.
  view->Items() = CL_StringSequence();
  EXPECT_EQ(UI_ProbeSend(view->WindowHandle(), kLbGetCount), 0);
  EXPECT_EQ(view->Selection().Value(), -1);
}

}  // namespace
