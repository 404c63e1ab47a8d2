// Events on Wine's Win32: the record and its text form, the bindings that take events, the
// order in which an object's handler, its bindings and its ancestors see an event, the per-event
// operations that native messages reach, closing, and the background a window paints. Runs under
// Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "build_interface.h"
#include "twcl/ui/composite.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/probe.h"
#include "window_fixture.h"

namespace {

using namespace ui_probe;

// The Win32 numbers for WM_MOVE, WM_RBUTTONDOWN and WM_MBUTTONDBLCLK, which the native-message
// test posts or sends.
constexpr std::uint32_t kWmMove = 0x0003, kWmRButtonDown = 0x0204, kWmMButtonDblClk = 0x0209;

// Packs a point into an lParam the way Win32 mouse and move messages carry it, with x in the low
// 16 bits and y in the high 16. For Point(-1, 2), x masks to 0xffff and y shifts to 0x20000,
// giving 0x2ffff; the log still reads (-1, 2), so the low half is read back as signed.
std::intptr_t Point(int x, int y) {
  return std::intptr_t((y & 0xffff) << 16 | (x & 0xffff));
}

// Events from and to no object, as the controller makes them before an object is found.

TEST(EventRecordTest, TextFormWithoutObjects) {
  struct Case {
    long type;
    UI_Rectangle shape;
    long param;
    const char* text;
  } cases[] = {
      {Event_None, {}, 0, "Event_None from id -1000 (\?\?) to id -1000"},
      {Event_Select, {}, 9, "Event_Select from id -1000 (\?\?) to id -1000"},
      {Event_Other, {}, 0, "Event_Other from id -1000 (\?\?) to id -1000"},
      {40, {}, 0, "Unknown type from id -1000 (\?\?) to id -1000"},
      {-1, {}, 0, "Unknown type from id -1000 (\?\?) to id -1000"},
      {Event_Reconfigure,
       {-5, 7, 640, 480},
       0,
       "Event_Reconfigure from id -1000 (\?\?) to id -1000 shape (-5, 7, 640, 480)"},
      {Event_MouseMove,
       {-3, 32767, 0, 0},
       0,
       "Event_MouseMove from id -1000 (\?\?) to id -1000 position (-3, 32767)"},
      {Event_Scroll, {}, -120, "Event_Scroll from id -1000 (\?\?) to id -1000 amount -120"},
      // Only a plain scroll tells its amount.
      {Event_ScrollToPosition, {}, 40, "Event_ScrollToPosition from id -1000 (\?\?) to id -1000"},
  };
  for (const Case& c : cases) {
    UI_Event e(c.type, nullptr);
    e.shape = c.shape;
    e.param = c.param;
    EXPECT_STREQ(e.AsString().AsPtr(), c.text) << c.type;
  }
}

// IsSoft follows the type alone: Deiconify is not soft, while FirstSoftEvent and Other are.
TEST(EventRecordTest, SoftFlagKeyAndClassFollowTheFields) {
  EXPECT_FALSE(UI_Event(Event_Deiconify, nullptr).IsSoft());  // 31
  EXPECT_TRUE(UI_Event(Event_FirstSoftEvent, nullptr).IsSoft());
  EXPECT_TRUE(UI_Event(Event_Other, nullptr).IsSoft());
  UI_Event e(Event_KeyTyped, nullptr);
  EXPECT_EQ(e.Destination(), nullptr);
  // Key returns the stored char as a signed value, so the byte 0xE9 reads as 0xE9 - 256 = -23.
  e.key = '\xe9';  // a Latin-1 e acute arrives as a byte above 127
  EXPECT_EQ(e.Key(), -23);
  e.key = 'Q';
  EXPECT_EQ(e.Key(), 'Q');
  // An event keeps the root's class name and id.
  EXPECT_STREQ(e.ClassName(), "CL_Object");
  EXPECT_EQ(e.ClassId(), 1);
}

// Both a copy and an assignment must hold a native message of their own, at a different address
// but with the same fields, along with the type, the position, the modifier flags and the param.
TEST(EventRecordTest, CopiesOwnTheirNativeMessage) {
  // The second and fourth fields are the message and the lParam that the loop below checks on each
  // copy.
  const UI_NativeMessage m{reinterpret_cast<UI_NativeHandle>(0x1234), 0x0201, 1, -1, 99, -4, 5};
  UI_Event e(Event_LButtonPress, nullptr, nullptr, &m);
  e.shape = UI_Rectangle(-4, 5, 0, 0);
  e.shift = e.control = true;
  e.param = 77;
  UI_Event copy(e);
  UI_Event assigned(Event_None, nullptr);
  assigned = e;
  for (const UI_Event* c : {&copy, &assigned}) {
    ASSERT_NE(c->Native(), nullptr);
    EXPECT_NE(c->Native(), e.Native());
    EXPECT_EQ(c->Native()->message, 0x0201u);
    EXPECT_EQ(c->Native()->lparam, -1);
    EXPECT_EQ(c->Type(), Event_LButtonPress);
    EXPECT_EQ(c->Position().XCoord(), -4);
    EXPECT_TRUE(c->Shift() && c->Control() && !c->Alt());
    EXPECT_EQ(c->Param(), 77);
  }
  // Assigning an event without one drops the copy's.
  assigned = UI_Event(Event_None, nullptr);
  EXPECT_EQ(assigned.Native(), nullptr);
}

// A default record is a left-button release with no origin. A copy of it keeps that, so its text
// is the no-object form.
TEST(EventRecordTest, RecordIsALeftButtonRelease) {
  UI_EventRecord r;
  EXPECT_EQ(r.Type(), Event_LButtonRelease);
  EXPECT_EQ(r.Origin(), nullptr);
  UI_EventRecord copy(r);
  EXPECT_STREQ(copy.AsString().AsPtr(), "Event_LButtonRelease from id -1000 (\?\?) to id -1000");
}

// Logs the type of each event it is given and returns answer, so a test can choose what a binding
// reports.
struct Listener {
  std::vector<long> types;
  bool answer = true;
  bool On(const UI_Event& e) {
    types.push_back(e.Type());
    return answer;
  }
};

// Execute takes the event's address as a CL_Word, and Dispatch takes the event itself. Both return
// what the bound member returned.
TEST(EventBindingTest, ExecuteHandsTheEventAtTheValuesAddress) {
  Listener l;
  const UI_EventBinding1<Listener> b(&l, &Listener::On);
  const UI_AbstractEventBinding& abstract = b;
  UI_Event e(Event_Paint, nullptr);
  EXPECT_TRUE(abstract.Execute(reinterpret_cast<CL_Word>(&e)));
  l.answer = false;
  // With answer false, Dispatch returns false even though the member ran and logged Select.
  EXPECT_FALSE(abstract.Dispatch(UI_Event(Event_Select, nullptr)));
  // No event: nothing is called.
  EXPECT_FALSE(abstract.Execute(0));
  // Only Paint and Select were logged, so Execute(0) called nothing.
  EXPECT_EQ(l.types, (std::vector<long>{Event_Paint, Event_Select}));

  // A binding made over a null object is not Valid, and Execute returns false without calling the
  // member.
  const UI_EventBinding1<Listener> unset(nullptr, &Listener::On);
  EXPECT_FALSE(unset.Valid());
  EXPECT_FALSE(unset.Execute(reinterpret_cast<CL_Word>(&e)));
  EXPECT_STREQ(b.ClassName(), "UI_EventBinding1");
  EXPECT_EQ(b.ClassId(), 202);
}

// Writes down every per-event operation and child event it is given.
class Recorder : public UI_VisualObject {
 public:
  using CL_Object::operator=;
  // log_ refers to the caller's vector, which must outlive the Recorder. Recorders and Step
  // bindings push into one vector, so the log shows the order of the whole walk.
  Recorder(UI_VisualObject* parent, const UI_Rectangle& shape, long id, std::string name,
           std::vector<std::string>& log)
      : UI_VisualObject(parent, shape, id), name_(std::move(name)), log_(log) {}
  const char* ClassName() const override { return "Recorder"; }
  // Using the library's own window class lets BuildInterface give a Recorder a real window for
  // native messages to reach.
  const char* WindowClass() const override { return UI_WindowClass; }

