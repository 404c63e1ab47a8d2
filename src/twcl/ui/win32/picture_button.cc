#include "twcl/ui/picture_button.h"

#include "twcl/base/binding.h"
#include "twcl/ui/dibutil.h"
#include "twcl/ui/shapes.h"
#include "twcl/ui/win32/native.h"

using namespace twui;

UI_OwnerDrawButton::UI_OwnerDrawButton(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                       const char* title)
    : UI_SimpleVObject(parent, shape, id, WS_CHILD | WS_VISIBLE) {
  SetTitleQuietly(title);
  picture_.AddDependent(CL_Binding0<UI_OwnerDrawButton>(this, &UI_OwnerDrawButton::BitmapChanged));
}

UI_OwnerDrawButton::~UI_OwnerDrawButton() {
  picture_.RemoveDependent(
      CL_Binding0<UI_OwnerDrawButton>(this, &UI_OwnerDrawButton::BitmapChanged));
}

std::uint32_t UI_OwnerDrawButton::NativeStyle() const {
  return UI_VisualObject::NativeStyle() | (tab_stop_ ? WS_TABSTOP : 0);
}

bool UI_OwnerDrawButton::BitmapChanged() {
  if (handle_) InvalidateRect(Hwnd(handle_), nullptr, FALSE);
  return true;
}

void UI_OwnerDrawButton::Press() {
  down_ = true;
  Pressed();
  Draw();
}

void UI_OwnerDrawButton::Draw() {
  HWND h = Hwnd(handle_);
  if (HDC dc = h ? GetDC(h) : nullptr) {
    Paint(dc);
    ReleaseDC(h, dc);
  }
}

void UI_OwnerDrawButton::Release(bool select, bool whole) {
  if (!down_ && !whole) return;
  down_ = false;
  // Not pressed any more before the capture goes, so that its going changes nothing.
  if (GetCapture() == Hwnd(handle_)) ReleaseCapture();
  Released();
  Draw();
  if (select) {
    // Handed on at once, not queued: the press and its select are one user action.
    UI_Event e(Event_Select, this, this);
    UI_Controller::Instance().DispatchToTarget(e);
  }
}

void UI_OwnerDrawButton::Paint(void* dc) {
  RECT c;
  GetClientRect(Hwnd(handle_), &c);
  long w = c.right, h = c.bottom;
  bool raised = ShowsRaised();
  UI_DisplaySurface s(this, dc);
  UI_ShadowRectangle(0, 0, w, h, raised ? 0 : 1, 2).DrawOn(s);
  UI_Rectangle dest =
      raised ? UI_Rectangle(8, 8, w - 16, h - 16) : UI_Rectangle(10, 10, w - 16, h - 16);
  if (!raised) {
    s.SetPen(UI_PenDescriptor(1, UI_Color(0), 1));
    s.DrawRectangle(UI_Rectangle(0, 0, w, h), 1);
  }
  if (picture_.Handle() && dest.Width() > 0 && dest.Height() > 0)
    BlitBitmap(dc, dest, picture_.Handle(), picture_.BoundingRectangle(), nullptr);
}

bool UI_OwnerDrawButton::HandleEvent(const UI_Event& e) {
  const UI_NativeMessage* m = e.Native();
  if (m && handle_ && m->window == handle_) {
    HWND h = Hwnd(handle_);
    switch (m->message) {
      case WM_PAINT:
        // Drawn whole; the event goes on unhandled, without the default handler.
        Draw();
        return false;
      case WM_LBUTTONDOWN:
        UI_Controller::Instance().SetFocusTo(this);
        Press();
        // Held until the release, wherever the pointer is then.
        SetCapture(h);
        break;
      case WM_LBUTTONUP:
        Release(true, true);
        break;
      case WM_CAPTURECHANGED:
        // Another window took the mouse while pressed: the press is abandoned, and the
        // button does not stay drawn down.
        if (reinterpret_cast<HWND>(m->lparam) != h) Release(false, false);
        break;
      case WM_KEYDOWN:
        if (m->wparam == VK_SPACE && !down_) Press();  // key repeat presses nothing more
        break;
      case WM_KEYUP:
        if (m->wparam == VK_SPACE) Release(true, true);
        break;
      case BM_CLICK:
        // The standard click request (keyboard accelerators, automation): a whole press.
        Press();
        Release(true, true);
        break;
      default:
        break;
    }
  }
  return UI_SimpleVObject::HandleEvent(e);
}

UI_BitmapPushButton::UI_BitmapPushButton(UI_VisualObject* parent, const UI_Rectangle& shape,
                                         long id, const UI_BitmapData* picture, const char* title)
    : UI_OwnerDrawButton(parent, shape, id, title) {
  tab_stop_ = true;
  if (picture) Bitmap()->BuildFrom(*picture);
}

const char* UI_BitmapPushButton::ClassName() const {
  return "UI_BitmapPushButton";
}
