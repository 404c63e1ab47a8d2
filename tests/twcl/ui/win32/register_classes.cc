// Every test program of the visual library registers the library's window classes, as a
// program does at its start (UI_Application::Initialize), before each test: a test that
// ends its application takes the controller, and the classes, with it.
#include <gtest/gtest.h>

#include "twcl/ui/visual.h"

namespace {
class RegisterClasses : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    UI_Controller::Instance().RegisterClasses(nullptr, nullptr, "", 1);
  }
};

const bool kInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RegisterClasses);
  return true;
}();
}  // namespace