  bool handles = true;         // what the per-event operations answer
  bool handles_child = false;  // what HandleChildEvent answers
  // What CanClose answers. The close test flips it to decide whether WM_CLOSE removes the window.
  bool can_close = false;

  // Each operation logs its name, the position as text, the button number and any modifiers, then
  // answers as the handles field says.
  bool ButtonDown(const UI_Point& p, int b, bool shift, bool control) override {
    return Say("ButtonDown " + At(p) + " " + std::to_string(b) + (shift ? " shift" : "") +
               (control ? " control" : ""));
  }
  bool ButtonUp(const UI_Point& p, int b) override {
    return Say("ButtonUp " + At(p) + " " + std::to_string(b));
  }
  bool DoubleClick(const UI_Point& p, int b) override {
    return Say("DoubleClick " + At(p) + " " + std::to_string(b));
  }
  bool ViewEnter(const UI_Point& p) override { return Say("ViewEnter " + At(p)); }
  bool ViewLeave(const UI_Point& p) override { return Say("ViewLeave " + At(p)); }
  bool MouseMove(const UI_Point& p) override { return Say("MouseMove " + At(p)); }
  bool GetFocus() override { return Say("GetFocus"); }
  bool LoseFocus() override { return Say("LoseFocus"); }
  bool KeyTyped(char k) override { return Say(std::string("KeyTyped ") + k); }
  bool Reconfigure(const UI_Rectangle& r) override {
    return Say("Reconfigure " + std::string(r.AsString().AsPtr()));
  }
  bool Paint(const UI_Rectangle&) override { return Say("Paint"); }
  bool Select() override { return Say("Select"); }
  bool Iconify() override { return Say("Iconify"); }
  bool Deiconify() override { return Say("Deiconify"); }
  // CloseDown logs first and then returns the base class's answer. The later close test shows the
  // window going only once CanClose answers true.
  bool CloseDown() override {
    Say("CloseDown");
    return UI_VisualObject::CloseDown();
  }
  bool CanClose() override { return can_close; }
  // A parent hears here of an event its child left unhandled. The log line uses the event type's
  // name, and handles_child decides whether the climb counts as handled.
  bool HandleChildEvent(const UI_Event& e) override {
    log_.push_back(name_ + " child " + UI_EventTypeName(e.Type()));
    return handles_child;
  }

