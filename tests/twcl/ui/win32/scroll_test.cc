// Scrollable windows and the scroll bars of their frames, asked of Win32. Runs under Xvfb.
#include <gtest/gtest.h>

#include <vector>

#include "../collect_warnings.h"
#include "build_interface.h"
#include "twcl/ui/probe.h"
#include "twcl/ui/scroll_window.h"

namespace {

using namespace ui_probe;

// Ids of the scrollable window and its three children; kBar is a scroll-bar control of its own,
// apart from the two bars of the window's frame.
enum : long { kWindow = 40, kLabel = 41, kEdit = 42, kBar = 43 };

// The scroll events that reach the window, from whichever bar.
struct Seen {
  // One scroll event as the binding saw it: its origin's view id, its type and its parameter.
  struct Event {
    long origin, type, param;
  };
  std::vector<Event> events;
  bool On(const UI_Event& e) {
    // An event without an origin is recorded with the origin -1.
    events.push_back({e.Origin() ? e.Origin()->ViewId() : -1, e.Type(), e.param});
    return true;  // on up the tree
  }
};

class ScrollTest : public CollectWarnings {
 protected:
  // The tree is made without windows; each test builds them with BuildInterface, so anything set
  // before that call must reach the windows when they are made.
  void SetUp() override {
    CollectWarnings::SetUp();
    top_ = std::make_unique<UI_CompositeVObject>(nullptr, nullptr, false,
                                                 UI_Rectangle(30, 30, 320, 240), -1, "Scroll");
    sw_ = new UI_ScrollableWindow(top_.get(), UI_Rectangle(10, 10, 240, 180), kWindow);
    new UI_Label(sw_, UI_Rectangle(5, 5, 100, 20), kLabel, "inside");
    new UI_StringEditor(sw_, UI_Rectangle(5, 30, 100, 22), kEdit, "edit");
    new UI_VScrollBar(sw_, UI_Rectangle(150, 5, 16, 100), kBar);
    // One binding for each event type numbered from Event_Scroll through Event_ScrollToPosition,
    // so every kind of scroll reaches seen_.
    for (long t = Event_Scroll; t <= Event_ScrollToPosition; ++t)
      sw_->AddEventBinding(t, UI_EventBinding1<Seen>(&seen_, &Seen::On));
  }
  void TearDown() override {
    // The tree goes first, then the queue is flushed, so that events the removal queued are
    // handled before the warnings are checked.
    top_.reset();
    UI_Controller::Instance().FlushEventQueue();
    CollectWarnings::TearDown();
  }
  std::unique_ptr<UI_CompositeVObject> top_;
  // Made with top_'s object as its parent and never deleted by the fixture itself.
  UI_ScrollableWindow* sw_ = nullptr;
  Seen seen_;
};

TEST_F(ScrollTest, FrameBarsFollowTheirModelsAndTheScrolls) {
  // Range and position set before the window exists reach the frame when it is made.
  ASSERT_TRUE(sw_->VScrollBar()->SetRange(0, 200));
  sw_->VScrollBar()->SetPosition(30);
  ASSERT_TRUE(BuildInterface(*top_));
  // The frame's two bars are children of the window under fixed ids, so they are found as any
  // child is.
  EXPECT_EQ(sw_->Child(UI_ScrollableWindow::kVScrollBarId), sw_->VScrollBar());
  EXPECT_EQ(sw_->Child(UI_ScrollableWindow::kHScrollBarId), sw_->HScrollBar());
  // A white page: the window's background colour, and what its erase paints.
  EXPECT_TRUE(sw_->Background() == UI_Color(1.0, 1.0, 1.0));
  // 0xFFFFFF is white as a Win32 colour value.
  EXPECT_EQ(UI_ProbeErasedColor(sw_->WindowHandle()), 0xFFFFFFu);
  EXPECT_TRUE(UI_ProbeInfo(sw_->WindowHandle()).style & kWsChild);
  UI_ProbeScrollInfo v = UI_ProbeWindowScroll(sw_->WindowHandle(), true);
  EXPECT_EQ(v.low, 0);
  EXPECT_EQ(v.high, 200);
  EXPECT_EQ(v.position, 30);
  EXPECT_TRUE(v.shown);
  EXPECT_TRUE(v.enabled);
  // And after: the model moves the frame's bar.
  ASSERT_TRUE(sw_->HScrollBar()->SetRange(0, 50));
  sw_->HScrollBar()->SetPosition(10);
  EXPECT_EQ(UI_ProbeWindowScroll(sw_->WindowHandle(), false).high, 50);
  EXPECT_EQ(UI_ProbeWindowScroll(sw_->WindowHandle(), false).position, 10);

  // Each step sends one Win32 scroll code and gives the position it should reach. Vertically from
  // 30 in 0..200: line down 31, page down 41 (a page is 10), thumb position 150, bottom 200, a
  // further line stays at 200, top 0, a line up stays at 0, and end-scroll leaves it. Horizontally
  // from 10 in 0..50: page down 20, page up 10, thumb track 42.
  struct Step {
    bool vertical;
    unsigned code;
    long thumb, position;
    long event;
  } steps[] = {
      {true, 1, 0, 31, Event_ScrollForwardLine},
      {true, 3, 0, 41, Event_ScrollForwardPage},
      {true, 4, 150, 150, Event_ScrollToPosition},
      {true, 7, 0, 200, Event_ScrollToEnd},
      {true, 1, 0, 200, Event_ScrollForwardLine},
      {true, 6, 0, 0, Event_ScrollToBegin},
      {true, 0, 0, 0, Event_ScrollBackwardLine},
      {true, 8, 0, 0, Event_FinishScroll},
      {false, 3, 0, 20, Event_ScrollForwardPage},
      {false, 2, 0, 10, Event_ScrollBackwardPage},
      {false, 5, 42, 42, Event_Scroll},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.vertical ? "vertical " : "horizontal ") << s.code);
    seen_.events.clear();
    UI_ProbeSend(sw_->WindowHandle(), s.vertical ? kWmVScroll : kWmHScroll,
                 s.code | std::uintptr_t(s.thumb) << 16, 0);
    UI_WindowScrollBar* bar = s.vertical ? sw_->VScrollBar() : sw_->HScrollBar();
    EXPECT_EQ(bar->Position(), s.position);
    EXPECT_EQ(UI_ProbeWindowScroll(sw_->WindowHandle(), s.vertical).position, s.position);
    // Each message gives exactly one event, whose origin is the frame bar of that direction.
    ASSERT_EQ(seen_.events.size(), 1u);
    EXPECT_EQ(seen_.events[0].origin,
              s.vertical ? UI_ScrollableWindow::kVScrollBarId : UI_ScrollableWindow::kHScrollBarId);
    EXPECT_EQ(seen_.events[0].type, s.event);
  }

  // A scroll-bar control among the children reaches its own object, not the frame's.
  seen_.events.clear();
  auto* control = static_cast<UI_ScrollBar*>(sw_->Child(kBar));
  // Code 7 moves the control to the bottom of its range, while the frame's vertical bar stays at
  // 0, where the steps left it.
  UI_ProbeScroll(control->WindowHandle(), 7);
  EXPECT_EQ(control->Position(), control->Range().High());
  EXPECT_EQ(sw_->VScrollBar()->Position(), 0);
  ASSERT_EQ(seen_.events.size(), 1u);
  EXPECT_EQ(seen_.events[0].origin, kBar);
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(ScrollTest, ShowingAndEnablingReachEveryChild) {
  ASSERT_TRUE(BuildInterface(*top_));
  const long kids[] = {kLabel, kEdit, kBar};
  // The steps build on one another, in order; the frame's vertical bar follows both the window's
  // visibility and its own Hide and Show.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool window_visible, kids_visible, vbar_shown;
  } steps[] = {
      {"hide", [&] { sw_->Hide(); }, false, false, false},
      {"show", [&] { sw_->Show(); }, true, true, true},
      {"hide the frame's vertical bar", [&] { sw_->VScrollBar()->Hide(); }, true, true, false},
      {"show it again", [&] { sw_->VScrollBar()->Show(); }, true, true, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(UI_ProbeInfo(sw_->WindowHandle()).visible, s.window_visible);
    for (long id : kids)
      EXPECT_EQ(UI_ProbeInfo(sw_->Child(id)->WindowHandle()).visible, s.kids_visible) << id;
    EXPECT_EQ(UI_ProbeWindowScroll(sw_->WindowHandle(), true).shown, s.vbar_shown);
    EXPECT_EQ(sw_->VScrollBar()->IsVisible(), s.vbar_shown);
  }

  // Disabling one frame bar leaves the other enabled.
  sw_->HScrollBar()->Disable();
  EXPECT_FALSE(UI_ProbeWindowScroll(sw_->WindowHandle(), false).enabled);
  EXPECT_TRUE(UI_ProbeWindowScroll(sw_->WindowHandle(), true).enabled);
  // Disabling the window reaches every child and the frame's bar alike.
  sw_->Disable();
  EXPECT_FALSE(UI_ProbeInfo(sw_->WindowHandle()).enabled);
  for (long id : kids) EXPECT_FALSE(UI_ProbeInfo(sw_->Child(id)->WindowHandle()).enabled) << id;
  EXPECT_FALSE(UI_ProbeWindowScroll(sw_->WindowHandle(), true).enabled);
  sw_->Enable();
  for (long id : kids) EXPECT_TRUE(UI_ProbeInfo(sw_->Child(id)->WindowHandle()).enabled) << id;
  EXPECT_TRUE(UI_ProbeWindowScroll(sw_->WindowHandle(), true).enabled);
  // Enable turns on the horizontal bar too, although it was disabled on its own before the window
  // was.
  EXPECT_TRUE(UI_ProbeWindowScroll(sw_->WindowHandle(), false).enabled);
}

}  // namespace
