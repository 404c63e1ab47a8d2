// Making a window in a test as the loop makes it when it takes the object's
// Event_MakeInterface: the object's window, registration, CreateNativeWindow and
// MakeInterface; then the queue is drained, which makes the children from their own
// Event_MakeInterface.
#ifndef TW_TESTS_TWCL_UI_WIN32_BUILD_INTERFACE_H_
#define TW_TESTS_TWCL_UI_WIN32_BUILD_INTERFACE_H_

#include "twcl/ui/visual.h"

// True when the object has its window afterwards.
inline bool BuildInterface(UI_VisualObject& o) {
  UI_Event make(Event_MakeInterface, &o, o.Parent());
  UI_Controller::Instance().ProcessEvent(make);
  UI_Controller::Instance().DrainEventQueue();
  return o.WindowHandle() != nullptr;
}

#endif  // TW_TESTS_TWCL_UI_WIN32_BUILD_INTERFACE_H_