 private:
  static std::string At(const UI_Point& p) { return p.AsString().AsPtr(); }
  // Every per-event operation funnels through here, so one field sets all of their answers.
  bool Say(const std::string& what) {
    log_.push_back(name_ + " " + what);
    return handles;
  }
  std::string name_;
  std::vector<std::string>& log_;
};

// A binding that writes down whose set it ran from and answers as told.
struct Step {
  std::vector<std::string>& log;
  std::string name;
  bool answer = true;
  bool On(const UI_Event& e) {
    // Logs the destination's view id, or -1000 when the event has none.
    log.push_back(name + " to " +
                  std::to_string(e.Destination() ? e.Destination()->ViewId() : -1000));
    return answer;
  }
};

class EventTest : public WindowFixture {
 protected:
  std::vector<std::string> log_;
};

TEST_F(EventTest, TextFormNamesTheObjects) {
  UI_CompositeVObject top(nullptr, nullptr, false, UI_Rectangle(10, 10, 200, 100), -1, "Top");
  auto* button = new UI_PushButton(&top, UI_Rectangle(5, 5, 60, 20), 12, "Go");
  auto* rec = new Recorder(&top, UI_Rectangle(5, 30, 60, 20), 32767, "r", log_);
  struct Case {
    UI_Event event;
    const char* text;
  } cases[] = {
      {UI_Event(Event_Select, button, &top), "Event_Select from id 12 (UI_PushButton) to id -1"},
      {UI_Event(Event_KeyTyped, rec), "Event_KeyTyped from id 32767 (Recorder) to id 32767"},
      {UI_Event(Event_CloseDown, &top),
       "Event_CloseDown from id -1 (UI_CompositeVObject) to id -1"},
      {UI_Event(Event_Quit, nullptr, button), "Event_Quit from id -1000 (\?\?) to id 12"},
      {UI_EventRecord(button), "Event_LButtonRelease from id 12 (UI_PushButton) to id 12"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.event.AsString().AsPtr(), c.text);
  UI_Event moved(Event_Reconfigure, rec, button);
  // A reconfigure's text ends with the shape, so the 300-wide, 0-high rectangle must appear as
  // given.
  moved.shape = UI_Rectangle(1, -2, 300, 0);
  EXPECT_STREQ(moved.AsString().AsPtr(),
               "Event_Reconfigure from id 32767 (Recorder) to id 12 shape (1, -2, 300, 0)");
}

// The order under test runs in four steps. The object's own handler comes first. Its bindings for
// the type follow, in the order they were added. If neither handled the event, the parent's
// HandleChildEvent runs, then the parent's bindings. A binding that answers false stops the walk
// and marks the event handled. In the first case nothing handles the event, so all five steps run,
// yet Dispatch still returns false.
TEST_F(EventTest, HandlerFirstThenBindingsThenTheAncestors) {
  struct Case {
    const char* what;
    bool child_handles, first_answer, top_child_handles;
    bool handled;
    std::vector<std::string> log;
  } cases[] = {
      {"nobody handles: every binding runs and the event climbs",
       false,
       true,
       false,
       false,
       {"child Select", "child b1 to 7", "child b2 to 7", "top child Event_Select", "top b to 1"}},
      {"a binding's false marks it handled and ends the walk",
       false,
       false,
       false,
       true,
       {"child Select", "child b1 to 7"}},
      {"the handler handles: the bindings still run, nothing climbs",
       true,
       true,
       false,
       true,
       {"child Select", "child b1 to 7", "child b2 to 7"}},
      {"the parent handles: its bindings run too",
       false,
       true,
       true,
       true,
       {"child Select", "child b1 to 7", "child b2 to 7", "top child Event_Select", "top b to 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    // A fresh top and child for each case keep the bindings of one case out of the next.
    Recorder top(nullptr, UI_Rectangle(0, 0, 50, 50), 1, "top", log_);
    // Events reach objects only while the program has a root window.
    UI_Controller::Instance().MakeTopWindow(&top);
    auto* child = new Recorder(&top, UI_Rectangle(0, 0, 10, 10), 7, "child", log_);
    child->handles = c.child_handles;
    top.handles_child = c.top_child_handles;
    // Only b1's answer varies by case; b2 and tb answer true by default.
    Step b1{log_, "child b1", c.first_answer}, b2{log_, "child b2"}, tb{log_, "top b"};
    ASSERT_TRUE(child->AddEventBinding(Event_Select, UI_EventBinding1<Step>(&b1, &Step::On)));
    ASSERT_TRUE(child->AddEventBinding(Event_Select, UI_EventBinding1<Step>(&b2, &Step::On)));
    // Adding the same binding again for the same type is refused, so b2 runs once.
    EXPECT_FALSE(child->AddEventBinding(Event_Select, UI_EventBinding1<Step>(&b2, &Step::On)));
    ASSERT_TRUE(top.AddEventBinding(Event_Select, UI_EventBinding1<Step>(&tb, &Step::On)));
    // Bindings of another type are not asked.
    ASSERT_TRUE(child->AddEventBinding(Event_KeyTyped, UI_EventBinding1<Step>(&tb, &Step::On)));
    UI_Event e(Event_Select, child);
    // Dispatch returns whether any step counted the event as handled.
    EXPECT_EQ(child->Dispatch(e), c.handled);
    EXPECT_EQ(log_, c.log);
  }
  EXPECT_TRUE(g_warnings.empty());
}

// The handler answers false, so the first dispatch counts as handled only through the veto
// binding's false. Once the binding is removed, the same event goes unhandled.
TEST_F(EventTest, RemovedBindingIsNotAskedAgain) {
  Recorder top(nullptr, UI_Rectangle(0, 0, 50, 50), 1, "top", log_);
  UI_Controller::Instance().MakeTopWindow(&top);
  top.handles = false;
  Step veto{log_, "veto", false};
  const UI_EventBinding1<Step> b(&veto, &Step::On);
  ASSERT_TRUE(top.AddEventBinding(Event_Iconify, b));
  UI_Event e(Event_Iconify, &top);
  EXPECT_TRUE(top.Dispatch(e));
  EXPECT_TRUE(top.RemoveEventBinding(Event_Iconify, b));
  // A second removal finds nothing, and removing the binding under a type it was never added for
  // fails too.
  EXPECT_FALSE(top.RemoveEventBinding(Event_Iconify, b));
  EXPECT_FALSE(top.RemoveEventBinding(Event_Paint, b));
  EXPECT_FALSE(top.Dispatch(e));
  EXPECT_EQ(log_, (std::vector<std::string>{"top Iconify", "veto to 1", "top Iconify"}));
}

// Each case dispatches one type at rec with the shape's corner at (4, -6) and the key 'x'. It
// gives the single log line expected, or none. Left, middle and right map to buttons 1, 2 and 3.
// The modifiers are logged only for a press, and ButtonUp drops them even when shift is set.
TEST_F(EventTest, EachTypeReachesItsOperation) {
  Recorder rec(nullptr, UI_Rectangle(0, 0, 50, 50), 3, "r", log_);
  UI_Controller::Instance().MakeTopWindow(&rec);
  struct Case {
    long type;
    bool shift, control;
    const char* call;  // null: no operation
    bool handled;
  } cases[] = {
      {Event_MouseMove, false, false, "r MouseMove (4, -6)", true},
      {Event_LButtonPress, true, false, "r ButtonDown (4, -6) 1 shift", true},
      {Event_MButtonPress, false, true, "r ButtonDown (4, -6) 2 control", true},
      {Event_RButtonPress, true, true, "r ButtonDown (4, -6) 3 shift control", true},
      {Event_LButtonRelease, true, false, "r ButtonUp (4, -6) 1", true},
      {Event_MButtonRelease, false, false, "r ButtonUp (4, -6) 2", true},
      {Event_RButtonRelease, false, false, "r ButtonUp (4, -6) 3", true},
      {Event_LButtonDblClk, false, false, "r DoubleClick (4, -6) 1", true},
      {Event_MButtonDblClk, false, false, "r DoubleClick (4, -6) 2", true},
      {Event_RButtonDblClk, false, false, "r DoubleClick (4, -6) 3", true},
      {Event_KeyTyped, false, false, "r KeyTyped x", true},
      {Event_GetFocus, false, false, "r GetFocus", true},
      {Event_LoseFocus, false, false, "r LoseFocus", true},
      {Event_Reconfigure, false, false, "r Reconfigure (4, -6, 0, 0)", true},
      {Event_ViewEnter, false, false, "r ViewEnter (4, -6)", true},
      {Event_ViewLeave, false, false, "r ViewLeave (4, -6)", true},
      {Event_Iconify, false, false, "r Iconify", true},
      {Event_Deiconify, false, false, "r Deiconify", true},
      {Event_Select, false, false, "r Select", true},
      // A close request is never handled, whatever CloseDown answered.
      {Event_CloseDown, false, false, "r CloseDown", false},
      // No window yet: nothing to paint.
      {Event_Paint, false, false, nullptr, false},
      {Event_Scroll, false, false, nullptr, false},
      {Event_KeyDown, false, false, nullptr, false},
      {Event_Other, false, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UI_EventTypeName(c.type));
    log_.clear();
    UI_Event e(c.type, &rec);
    e.shape = UI_Rectangle(4, -6, 0, 0);
    e.key = 'x';
    e.shift = c.shift;
    e.control = c.control;
    // A type with no operation logs nothing and goes unhandled.
    EXPECT_EQ(rec.Dispatch(e), c.handled);
    EXPECT_EQ(log_, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
  // The object's shape follows a reconfigure, which tells where the window already is.
  EXPECT_EQ(rec.Shape(), UI_Rectangle(4, -6, 0, 0));
}

// Native messages reach the operations through the window's queue. Posted ones are logged only
// after FlushEventQueue, while the sent WM_MOVE is handled as it is sent. A move keeps the 80x40
// size and takes the new corner (30, 35).
TEST_F(EventTest, NativeMessagesReachTheOperations) {
  Recorder top(nullptr, UI_Rectangle(40, 40, 200, 120), 1, "top", log_);
  auto* child = new Recorder(&top, UI_Rectangle(10, 10, 80, 40), 2, "child", log_);
  ASSERT_TRUE(BuildInterface(top));
  UI_Controller& c = UI_Controller::Instance();
  // Flushing here clears the messages that showing the windows brings, before the first case looks
  // at the log.
  c.FlushEventQueue();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> log;
  } cases[] = {
      {"typed", [&] { UI_ProbeType(child->WindowHandle(), 'q'); }, {"child KeyTyped q"}},
      {"right press",
       [&] { UI_ProbePost(child->WindowHandle(), kWmRButtonDown, 0, Point(5, 6)); },
       {"child ButtonDown (5, 6) 3"}},
      {"middle double click",
       [&] { UI_ProbePost(child->WindowHandle(), kWmMButtonDblClk, 0, Point(-1, 2)); },
       {"child DoubleClick (-1, 2) 2"}},
      {"moved",
       [&] { UI_ProbeSend(child->WindowHandle(), kWmMove, 0, Point(30, 35)); },
       {"child Reconfigure (30, 35, 80, 40)"}},
      // Not handled by the child: the parent hears of it as well.
      {"close box",
       [&] { UI_ProbePost(child->WindowHandle(), kWmClose); },
       {"child CloseDown", "top child Event_CloseDown"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    log_.clear();
    k.act();
    c.FlushEventQueue();
    EXPECT_EQ(log_, k.log);
  }
  // The child's CanClose answered false, so the close box left its window in place.
  EXPECT_TRUE(UI_ProbeIsWindow(child->WindowHandle()));

  log_.clear();
  ASSERT_TRUE(child->TakeFocus());
  c.FlushEventQueue();
  // Only the last entry is checked, since taking the focus may log other entries before it.
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "child GetFocus");
}

// The first WM_CLOSE, with can_close false, leaves the window. The second removes it, and the
// object then reports no handle.
TEST_F(EventTest, CloseDownRemovesTheWindowOnlyWhenItMayClose) {
  Recorder top(nullptr, UI_Rectangle(40, 40, 200, 120), 1, "top", log_);
  ASSERT_TRUE(BuildInterface(top));
  UI_NativeHandle h = top.WindowHandle();
  UI_Controller& c = UI_Controller::Instance();
  c.FlushEventQueue();
  log_.clear();  // what showing the window brought (focus, painting)
  UI_ProbePost(h, kWmClose);
  c.FlushEventQueue();
  EXPECT_TRUE(UI_ProbeIsWindow(h));
  top.can_close = true;
  UI_ProbePost(h, kWmClose);
  c.FlushEventQueue();
  EXPECT_FALSE(UI_ProbeIsWindow(h));
  EXPECT_EQ(top.WindowHandle(), nullptr);
  // Going, the window also lost the focus.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "top CloseDown"), 2);
}

// A plain window of the library.
class Plain : public UI_VisualObject {
 public:
  using UI_VisualObject::UI_VisualObject;
  // Gives the object a window of the library's own class, which paints the background set on it.
  const char* WindowClass() const override { return UI_WindowClass; }
};

// Each case sets a background before the window exists, then builds the window and flushes. It
// captures the 64x32 area and counts the pixels that differ from the color's native form. The
// colors come both from fractions and from a number.
TEST_F(EventTest, WindowPaintsItsBackground) {
  struct Case {
    UI_Color color;
  } cases[] = {{UI_Color(1.0, 0.0, 0.0)}, {UI_Color(0.0, 0.5, 1.0)}, {UI_Color(4)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.color.NativeForm());
    Plain top(nullptr, UI_Rectangle(60, 60, 160, 100), 1);
    auto* area = new Plain(&top, UI_Rectangle(20, 20, 64, 32), 2);
    // The color is set while there is no window yet, so building the window must carry it over.
    EXPECT_TRUE(area->SetBackground(k.color));
    EXPECT_EQ(area->Background(), k.color);
    ASSERT_TRUE(BuildInterface(top));
    // The flush lets the paint messages run before the capture reads the pixels.
    UI_Controller::Instance().FlushEventQueue();
    UI_BitmapData shot;
    ASSERT_TRUE(UI_ProbeCapture(area->WindowHandle(), &shot));
    ASSERT_EQ(shot.Width(), 64);
    ASSERT_EQ(shot.Height(), 32);
    long other = 0;
    // A count of 0 means every pixel of the area shows the background.
    for (std::uint32_t p : shot.Pixels()) other += p != k.color.NativeForm();
    EXPECT_EQ(other, 0);
  }
}

}  // namespace
