// Buttons that draw themselves: a panel with a picture, raised at rest and sunken while
// pressed, announcing each press-and-release once with an Event_Select.
#ifndef TW_TWCL_UI_PICTURE_BUTTON_H_
#define TW_TWCL_UI_PICTURE_BUTTON_H_

#include "twcl/ui/bitmap.h"
#include "twcl/ui/controls.h"

class UI_OwnerDrawButton : public UI_SimpleVObject {
 public:
  using CL_Object::operator=;
  UI_OwnerDrawButton(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                     const char* title);
  ~UI_OwnerDrawButton() override;

  UI_Bitmap* Bitmap() { return &picture_; }
  virtual bool ShowsRaised() const = 0;
  virtual void Pressed() = 0;
  virtual void Released() = 0;
  // The picture changed: drawn again on the next paint.
  bool BitmapChanged();
  // Between a press and its release (mouse or space bar).
  bool IsDown() const { return down_; }
  // The button's behaviour, by the native message the event carries: a paint draws it
  // (raised at rest, sunken while pressed); a left press or the space bar presses it, and
  // their release selects (an Event_Select handed on at once). Then, and for every other
  // event, the default handling.
  bool HandleEvent(const UI_Event& e) override;
  using UI_VisualObject::Paint;

 protected:
  std::uint32_t NativeStyle() const override;

 private:
  void Press();
  // Ends a press. A release of the button or of the space bar (whole) runs even without a
  // press before it; a lost capture (not whole) ends only a press under way.
  void Release(bool select, bool whole);
  void Paint(void* dc);
  // Draws the button on its window now.
  void Draw();
  UI_Bitmap picture_;
  bool down_ = false;
};

class UI_BitmapPushButton : public UI_OwnerDrawButton {
 public:
  using CL_Object::operator=;
  // The picture is built from data when given.
  UI_BitmapPushButton(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                      const UI_BitmapData* picture, const char* title = "");
  const char* ClassName() const override;  // "UI_BitmapPushButton"
  bool ShowsRaised() const override { return true; }
  void Pressed() override {}
  void Released() override {}
};

#endif  // TW_TWCL_UI_PICTURE_BUTTON_H_
