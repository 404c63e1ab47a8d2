// A fixture for tests that make windows: the library's warnings collected, and the events a
// test leaves pending dispatched before the next one begins.
#ifndef TW_TESTS_TWCL_UI_WIN32_WINDOW_FIXTURE_H_
#define TW_TESTS_TWCL_UI_WIN32_WINDOW_FIXTURE_H_

#include "../collect_warnings.h"
#include "twcl/ui/visual.h"

class WindowFixture : public CollectWarnings {
 protected:
  void TearDown() override {
    UI_Controller::Instance().FlushEventQueue();
    CollectWarnings::TearDown();
  }
};

#endif  // TW_TESTS_TWCL_UI_WIN32_WINDOW_FIXTURE_H_
