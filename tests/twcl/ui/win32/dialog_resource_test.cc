// A dialog made by a dialog resource of the program (compiled by Wine's resource compiler and
// linked in): its controls become the dialog's children, each an object of its window's
// class, check boxes and radio buttons in groups of the group box before them. Runs under
// Xvfb.
#include <gtest/gtest.h>

#include <string>

#include "build_interface.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/probe.h"
#include "window_fixture.h"

namespace {

using namespace ui_probe;

class DialogResourceTest : public WindowFixture {};

TEST_F(DialogResourceTest, TheResourcesControlsBecomeTheDialogsChildren) {
  UI_Dialog dlg(nullptr, UI_Rectangle(), "", nullptr);
  ASSERT_TRUE(dlg.SetResourceName("TWCL_TEST_DIALOG"));
  EXPECT_TRUE(dlg.UsesResource());
  ASSERT_TRUE(BuildInterface(dlg));
  ASSERT_NE(dlg.WindowHandle(), nullptr);
  EXPECT_FALSE(dlg.SetResourceName("OTHER"));  // the window is made
  EXPECT_STREQ(dlg.Title().AsPtr(), "Aus der Ressource");

  struct Case {
    long id;
    const char* class_name;
    long parent;  // -1: the dialog
  } cases[] = {{101, "UI_Label", -1},
               {102, "UI_StringEditor", -1},
               {110, "UI_ButtonGroup", -1},
               {111, "UI_ExOrToggleButton", 110},
               {112, "UI_ExOrToggleButton", 110},
               {120, "UI_ButtonGroup", -1},
               {121, "UI_ToggleButton", 120},
               {122, "UI_ToggleButton", 120},
               {130, "UI_StringView", -1},
               {1, "UI_PushButton", -1},
               {2, "UI_PushButton", -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    UI_VisualObject* o = dlg.FindChild(k.id);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->ClassName(), k.class_name);
    EXPECT_EQ(o->Parent(), k.parent == -1 ? &dlg : dlg.FindChild(k.parent));
    ASSERT_NE(o->WindowHandle(), nullptr);
    EXPECT_EQ(UI_ProbeInfo(o->WindowHandle()).id, k.id);
    EXPECT_EQ(UI_Controller::Instance().ObjectOf(o->WindowHandle()), o);
    // A control taken over has the window's style as its own.
    if (std::string(k.class_name) != "UI_ButtonGroup") {
      EXPECT_EQ(o->Style(), UI_ProbeInfo(o->WindowHandle()).style);
    }
  }
  EXPECT_NE(dynamic_cast<UI_ExOrButtonGroup*>(dlg.FindChild(110)), nullptr);
  EXPECT_NE(dynamic_cast<UI_OrButtonGroup*>(dlg.FindChild(120)), nullptr);
  EXPECT_NE(dynamic_cast<UI_MultiSelStringView*>(dlg.FindChild(130)), nullptr);
  EXPECT_STREQ(dlg.FindChild(101)->Title().AsPtr(), "Name:");
  // The children's windows are the resource's: none is made a second time.
  EXPECT_EQ(UI_ProbeChildren(dlg.WindowHandle()).size(), 11u);

  // The wrapped controls work as the library's own: a click reaches the group's model.
  UI_ProbeClick(dlg.FindChild(112)->WindowHandle());
  UI_Controller::Instance().FlushEventQueue();
  auto* radios = dynamic_cast<UI_ExOrButtonGroup*>(dlg.FindChild(110));
  ASSERT_NE(radios, nullptr);
  EXPECT_EQ(radios->Selection().Value(), 112);
  EXPECT_TRUE(g_warnings.empty()) << (g_warnings.empty() ? "" : g_warnings.front());
}

TEST_F(DialogResourceTest, AMissingResourceWarnsAndMakesNoWindow) {
  UI_Dialog dlg(nullptr, UI_Rectangle(), "", nullptr);
  ASSERT_TRUE(dlg.SetResourceName("NO_SUCH_DIALOG"));
  EXPECT_FALSE(BuildInterface(dlg));
  EXPECT_EQ(dlg.WindowHandle(), nullptr);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "Dialog creation failed: id -1 class UI_Dialog");
  g_warnings.clear();
}

}  // namespace
