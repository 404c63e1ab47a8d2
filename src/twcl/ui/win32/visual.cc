#include "twcl/ui/visual.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "twcl/base/client_set.h"
#include "twcl/base/error.h"
#include "twcl/ui/composite.h"
#include "twcl/ui/graphics.h"
#include "twcl/ui/scroll_window.h"
#include "twcl/ui/win32/native.h"

namespace twui {

const wchar_t kWindowClass[] = L"TWCLWindow";

// What the window procedures of the library reach of the controller beyond its interface.
struct ControllerAccess {
  static bool Filtered(const UI_Controller& c, const UI_Event& e) { return c.Filtered(e); }
  static bool HasFilter(const UI_Controller& c) { return c.filter_ != nullptr; }
  // A dialog is the object's from WM_INITDIALOG on.
  static void Register(UI_Controller& c, HWND h, UI_VisualObject* o) { c.RegisterHandle(h, o); }
};

// Made from a message by the procedure of a window or dialog of the library, and handed on.
bool TranslateMessageOf(HWND h, UINT msg, WPARAM wp, LPARAM lp, UI_Event& e);
void DispatchMade(UINT msg, WPARAM wp, UI_Event& e);

namespace {
// The window id of a frame's first document; the client window numbers them from there.
constexpr UINT kFirstDocumentId = 0xFF00;

// The user's keys and pointer: the loop makes their events before the window sees them.
bool LoopMakesEvent(UINT msg) {
  return msg == WM_CHAR || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
}

// Whether the procedure of a library window or dialog makes the event of a message: every
// message but those the loop made already, those whose window is gone, and those the
// object's own handler turns into events (a paint within its BeginPaint, a control's
// notices and scrolls, which go to the control).
bool ProcedureMakesEvent(UINT msg, LPARAM lp) {
  if (LoopMakesEvent(msg)) return false;
  switch (msg) {
    case WM_NCDESTROY:
    case WM_PAINT:
    case WM_HSCROLL:
    case WM_VSCROLL:
      return false;
    case WM_COMMAND:
      return lp == 0;  // a menu's command; a control's goes to the control
    default:
      return true;
  }
}

template <LRESULT(CALLBACK* Default)(HWND, UINT, WPARAM, LPARAM)>
LRESULT LibraryProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  UI_Controller& c = UI_Controller::Instance();
  // A window is its object's once it is registered, after CreateWindowEx returned: what
  // comes before (its creation messages) gets the default handling.
  UI_VisualObject* o = c.ObjectOf(h);
  if (!o) return Default(h, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    c.Forget(h);
    return Default(h, msg, wp, lp);
  }
  // The window under the pointer shows its object's cursor; a control's request reaches its
  // parent first, and an object without a cursor leaves the window class's.
  if (msg == WM_SETCURSOR && LOWORD(lp) == HTCLIENT) {
    UI_VisualObject* under = c.ObjectOf(reinterpret_cast<HWND>(wp));
    if (under && c.SetCursorOf(under->Cursor())) return TRUE;
  }
  // The event is made before the object's handler runs (what it reads may be gone after)
  // and handed on after it, as long as the window is still the object's.
  UI_Event e(Event_None, nullptr);
  const bool known = ProcedureMakesEvent(msg, lp) && TranslateMessageOf(h, msg, wp, lp, e);
  LRESULT r = o->HandleNativeMessage(msg, wp, lp);
  if (known && c.ObjectOf(h) == o) DispatchMade(msg, wp, e);
  return r;
}

LRESULT CALLBACK FrameDefault(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return DefFrameProcW(h, nullptr, msg, wp, lp);
}

LRESULT CALLBACK SimpleObjectProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return LibraryProc<DefWindowProcW>(h, msg, wp, lp);
}
LRESULT CALLBACK FrameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return LibraryProc<FrameDefault>(h, msg, wp, lp);
}
LRESULT CALLBACK MDIChildProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return LibraryProc<DefMDIChildProcW>(h, msg, wp, lp);
}

std::string WindowClassOf(HWND h) {
  char name[64] = "";
  GetClassNameA(h, name, sizeof name);
  return name;
}

bool IsSingleLineEdit(HWND h) {
  return strcasecmp(WindowClassOf(h).c_str(), "edit") == 0 &&
         !(GetWindowLongW(h, GWL_STYLE) & ES_MULTILINE);
}

bool IsLibraryClass(const char* cls) {
  for (const char* n : {UI_WindowClass, UI_SimpleVObjClass, UI_MDIFrameClass, UI_MDIChildClass})
    if (std::strcmp(cls, n) == 0) return true;
  return false;
}

// Whether the loop makes the event of a message other than a key or pointer input: for the
// native controls, whose procedures make none (the cursor's request aside, and a toggle's
// keys, which its own procedure hands on), not for the windows and dialogs of the library.
bool LoopMakesEventOf(HWND h, UINT msg) {
  if (msg == WM_SETCURSOR) return false;
  std::string cls = WindowClassOf(h);
  if (IsLibraryClass(cls.c_str()) || cls == "#32770") return false;
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && strcasecmp(cls.c_str(), "button") == 0 &&
      GetPropW(h, L"TWCL_PROP1"))
    return false;
  // A group box's own procedure hands on every message of its.
  if (strcasecmp(cls.c_str(), "button") == 0 && GetPropW(h, L"TWCLBtnGrp1")) return false;
  return true;
}
}  // namespace

bool IsLoopInput(UINT msg) {
  return LoopMakesEvent(msg);
}

LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  return LibraryProc<DefWindowProcW>(h, msg, wp, lp);
}

INT_PTR CALLBACK DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  UI_Controller& c = UI_Controller::Instance();
  if (msg == WM_INITDIALOG) {
    if (auto* o = reinterpret_cast<UI_VisualObject*>(lp)) ControllerAccess::Register(c, h, o);
    return FALSE;
  }
  UI_VisualObject* o = c.ObjectOf(h);
  if (!o) return FALSE;
  switch (msg) {
    case WM_NCDESTROY:
      c.Forget(h);
      return FALSE;
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A control's notice or scroll goes to the control; a menu's command is the dialog's.
      if (lp) {
        o->HandleNativeMessage(msg, wp, lp);
        return FALSE;
      }
      break;
    case WM_GETMINMAXINFO:
      o->HandleNativeMessage(msg, wp, lp);
      return FALSE;
    default:
      break;
  }
  UI_Event e(Event_None, nullptr);
  if (!LoopMakesEvent(msg) && msg != WM_HSCROLL && msg != WM_VSCROLL &&
      TranslateMessageOf(h, msg, wp, lp, e))
    DispatchMade(msg, wp, e);
  // The close box travels as Event_CloseDown, not as the dialog manager's Cancel.
  if (msg == WM_CLOSE) return TRUE;
  // A dialog procedure answers the control-colour messages with the brush itself.
  if (IsControlColorMessage(msg) && c.ObjectOf(h) == o) return o->HandleNativeMessage(msg, wp, lp);
  return FALSE;
}

UI_NativeMessage CurrentMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD pos = GetMessagePos();
  return {h,
          msg,
          wp,
          lp,
          std::uint32_t(GetMessageTime()),
          long(short(LOWORD(pos))),
          long(short(HIWORD(pos)))};
}

bool LoopHasFilter() {
  return ControllerAccess::HasFilter(UI_Controller::Instance());
}

bool TranslateMessageOf(HWND h, UINT msg, WPARAM wp, LPARAM lp, UI_Event& e) {
  return UI_Controller::Instance().TranslateNativeEvent(CurrentMessage(h, msg, wp, lp), e);
}

// The event a window procedure made goes to the tree unless the loop's filter refuses it; a
// click on a menu entry (a command of notice 0) first takes the focus from the entry.
void DispatchMade(UINT msg, WPARAM wp, UI_Event& e) {
  UI_Controller& c = UI_Controller::Instance();
  if (msg == WM_COMMAND && HIWORD(wp) == 0) {
    UI_Event lose(Event_LoseFocus, e.Origin());
    c.DispatchToTarget(lose);
  }
  if (!ControllerAccess::Filtered(c, e)) c.DispatchEvent(e);
}

bool TranslateAndDispatch(HWND h, UINT msg, WPARAM wp, LPARAM lp, UI_Event& e) {
  UI_Controller& c = UI_Controller::Instance();
  if (!TranslateMessageOf(h, msg, wp, lp, e)) return false;
  if (ControllerAccess::Filtered(c, e)) return false;
  c.DispatchEvent(e);
  return true;
}

// The control's part of a WM_COMMAND or scroll message that came to its parent.
bool RouteToControl(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
  UI_Controller& c = UI_Controller::Instance();
  HWND control = reinterpret_cast<HWND>(lp);
  UI_Event e(Event_None, nullptr);
  if (!c.TranslateNativeEvent(CurrentMessage(GetParent(control), msg, wp, lp), e)) return false;
  UI_VisualObject* o = e.Origin();
  if (msg == WM_COMMAND) {
    unsigned code = HIWORD(wp);
    o->HandleNotification(code);
    // A click on a control takes the focus from where it was: the control hears of it
    // before the selection.
    if (code == 0) {
      UI_Event lose(Event_LoseFocus, o);
      c.DispatchToTarget(lose);
    }
  } else {
    o->HandleScroll(LOWORD(wp), long(short(HIWORD(wp))));
  }
  if (!ControllerAccess::Filtered(c, e)) c.DispatchEvent(e);
  return true;
}

}  // namespace twui

using namespace twui;

// --- UI_VisualObject

UI_VisualObject::UI_VisualObject(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                 std::uint32_t style)
    : parent_(parent), shape_(shape), id_(id), style_(style), visible_((style & WS_VISIBLE) != 0) {
  // A program has one root window; another object without a parent cannot be made while
  // it lives.
  if (!parent_ && UI_Application::Instance() && UI_Application::Instance()->Root())
    CL_Error::Fatal("Fatal: Attempt to create two root windows.");
  // The window follows the title and the shape: a change of either goes to it.
  title_.AddDependent(CL_Binding0<UI_VisualObject>(this, &UI_VisualObject::TitleChanged));
  shape_.AddDependent(CL_Binding0<UI_VisualObject>(this, &UI_VisualObject::ShapeChanged));
  // The parent's font, shared: it lasts while either holds it.
  if (parent_) font_ = parent_->font_;
  FollowFont(true);
  if (parent_) parent_->AddChildObject(this);
  UI_Controller::Instance().PostEvent(new UI_Event(Event_MakeInterface, this, parent_));
}

UI_VisualObject::UI_VisualObject(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_VisualObject(parent, UI_Rectangle(), id, 0) {
  if (!window) return;
  HWND h = Hwnd(window);
  SetTitleQuietly(WindowText(h).c_str());
  id_ = long(GetWindowLongPtrW(h, GWLP_ID));
  style_ = std::uint32_t(GetWindowLongW(h, GWL_STYLE));
  visible_ = (style_ & WS_VISIBLE) != 0;
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, parent_ ? Hwnd(parent_->WindowHandle()) : nullptr,
                  reinterpret_cast<POINT*>(&r), 2);
  SetShapeQuietly(UI_Rectangle(r.left, r.top, r.right - r.left, r.bottom - r.top));
  SetHandle(window);
}

UI_VisualObject::~UI_VisualObject() {
  // The surface gives its context back while the window is still there.
  DeleteDrawingSurface();
  // Children first (they unhook themselves from this), then the window.
  while (!children_.empty()) delete children_.back();
  UI_VisualObject::DestroyVisualElement();
  FollowFont(false);
  UI_Controller::Instance().ObjectDeleted(this);
  if (parent_) parent_->RemoveChildObject(this);
}

bool UI_VisualObject::DestroyVisualElement() {
  if (!handle_) return false;
  HWND h = Hwnd(handle_);
  UI_Controller::Instance().Unregister(handle_);
  handle_ = nullptr;
  mdi_client_ = nullptr;
  if (!IsWindow(h)) return true;
  // A document window goes through its client window, which then activates the next one.
  if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_MDICHILD)
    SendMessageW(GetParent(h), WM_MDIDESTROY, reinterpret_cast<WPARAM>(h), 0);
  else
    DestroyWindow(h);
  return true;
}

const char* UI_VisualObject::ClassName() const {
  return "UI_VisualObject";
}

void UI_VisualObject::AddChildObject(UI_VisualObject* c) {
  children_.push_back(c);
}
void UI_VisualObject::RemoveChildObject(UI_VisualObject* c) {
  for (auto it = children_.begin(); it != children_.end(); ++it)
    if (*it == c) {
      children_.erase(it);
      return;
    }
}

UI_VisualObject* UI_VisualObject::FindChild(long id) const {
  for (UI_VisualObject* c : children_) {
    if (c->id_ == id) return c;
    if (UI_VisualObject* d = c->FindChild(id)) return d;
  }
  return nullptr;
}

UI_VisualObject* UI_VisualObject::Child(long id) const {
  UI_VisualObject* c = FindChild(id);
  if (!c) CL_Error::Warning("%s: no child with id %ld", ClassName(), id);
  return c;
}

bool UI_VisualObject::IsDescendantOf(const UI_VisualObject* o) const {
  for (const UI_VisualObject* p = this; p; p = p->parent_)
    if (p == o) return true;
  return false;
}

bool UI_VisualObject::SetTitle(const char* text) {
  title_ = text ? text : "";
  return true;
}

bool UI_VisualObject::SetTitleQuietly(const char* text) {
  CL_Binding0<UI_VisualObject> follow(this, &UI_VisualObject::TitleChanged);
  bool had = title_.RemoveDependent(follow);
  title_ = text ? text : "";
  if (had) title_.AddDependent(follow);
  return true;
}

bool UI_VisualObject::TitleChanged() {
  if (handle_) SendMessageW(Hwnd(handle_), WM_SETTEXT, 0, LPARAM(Wide(title_.AsPtr()).c_str()));
  return true;
}

bool UI_VisualObject::SetShape(const UI_Rectangle& r) {
  shape_ = r;
  return true;
}

bool UI_VisualObject::SetShapeQuietly(const UI_Rectangle& r) {
  CL_Binding0<UI_VisualObject> follow(this, &UI_VisualObject::ShapeChanged);
  bool had = shape_.RemoveDependent(follow);
  shape_ = r;
  if (had) shape_.AddDependent(follow);
  return true;
}

bool UI_VisualObject::ShapeChanged() {
  if (!handle_) return true;
  HWND h = Hwnd(handle_);
  auto style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  // The shape's far edges are its last pixels: the frame goes round them, and the window
  // is one pixel wider and higher than the rectangle that makes (three in the
  // three-dimensional look, which draws one more line round a control).
  const auto n = shape_.AsNativeRect();
  RECT r = {int(n.left), int(n.top), int(n.right), int(n.bottom)};
  AdjustWindowRect(&r, style, !(style & WS_CHILD) && GetMenu(h) != nullptr);
  if (Uses3DLook())
    MoveWindow(h, r.left - 1, r.top - 1, r.right - r.left + 3, r.bottom - r.top + 3, TRUE);
  else
    MoveWindow(h, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, TRUE);
  return true;
}

bool UI_VisualObject::AssignModelQuietly(const CL_Object& value) {
  CL_Object* m = Model();
  if (!m) return false;
  // The model binding of a control is a binding of this object to ModelChanged.
  CL_Binding0<UI_VisualObject> follow(this, &UI_VisualObject::ModelChanged);
  bool had = m->RemoveDependent(follow);
  *m = value;
  if (had) m->AddDependent(follow);
  return true;
}

bool UI_VisualObject::Invalidate(const UI_Rectangle& r) {
  if (!handle_) return false;
  RECT rc = Pixels(r);
  return InvalidateRect(Hwnd(handle_), &rc, TRUE) != 0;
}

bool UI_VisualObject::Invalidate() {
  return handle_ && InvalidateRect(Hwnd(handle_), nullptr, TRUE) != 0;
}

bool UI_VisualObject::Scroll(const UI_Rectangle& r, long dx, long dy) {
  if (!handle_) return false;
  HWND h = Hwnd(handle_);
  // What is to move must be drawn before it moves.
  UpdateWindow(h);
  RECT rc = Pixels(r);
  return ScrollWindow(h, int(dx), int(dy), &rc, nullptr) != 0;
}

bool UI_VisualObject::SetBorder(bool on) {
  border_ = on;
  // The window's own style is the one to change once there is a window.
  HWND h = handle_ ? Hwnd(handle_) : nullptr;
  if (h) style_ = static_cast<std::uint32_t>(GetWindowLongW(h, GWL_STYLE));
  style_ = on ? style_ | WS_BORDER : style_ & ~std::uint32_t(WS_BORDER);
  if (!h) return true;
  SetWindowLongW(h, GWL_STYLE, LONG(style_));
  SetWindowPos(
      h, nullptr, 0, 0, 0, 0,
      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  return true;
}

bool UI_VisualObject::Enable() {
  enabled_ = true;
  if (handle_) EnableWindow(Hwnd(handle_), TRUE);
  return true;
}

bool UI_VisualObject::Disable() {
  enabled_ = false;
  if (handle_) EnableWindow(Hwnd(handle_), FALSE);
  return true;
}

bool UI_VisualObject::IsEnabled() const {
  return handle_ ? IsWindowEnabled(Hwnd(handle_)) != 0 : enabled_;
}

bool UI_VisualObject::Show() {
  visible_ = true;
  if (handle_) ShowWindow(Hwnd(handle_), SW_SHOW);
  return true;
}

bool UI_VisualObject::Hide() {
  visible_ = false;
  if (handle_) ShowWindow(Hwnd(handle_), SW_HIDE);
  return true;
}

bool UI_VisualObject::IsVisible() const {
  return handle_ ? (GetWindowLongW(Hwnd(handle_), GWL_STYLE) & WS_VISIBLE) != 0 : visible_;
}

bool UI_VisualObject::TakeFocus() {
  // A hidden window would take the keys out of sight.
  if (!IsVisible()) return false;
  return UI_Controller::Instance().SetFocusTo(this);
}

bool UI_VisualObject::HasFocus() const {
  return handle_ && ::GetFocus() == Hwnd(handle_);
}

const char* UI_VisualObject::WindowClass() const {
  CL_Error::Warning("UI_VisualObject::WindowClass: derived class %s did not override!",
                    ClassName());
  return UI_WindowClass;
}

std::uint32_t UI_VisualObject::NativeStyle() const {
  return (style_ & ~std::uint32_t(WS_VISIBLE)) | (visible_ ? WS_VISIBLE : 0);
}

void UI_VisualObject::SetHandle(UI_NativeHandle h) {
  handle_ = h;
  if (h) UI_Controller::Instance().Register(this);
}

void UI_VisualObject::WindowPlace(std::uint32_t, bool, int& x, int& y, int& w, int& h) const {
  x = int(shape_.Left());
  y = int(shape_.Top());
  w = int(shape_.Width());
  h = int(shape_.Height());
}

void UI_VisualObject::ShapeFromWindow() {
  if (!handle_) return;
  HWND h = Hwnd(handle_);
  std::string cls = WindowClassOf(h);
  if (cls.empty() || strcasecmp(cls.c_str(), "menu") == 0) return;
  RECT c;
  if (!GetClientRect(h, &c)) return;
  // The client area's corner in the window it hangs on: a popup's in its parent object's
  // window, and the desktop's only without parent; a window that is not a child counts one
  // pixel more each way.
  const bool child = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) != 0;
  POINT p = {0, 0};
  HWND to = child ? GetParent(h) : parent_ ? Hwnd(parent_->ContainerWindow()) : nullptr;
  MapWindowPoints(h, to, &p, 1);
  const long k = child ? 0 : 1;
  SetShapeQuietly(UI_Rectangle(p.x, p.y, c.right - c.left + k, c.bottom - c.top + k));
}

bool UI_VisualObject::CreateNative(UI_NativeHandle parent_window, bool child) {
  UI_Controller& c = UI_Controller::Instance();
  std::uint32_t style = NativeStyle();
  // A control made without a window to hang on is a window of its own: a child style
  // there would leave it with no window at all.
  style = child ? style | WS_CHILD : style & ~std::uint32_t(WS_CHILD);
  if (!visible_) style &= ~WS_VISIBLE;
  int x, y, w, h;
  WindowPlace(style, child, x, y, w, h);
  const char* cls = WindowClass();
  if (!cls) cls = UI_WindowClass;
  WideText wcls = Wide(cls);
  WideText title = Wide(title_.AsPtr());
  HWND hw = nullptr;
  if (std::strcmp(cls, UI_MDIChildClass) == 0) {
    // A document window is made by the client window of the nearest frame above it, which
    // keeps the list of its documents; without a frame there is nothing to hold it.
    HWND client = nullptr;
    for (const UI_VisualObject* p = parent_; p && !client; p = p->parent_)
      client = Hwnd(p->mdi_client_);
    if (client)
      hw =
          CreateMDIWindowW(wcls.c_str(), title.empty() ? nullptr : title.c_str(), style & ~WS_CHILD,
                           x, y, w, h, client, HINSTANCE(c.InstanceHandle()), 0);
  } else {
    // The id is a control id only for a child window: for any other the same argument is a
    // menu handle, and an id there would make the creation fail.
    hw = CreateWindowExW(NativeExStyle(), wcls.c_str(), title.empty() ? nullptr : title.c_str(),
                         style, x, y, w, h, Hwnd(parent_window),
                         child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)) : nullptr,
                         HINSTANCE(c.InstanceHandle()), nullptr);
  }
  if (!hw) {
    WarnCreateFailed(cls);
    return false;
  }
  SetHandle(hw);
  if (std::strcmp(cls, UI_MDIFrameClass) == 0) {
    // The frame's client area is the client window of its documents; the frame's default
    // procedure keeps it filling the frame.
    CLIENTCREATESTRUCT ccs = {nullptr, kFirstDocumentId};
    RECT rc = {};
    GetClientRect(hw, &rc);
    HWND client =
        CreateWindowExW(WS_EX_CLIENTEDGE, L"MDICLIENT", nullptr,
                        WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0,
                        rc.right, rc.bottom, hw, nullptr, GetModuleHandleW(nullptr), &ccs);
    if (!client) {
      CL_Error::Warning("TWCL: VisualObject CreateWindow failed:\nClass %s ID %ld", "MDICLIENT",
                        id_);
      DestroyVisualElement();
      return false;
    }
    mdi_client_ = client;
  }
  // The object's font, when it has one (its parent's or its own); a window without one keeps
  // the one its class gives it.
  if (font_ && font_->Handle())
    SendMessageW(hw, WM_SETFONT, reinterpret_cast<WPARAM>(font_->Handle()), FALSE);
  return true;
}

void UI_VisualObject::WarnCreateFailed(const char* window_class) {
  CL_Error::Warning("TWCL: VisualObject CreateWindow failed:\nClass %s ID %ld", window_class, id_);
}

bool UI_VisualObject::MakeVisualElement() {
  if (handle_) return true;
  UI_NativeHandle pw = parent_ ? parent_->ContainerWindow() : nullptr;
  return CreateNative(pw, pw != nullptr);
}

bool UI_VisualObject::CreateNativeWindow() {
  interface_made_ = true;
  UI_Controller& c = UI_Controller::Instance();
  // The parent hears of the new child from the queue (a composite chooses its first focus
  // child so).
  // (Without a parent the event goes to the object itself.)
  c.PostEvent(new UI_Event(Event_ChildCreated, this, parent_));
  if (handle_) {
    HWND h = Hwnd(handle_);
    if (!enabled_) EnableWindow(h, FALSE);
    if (!visible_) ShowWindow(h, SW_HIDE);
    ShapeFromWindow();
  }
  return true;
}

void UI_VisualObject::MakeInterfaceNow(UI_VisualObject* o) {
  if (o) UI_Controller::Instance().BuildInterface(o);
}

UI_NativeHandle UI_VisualObject::ContainerWindow() const {
  return handle_;
}

std::intptr_t UI_VisualObject::DefaultProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
  if (!handle_) return 0;
  if (default_proc_)
    return CallWindowProcW(reinterpret_cast<WNDPROC>(default_proc_), Hwnd(handle_), msg, wp, lp);
  if (mdi_client_) return DefFrameProcW(Hwnd(handle_), Hwnd(mdi_client_), msg, wp, lp);
  if (GetWindowLongW(Hwnd(handle_), GWL_EXSTYLE) & WS_EX_MDICHILD)
    return DefMDIChildProcW(Hwnd(handle_), msg, wp, lp);
  return DefWindowProcW(Hwnd(handle_), msg, wp, lp);
}

std::intptr_t UI_VisualObject::HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp,
                                                   std::intptr_t lp) {
  HWND h = Hwnd(handle_);
  UI_Event e(Event_None, nullptr);
  switch (msg) {
    case WM_CLOSE:
      // Not the default procedure's: the window goes only when CloseDown lets it (the
      // window procedure hands the request on as Event_CloseDown).
      return 0;
    case WM_COMMAND:
      if (lp && RouteToControl(msg, wp, lp)) return 0;
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A scroll-bar control's, or the window's own bar's.
      if (lp ? RouteToControl(msg, wp, lp) : TranslateAndDispatch(h, msg, wp, lp, e)) return 0;
      break;
    case WM_PAINT: {
      // The rectangle to repaint is read before BeginPaint validates it.
      bool known =
          UI_Controller::Instance().TranslateNativeEvent(CurrentMessage(h, msg, wp, lp), e);
      PAINTSTRUCT ps;
      if (!BeginPaint(h, &ps)) break;
      if (known && !ControllerAccess::Filtered(UI_Controller::Instance(), e))
        UI_Controller::Instance().DispatchEvent(e);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefaultProc(msg, wp, lp);
}

bool UI_VisualObject::AddEventBinding(long type, const CL_AbstractBinding& b) {
  std::unique_ptr<CL_ClientSet>& set = bindings_[type];
  if (!set) set = std::make_unique<CL_ClientSet>();
  return set->Add(b);
}

bool UI_VisualObject::RemoveEventBinding(long type, const CL_AbstractBinding& b) {
  auto it = bindings_.find(type);
  return it != bindings_.end() && it->second->Remove(b);
}

bool UI_VisualObject::Dispatch(UI_Event& e) {
  e.SetDestination(this);
  return UI_Controller::Instance().DispatchToTarget(e);
}

bool UI_VisualObject::PermitsEvent(const UI_Event& e) {
  auto it = bindings_.find(e.Type());
  return it == bindings_.end() || it->second->Permits(reinterpret_cast<CL_Word>(&e));
}

bool UI_VisualObject::ProcessEvent(UI_Event& e) {
  // The window already has the shape.
  if (e.Type() == Event_Reconfigure) SetShapeQuietly(e.shape);
  const bool handled = HandleEvent(e);
  return !PermitsEvent(e) || handled;
}

bool UI_VisualObject::ProcessChildEvent(const UI_Event& e) {
  const bool handled = HandleChildEvent(e);
  return !PermitsEvent(e) || handled;
}

bool UI_VisualObject::HandleEvent(const UI_Event& e) {
  const UI_Point p = e.Position();
  switch (e.Type()) {
    case Event_MouseMove:
      return MouseMove(p);
    case Event_LButtonPress:
      return ButtonDown(p, 1, e.shift, e.control);
    case Event_MButtonPress:
      return ButtonDown(p, 2, e.shift, e.control);
    case Event_RButtonPress:
      return ButtonDown(p, 3, e.shift, e.control);
    case Event_LButtonRelease:
      return ButtonUp(p, 1);
    case Event_MButtonRelease:
      return ButtonUp(p, 2);
    case Event_RButtonRelease:
      return ButtonUp(p, 3);
    case Event_LButtonDblClk:
      return DoubleClick(p, 1);
    case Event_MButtonDblClk:
      return DoubleClick(p, 2);
    case Event_RButtonDblClk:
      return DoubleClick(p, 3);
    case Event_KeyTyped:
      return KeyTyped(e.key);
    case Event_GetFocus:
      return GetFocus();
    case Event_LoseFocus:
      return LoseFocus();
    case Event_Paint:
      return interface_made_ ? Paint(e.shape) : false;
    case Event_Reconfigure:
      return Reconfigure(e.shape);
    case Event_ViewEnter:
      return ViewEnter(p);
    case Event_ViewLeave:
      return ViewLeave(p);
    case Event_Iconify:
      return Iconify();
    case Event_Deiconify:
      return Deiconify();
    case Event_CloseDown:
      // Whatever the object did, the ancestors hear of the request too.
      CloseDown();
      return false;
    case Event_Select:
      return Select();
    default:
      return false;
  }
}

bool UI_VisualObject::Paint(const UI_Rectangle& area) {
  if (!handle_) return false;
  // The frame and document windows of the multiple-document classes keep their class's
  // ground.
  const std::string cls = WindowClassOf(Hwnd(handle_));
  if (cls != UI_WindowClass && cls != UI_SimpleVObjClass) return false;
  HWND h = Hwnd(handle_);
  HDC dc = GetDC(h);
  if (!dc) return false;
  RECT r = Pixels(area);
  if (Uses3DLook()) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  } else if (HBRUSH b = CreateSolidBrush(background_.NativeForm())) {
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ReleaseDC(h, dc);
  return false;
}

bool UI_VisualObject::CloseDown() {
  const std::vector<UI_VisualObject*>& stack = UI_Controller::Instance().HandlerStack();
  for (std::size_t i = 0; i + 1 < stack.size(); ++i)
    if (stack[i] && stack[i]->IsDescendantOf(this)) return false;
  if (!CanClose()) return false;
  if (UI_Application* app = UI_Application::Instance())
    app->Destroy(this);
  else if (handle_)
    DestroyWindow(Hwnd(handle_));
  return true;
}

bool UI_VisualObject::SetForeground(const UI_Color& c) {
  foreground_ = c;
  return true;
}

bool UI_VisualObject::SetBackground(const UI_Color& c) {
  background_ = c;
  // A surface already made draws on the new ground from now on.
  return !surface_ || surface_->SetBackground(c);
}

// --- UI_Controller

short MenuEntry::Compare(const CL_Object& other) const {
  if (!IsA(other)) return CL_Object::Compare(other);
  const auto& o = static_cast<const MenuEntry&>(other);
  auto a = reinterpret_cast<std::intptr_t>(handle_), b = reinterpret_cast<std::intptr_t>(o.handle_);
  if (a != b) return a < b ? -1 : 1;
  if (id_ != o.id_) return id_ < o.id_ ? -1 : 1;
  return 0;
}

namespace {
UI_Controller* g_controller = nullptr;
}

UI_Controller& UI_Controller::Instance() {
  if (!g_controller) g_controller = new UI_Controller;
  return *g_controller;
}

UI_Controller::UI_Controller() {
  MeasureDialogUnits();
}

UI_Controller::~UI_Controller() {
  // The root's subtree goes with the controller; what the program deletes later finds a
  // controller of its own.
  if (root_) Remove(root_);
  root_ = nullptr;
  DeleteDoomed();
  soft_.clear();
  if (classes_) {
    for (const char* name : {UI_WindowClass, UI_SimpleVObjClass})
      if (!UnregisterClassW(Wide(name).c_str(), HINSTANCE(InstanceHandle())))
        CL_Error::Warning("UI_Controller: UnregisterClass '%s' failed!", name);
  }
  menu_items_.clear();
  if (g_controller == this) g_controller = nullptr;
}

UI_NativeHandle UI_Controller::InstanceHandle() const {
  return instance_ ? instance_ : GetModuleHandleW(nullptr);
}

bool UI_Controller::RegisterClasses(UI_NativeHandle instance, UI_NativeHandle previous,
                                    const char* command_line, int show) {
  instance_ = instance;
  previous_ = previous;
  // A previous instance of the program registered them already; once is enough here too.
  if (previous || classes_) return true;
  classes_ = true;
  struct Class {
    const char* name;
    UINT style;
    int background;
    WNDPROC proc;
  } classes[] = {
      {UI_WindowClass, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, COLOR_WINDOW, WindowProc},
      {UI_SimpleVObjClass, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, COLOR_WINDOW, SimpleObjectProc},
      {UI_MDIFrameClass, 0, COLOR_APPWORKSPACE, FrameProc},
      {UI_MDIChildClass, 0, COLOR_APPWORKSPACE, MDIChildProc},
  };
  for (const Class& k : classes) {
    WideText name = Wide(k.name);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = k.style;
    wc.lpfnWndProc = k.proc;
    wc.hInstance = HINSTANCE(InstanceHandle());
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(k.background + 1));
    wc.lpszClassName = name.c_str();
    if (!RegisterClassExW(&wc))
      CL_Error::Warning("UI_Controller: RegisterClass '%s' failed!", k.name);
  }
  return true;
}

UI_VisualObject* UI_Controller::ObjectOf(UI_NativeHandle h) const {
  auto it = objects_.find(h);
  return it == objects_.end() ? nullptr : it->second;
}

namespace {
CL_Word Label(UI_NativeHandle h) {
  return reinterpret_cast<CL_Word>(h);
}

}  // namespace

void UI_Controller::Register(UI_VisualObject* o) {
  if (o && o->handle_) RegisterHandle(o->handle_, o);
}

void UI_Controller::RegisterHandle(UI_NativeHandle h, UI_VisualObject* o) {
  // A handle already taken by another object keeps its first object.
  if (auto it = objects_.find(h); it != objects_.end() && it->second != o) {
    CL_Error::Warning("Controller::Register: Duplicate handle %lx id %ld class name '%s'",
                      static_cast<unsigned long>(Label(h)), o->ViewId(), o->ClassName());
    return;
  }
  if (!o->handle_) o->handle_ = h;
  if (CL_TreeNode* n = tree_.Node(Label(h))) {
    // A window met again (its procedure entered it at its first message, its maker once it
    // was made) keeps its place.
    n->Content() = reinterpret_cast<CL_Word>(o);
  } else if (!root_ || o == root_) {
    // The first window entered while there is no root, or the root's own, is the root and
    // heads the tree.
    root_ = o;
    CL_TreeNode* top = tree_.NewRoot(Label(h));
    if (!top) {
      CL_Error::Fatal("Controller::Register: Root creation failed");
      return;
    }
    top->Content() = reinterpret_cast<CL_Word>(o);
  } else {
    // Under its parent's window, or the root's for a window without a parent; a window
    // whose parent is not in the tree is not entered.
    UI_NativeHandle under = o->parent_ ? o->parent_->handle_ : root_->handle_;
    CL_TreeNode* added = under ? tree_.AddChild(Label(h), Label(under), 200000) : nullptr;
    if (!added) return;
    added->Content() = reinterpret_cast<CL_Word>(o);
  }
  objects_.emplace(h, o);
}

void UI_Controller::DropEventsOf(const UI_VisualObject* gone) {
  std::erase_if(soft_, [gone](const std::unique_ptr<UI_Event>& e) {
    return e->Origin() == gone || e->Destination() == gone;
  });
}

void UI_Controller::Unregister(UI_NativeHandle h) {
  auto it = objects_.find(h);
  if (it == objects_.end()) return;
  UI_VisualObject* gone = it->second;
  objects_.erase(it);
  // Windows below it that are still registered are placed again as Register places them
  // rather than leaving the tree with it (a child window Win32 destroys later unregisters
  // itself).
  if (CL_TreeNode* n = tree_.Node(Label(h))) {
    std::vector<std::pair<CL_Word, CL_Word>> kept;
    for (CL_Long i = 0; i < n->ChildCount(); ++i)
      kept.emplace_back(n->Child(i)->Label(), n->Child(i)->Content());
    for (const auto& k : kept) tree_.Remove(k.first);
    tree_.Remove(Label(h));
    for (const auto& k : kept)
      if (auto o = objects_.find(reinterpret_cast<UI_NativeHandle>(k.first)); o != objects_.end())
        RegisterHandle(o->first, o->second);
  }
  if (gone == root_) root_ = nullptr;
  if (gone == pointer_object_) pointer_object_ = nullptr;
  if (gone == focus_object_) focus_object_ = nullptr;
  // Soft events for an object that is going away are dropped with it.
  DropEventsOf(gone);
}

void UI_Controller::MakeTopWindow(UI_VisualObject* o) {
  if (root_ && root_ != o) {
    // A fatal handler that lets the program go on keeps the first main window.
    CL_Error::Fatal("Attempt to create two top windows.");
    return;
  }
  root_ = o;
  if (o && o->title_.Size() == 0) o->SetTitle(UI_WindowClass);
}

bool UI_Controller::Remove(UI_VisualObject* o) {
  if (!o || !o->handle_) return false;
  CL_TreeNode* top = tree_.Node(Label(o->handle_));
  if (!top) return false;
  // Every window of the subtree leaves the map and the tree first, so that nothing the
  // deletions below set off reaches an object on its way out.
  std::vector<UI_NativeHandle> handles;
  CL_TreeWalker walk(top);
  while (CL_TreeNode* n = walk.Next())
    handles.push_back(reinterpret_cast<UI_NativeHandle>(n->Label()));
  std::vector<UI_VisualObject*> gone;
  for (UI_NativeHandle h : handles)
    if (UI_VisualObject* g = ObjectOf(h)) gone.push_back(g);
  tree_.Remove(Label(o->handle_));
  for (UI_NativeHandle h : handles) Unregister(h);
  // A handler of an object in the subtree may be running (it removed its own window and
  // flushed the queue): the objects go once no handler runs.
  bool running = false;
  for (UI_VisualObject* h : handlers_)
    for (UI_VisualObject* g : gone) running = running || (h && (h == g || h->IsDescendantOf(g)));
  // One object after the other, in the walk's order (the deepest first): it is told, leaves
  // its parent, takes down its own window and goes.
  for (UI_VisualObject* g : gone) {
    g->BeforeDestroy();
    if (g->parent_) g->parent_->RemoveChildObject(g);
    g->parent_ = nullptr;
    if (g->interface_made_) g->DestroyVisualElement();
    if (running)
      doomed_.push_back(g);
    else
      delete g;
  }
  return true;
}

void UI_Controller::DeleteDoomed() {
  if (!handlers_.empty()) return;
  std::vector<UI_VisualObject*> doomed;
  doomed.swap(doomed_);
  for (UI_VisualObject* o : doomed) delete o;
}

bool UI_Controller::ProcessEvent(UI_Event& e) {
  switch (e.Type()) {
    case Event_MakeInterface:
      MakeInterfaceOf(e.Origin());
      return false;
    case Event_Quit: {
      // The subtree goes now, also from inside a handler that flushes the queue: a handler
      // whose object is removed under it finds its place on the handler stack emptied.
      bool main = e.Origin() && e.Origin() == e.Destination() && e.Destination() == root_;
      Remove(e.Destination());
      return main;
    }
    default:
      if (!Filtered(e)) DispatchToTarget(e);
      return false;
  }
}

void UI_Controller::MakeInterfaceOf(UI_VisualObject* o) {
  // A top-level object's window is made now, as is a child's under a window that exists;
  // the rest are made with their parents. Children whose windows a dialog resource makes
  // are not made here.
  if (!o || o->interface_made_) return;
  // A control that a dialog resource made and the object took over is whole but for its
  // own MakeInterface, which runs as for any object.
  if (o->handle_) {
    if (o->parent_ && o->parent_->UsesResource()) o->MakeInterface();
    return;
  }
  // A child whose parent's interface is not made yet (its parent's Event_MakeInterface was
  // taken out of the queue's order, or dropped) is made once its parent's is.
  if (o->parent_ && !o->parent_->interface_made_) {
    o->make_deferred_ = true;
    return;
  }
  BuildInterface(o);
}

void UI_Controller::BuildInterface(UI_VisualObject* o) {
  // An object that took over a window made elsewhere (a control of a dialog resource) is
  // whole as it is.
  if (o->interface_made_ || o->handle_) return;
  // A dialog resource makes the windows of its controls; a parent that could not have a
  // window leaves its children without one too.
  const bool parent_builds = o->parent_ && o->parent_->UsesResource();
  const bool no_place = o->parent_ && o->parent_->interface_made_ && !o->parent_->handle_;
  if (!parent_builds && !no_place && o->MakeVisualElement() && o->handle_) {
    Register(o);
    ShowWindow(Hwnd(o->handle_), o->visible_ ? SW_SHOW : SW_HIDE);
  }
  o->CreateNativeWindow();
  o->MakeInterface();
  for (UI_VisualObject* child : o->children_)
    if (child->make_deferred_) {
      child->make_deferred_ = false;
      PostEvent(new UI_Event(Event_MakeInterface, child, o));
    }
}

bool UI_Controller::Filtered(const UI_Event& e) const {
  return filter_ && !filter_->Execute(reinterpret_cast<CL_Word>(&e));
}

bool UI_Controller::Terminates(const UI_Event* e) const {
  return termination_ && termination_->Execute(reinterpret_cast<CL_Word>(e));
}

bool UI_Controller::RootGone() {
  return !root_ || !root_->handle_;
}

bool UI_Controller::DispatchToTarget(UI_Event& e) {
  // Without a root window, and while waiting, events are dropped as handled.
  if (waiting_ || !root_) return true;
  UI_VisualObject* target = e.Destination();
  if (e.Type() == Event_GetFocus) focus_object_ = target;
  if (e.Type() == Event_LoseFocus) focus_object_ = nullptr;
  if (!target) return true;
  // Runs one object's part; false when the object was deleted by its handler, which leaves
  // its ancestors unknown here.
  auto run = [this](UI_VisualObject* o, bool& handled, auto part) {
    handlers_.push_back(o);
    handled = part();
    bool alive = handlers_.back() != nullptr;
    handlers_.pop_back();
    return alive;
  };
  bool handled = false;
  if (run(target, handled, [&] { return target->ProcessEvent(e); }) && !handled) {
    for (UI_VisualObject* o = target->parent_; o; o = o->parent_) {
      e.SetDestination(o);
      if (!run(o, handled, [&] { return o->ProcessChildEvent(e); }) || handled) break;
    }
  }
  // Objects removed while their handlers ran go once the outermost handler is done.
  DeleteDoomed();
  return handled;
}

bool UI_Controller::DispatchEvent(UI_Event& e) {
  if (!root_) return true;
  if (e.Type() == Event_MouseMove) PointerMovedTo(e.Destination());
  return DispatchToTarget(e);
}

namespace {
// The direct child of a window that stands for one of its own scroll bars.
UI_VisualObject* OwnScrollBar(const UI_VisualObject* w, bool vertical) {
  long id = vertical ? UI_ScrollableWindow::kVScrollBarId : UI_ScrollableWindow::kHScrollBarId;
  for (UI_VisualObject* c : w->Children())
    if (c->ViewId() == id) return c;
  return nullptr;
}
}  // namespace

bool UI_Controller::TranslateNativeEvent(const UI_NativeMessage& m, UI_Event& e) {
  e.native_ = std::make_unique<UI_NativeMessage>(m);
  UI_MessagePoint p = UI_PointFromParam(m.lparam);
  e.shape = UI_Rectangle(p.x, p.y, 0, 0);
  e.alt = UI_AltFromParam(m.lparam);
  e.shift = GetKeyState(VK_SHIFT) < 0;
  e.control = GetKeyState(VK_CONTROL) < 0;
  long type = UI_EventTypeOfMessage(m.message);
  auto* second = reinterpret_cast<UI_NativeHandle>(m.lparam);
  UI_NativeHandle by = m.window;
  switch (m.message) {
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
      by = reinterpret_cast<UI_NativeHandle>(m.wparam);
      e.param = long(m.wparam);
      break;
    case WM_VSCROLL:
    case WM_HSCROLL:
      by = second;
      e.param = long(HIWORD(m.wparam));
      type = UI_ScrollEventType(LOWORD(m.wparam));
      break;
    default:
      break;
  }
  UI_VisualObject* o = by ? ObjectOf(by) : nullptr;
  switch (m.message) {
    case WM_CHAR:
      e.key = char(m.wparam & 0xff);
      break;
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (!second) {
        UI_VisualObject* w = ObjectOf(m.window);
        o = w ? OwnScrollBar(w, m.message == WM_VSCROLL) : nullptr;
      }
      break;
    case WM_MOVE:
      if (o) e.shape = UI_Rectangle(p.x, p.y, o->shape_.Width(), o->shape_.Height());
      break;
    case WM_SIZE:
      if (o)
        e.shape = UI_Rectangle(o->shape_.Left(), o->shape_.Top(), long(LOWORD(m.lparam)),
                               long(HIWORD(m.lparam)));
      type = UI_SizeEventType(m.wparam, o && o->IsIconified());
      break;
    case WM_PAINT:
      if (o) {
        RECT r;
        if (GetUpdateRect(Hwnd(m.window), &r, FALSE))
          e.shape = UI_Rectangle(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
        else
          e.shape = UI_Rectangle(0, 0, o->shape_.Width(), o->shape_.Height());
      }
      break;
    case WM_MENUSELECT: {
      UI_VisualObject* item = MenuItemOf(MenuEntry(long(LOWORD(m.wparam)), second));
      if (HIWORD(m.wparam) != 0xFFFF || second) {
        // The menu is open: what had the focus loses it to the item under the pointer.
        if (UI_VisualObject* had = focus_object_) {
          UI_Event lose(Event_LoseFocus, had, had);
          DispatchToTarget(lose);
        }
        type = Event_GetFocus;
        focus_object_ = item;
        e.param = long(m.wparam);
      } else {
        type = Event_LoseFocus;
        focus_object_ = nullptr;
      }
      o = item;
      break;
    }
    case WM_COMMAND:
      if (second) {
        o = ObjectOf(second);
        type = UI_CommandEventType(HIWORD(m.wparam));
      } else {
        // An accelerator's command carries 1 in the high word: the item is the low word's.
        o = MenuItemOf(MenuEntry(long(LOWORD(m.wparam)), m.window));
        e.param = long(m.wparam);
      }
      break;
    default:
      break;
  }
  e.type_ = type;
  e.origin_ = e.destination_ = o;
  return o != nullptr;
}

bool UI_Controller::AddMenuItem(UI_VisualObject* o) {
  if (!o || !o->parent_) return false;
  return menu_items_.emplace(MenuEntry(o->ViewId(), o->parent_->WindowHandle()), o).second;
}

bool UI_Controller::RemoveMenuItem(UI_VisualObject* o) {
  if (!o || !o->parent_) return false;
  auto it = menu_items_.find(MenuEntry(o->ViewId(), o->parent_->WindowHandle()));
  if (it == menu_items_.end() || it->second != o) return false;
  menu_items_.erase(it);
  return true;
}

UI_VisualObject* UI_Controller::MenuItemOf(const MenuEntry& entry) const {
  auto it = menu_items_.find(entry);
  return it == menu_items_.end() ? nullptr : it->second;
}

bool UI_Controller::Subclass(UI_NativeHandle window, void* procedure) {
  HWND h = Hwnd(window);
  if (!h || !IsWindow(h) || !procedure || GetPropW(h, L"TWCL_PROP1")) return false;
  SetPropW(h, L"TWCL_PROP1", reinterpret_cast<HANDLE>(GetWindowLongPtrW(h, GWLP_WNDPROC)));
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  return true;
}

bool UI_Controller::SetCursorOf(UI_Cursor& cursor) {
  if (!cursor.Handle()) return false;
  SetCursor(static_cast<HCURSOR>(cursor.Handle()));
  return true;
}

void UI_Controller::Forget(UI_NativeHandle h) {
  if (UI_VisualObject* o = ObjectOf(h)) {
    if (o->handle_ == h) {
      o->handle_ = nullptr;
      o->mdi_client_ = nullptr;
    }
    Unregister(h);
  }
}

void UI_Controller::PostEvent(UI_Event* e) {
  if (e) soft_.emplace_back(e);
}

UI_Event* UI_Controller::TakeEvent() {
  if (soft_.empty()) return nullptr;
  UI_Event* e = soft_.front().release();
  soft_.pop_front();
  return e;
}

long UI_Controller::CountPending(long type, const UI_VisualObject* parent) const {
  long n = 0;
  for (const auto& e : soft_)
    if (e->Type() == type && e->Origin() && e->Origin()->Parent() == parent &&
        strcasecmp(e->Origin()->WindowClass(), "menu") != 0)
      ++n;
  return n;
}

void UI_Controller::BeginWait() {
  waiting_ = true;
  WaitCursor(true);
  FlushEventQueue();
}

void UI_Controller::EndWait() {
  waiting_ = false;
  WaitCursor(false);
}

bool UI_Controller::GrabPointer(UI_VisualObject* o) {
  if (!o || !o->WindowHandle()) return false;
  SetCapture(Hwnd(o->WindowHandle()));
  return GetCapture() == Hwnd(o->WindowHandle());
}

void UI_Controller::ReleasePointer() {
  ReleaseCapture();
}

void UI_Controller::PointerMovedTo(UI_VisualObject* o) {
  if (o == pointer_object_) return;
  if (UI_VisualObject* left = pointer_object_) {
    UI_Event e(Event_ViewLeave, left, left);
    left->Dispatch(e);
  }
  pointer_object_ = o;
  if (o) {
    UI_Event e(Event_ViewEnter, o, o);
    o->Dispatch(e);
  }
}

void UI_Controller::ObjectDeleted(const UI_VisualObject* o) {
  if (o == root_) root_ = nullptr;
  if (o == pointer_object_) pointer_object_ = nullptr;
  if (o == focus_object_) focus_object_ = nullptr;
  for (auto it = menu_items_.begin(); it != menu_items_.end();)
    it = it->second == o ? menu_items_.erase(it) : std::next(it);
  std::replace(handlers_.begin(), handlers_.end(), const_cast<UI_VisualObject*>(o),
               static_cast<UI_VisualObject*>(nullptr));
  DropEventsOf(o);
}

bool UI_Controller::Run() {
  if (!root_) {
    CL_Error::Warning("UI_Controller::Run: no root window");
    return false;
  }
  // The top window's own Event_MakeInterface makes its window here.
  DrainEventQueue();
  CL_Binding0<UI_Controller> gone(this, &UI_Controller::RootGone);
  return ProcessEventsUntil(&gone);
}

bool UI_Controller::DispatchSoft() {
  std::unique_ptr<UI_Event> e(TakeEvent());
  if (!e) return false;
  ProcessEvent(*e);
  // Asked with the event while it is still there.
  return !Terminates(e.get());
}

void UI_Controller::DrainEventQueue() {
  while (DispatchSoft()) {
  }
}

bool UI_Controller::HandleOne(bool wait) {
  MSG m;
  if (wait) {
    if (GetMessageW(&m, nullptr, 0, 0) <= 0) {
      quit_ = true;
      return false;
    }
  } else if (!root_ || !PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    return false;
  } else if (m.message == WM_QUIT) {
    quit_ = true;
    return false;
  }
  // A frame's keyboard commands for its documents (close, next, previous) are not keys for
  // the window that has the focus to translate into characters. Only the waiting loop
  // translates keys: a flush hands on what is queued as it is.
  if (wait && (!MDI() || !TranslateMDISysAccel(Hwnd(root_->mdi_client_), &m))) TranslateMessage(&m);
  UI_NativeMessage nm{m.hwnd, m.message, m.wParam, m.lParam, m.time, m.pt.x, m.pt.y};
  UI_Event e(Event_None, nullptr);
  return DispatchNativeEvent(nm, e);
}

bool UI_Controller::DispatchNativeEvent(const UI_NativeMessage& nm, UI_Event& e) {
  MSG m = {Hwnd(nm.window), nm.message, nm.wparam, nm.lparam, nm.time, {int(nm.x), int(nm.y)}};
  pointer_ = UI_Point(nm.x, nm.y);
  // The pointer shows the cursor of the object under it, also over a native control.
  if (m.message == WM_SETCURSOR || m.message == WM_MOUSEMOVE) {
    if (waiting_) {
      WaitCursor(true);
    } else if (UI_VisualObject* under = ObjectOf(WindowFromPoint(m.pt))) {
      (void)SetCursorOf(under->Cursor());
    }
  }
  UI_VisualObject* o = ObjectOf(m.hwnd);
  const bool input = LoopMakesEvent(m.message);
  // While waiting the user's keys and clicks reach no window of the library.
  if (o && waiting_ && (input || (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)))
    return true;
  // The other messages of the library's windows and dialogs make their events in their
  // procedures; a native control's, and the user's keys and pointer, make theirs here.
  const bool made =
      o && root_ && (input || LoopMakesEventOf(m.hwnd, m.message)) && TranslateNativeEvent(nm, e);
  // The filter is asked once, before the window sees the message: input it refuses (a
  // click beside a modal dialog) reaches no window at all.
  const bool refused = made && Filtered(e);
  if (refused && input) {
    if (e.Type() == Event_LButtonRelease) Beep();
    DrainEventQueue();
    return !Terminates(&e);
  }
  // The window sees the message first, so a handler of the event finds the window's state
  // after it (an editor's text with the key typed). TAB and Enter go to a control only
  // when it is an object's other than a single-line edit, which has no use for them.
  bool pass = m.message != WM_SETCURSOR;
  if (m.message == WM_CHAR && (m.wParam == '\t' || m.wParam == '\r') &&
      !IsLibraryClass(WindowClassOf(m.hwnd).c_str()))
    pass = made && e.Origin() && e.Origin()->WindowHandle() &&
           !IsSingleLineEdit(Hwnd(e.Origin()->WindowHandle()));
  // The origin's window, read while the origin surely lives: a handler that the message
  // sets off may delete the object.
  const UI_NativeHandle origin_window = made && e.Origin() ? e.Origin()->handle_ : nullptr;
  if (pass) DispatchMessageW(&m);
  // The event goes on only while its object's window is still registered to it.
  if (made && !refused && root_ && origin_window && ObjectOf(origin_window) == e.Origin()) {
    DispatchEvent(e);
    if (Terminates(&e)) return false;
  }
  DrainEventQueue();
  return !Terminates(nullptr);
}

void UI_Controller::FlushEventQueue() {
  // Everything pending is handled, the removal of a window that a handler asked for too.
  DrainEventQueue();
  while (HandleOne(false)) {
  }
}

bool UI_Controller::ProcessEvents() {
  for (;;) {
    // The root gone or the program told to quit end the loop as it should end; the
    // termination test ends it early.
    if (!root_ || quit_) return true;
    if (Terminates(nullptr)) return false;
    // A message after which the termination test answers true ends the loop early.
    if (!HandleOne(true)) return quit_ || !root_;
  }
}

bool UI_Controller::ProcessEventsUntil(const CL_AbstractBinding* termination,
                                       const CL_AbstractBinding* filter) {
  // The loop's earlier test and filter are back when this one ends.
  const CL_AbstractBinding* saved_termination = termination_;
  const CL_AbstractBinding* saved_filter = filter_;
  termination_ = termination;
  filter_ = filter;
  bool ok = ProcessEvents();
  termination_ = saved_termination;
  filter_ = saved_filter;
  return ok;
}

void UI_Controller::Quit(int code) {
  PostQuitMessage(code);
}

bool UI_Controller::SetFocusTo(UI_VisualObject* o) {
  if (!o || !o->WindowHandle()) return false;
  SetFocus(Hwnd(o->WindowHandle()));
  return GetFocus() == Hwnd(o->WindowHandle());
}

UI_VisualObject* UI_Controller::FocusedObject() const {
  return ObjectOf(GetFocus());
}

void UI_Controller::Beep() {
  MessageBeep(MB_OK);
}

void UI_Controller::WaitCursor(bool on) {
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(on ? IDC_WAIT : IDC_ARROW)));
}

void UI_Controller::MeasureDialogUnits() {
  // The system font's average character width and height on the display.
  TEXTMETRICW tm = {};
  if (HDC dc = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr)) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    if (!GetTextMetricsW(dc, &tm)) tm = {};
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  xunit_ = std::int16_t(tm.tmAveCharWidth) < 1 ? 4 : std::int16_t(tm.tmAveCharWidth);
  yunit_ = std::int16_t(tm.tmHeight) < 1 ? 8 : std::int16_t(tm.tmHeight);
}

long UI_Controller::XUnit() {
  return xunit_;
}

long UI_Controller::YUnit() {
  return yunit_;
}

// --- UI_Application

namespace {
UI_Application* g_app = nullptr;
CL_ErrorHandler g_old_warning = nullptr, g_old_fatal = nullptr;

// Warnings and fatal errors look alike: the library's name as title, the text, OK.
bool LibraryBox(const char* text) {
  MessageBoxW(nullptr, Wide(text).c_str(), L"TWCL", MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
  return true;
}
}  // namespace

UI_Application::UI_Application(const char* name, bool message_box_warnings)
    : name_(name), hooks_(message_box_warnings), program_(name) {
  if (g_app) {
    // A fatal handler that lets the program go on keeps the first application working.
    hooks_ = false;
    CL_Error::Fatal(
        "Application constructor: attempt to constructmore than one Application object!");
    return;
  }
  g_app = this;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    environment_.Add(CL_String(std::string(*e, std::size_t(eq - *e)).c_str()), CL_String(eq + 1));
  }
  UI_Controller::Instance();
  if (hooks_) {
    g_old_warning = CL_Error::SetWarningHandler(LibraryBox);
    g_old_fatal = CL_Error::SetFatalHandler(LibraryBox);
  }
}

UI_Application::~UI_Application() {
  if (g_app != this) return;
  delete g_controller;
  if (ctl3d_) Ctl3dUnregister();
  if (hooks_) {
    CL_Error::SetWarningHandler(g_old_warning);
    CL_Error::SetFatalHandler(g_old_fatal);
  }
  g_app = nullptr;
}

UI_Application* UI_Application::Instance() {
  return g_app;
}

int UI_Application::Run() {
  return UI_Controller::Instance().Run() ? 0 : 1;
}

void UI_Application::Destroy(UI_VisualObject* o) {
  // Without a root window nothing is in the loop to take out.
  if (o && Root()) UI_Controller::Instance().PostEvent(new UI_Event(Event_Quit, o, o));
}

void UI_Application::Quit() {
  if (UI_VisualObject* r = Root()) Destroy(r);
}

void UI_Application::MakeTopWindow(UI_VisualObject* o) {
  UI_Controller::Instance().MakeTopWindow(o);
}

UI_VisualObject* UI_Application::Root() const {
  return UI_Controller::Instance().Root();
}

bool UI_Application::Initialize(UI_NativeHandle instance, UI_NativeHandle previous,
                                const char* command_line, int show) {
  instance_ = instance;
  std::string line = command_line ? command_line : "";
  std::size_t from = line.find_first_not_of(" \t");
  if (from != std::string::npos)
    program_ = line.substr(from, line.find_first_of(" \t", from) - from).c_str();
  bool ok = UI_Controller::Instance().RegisterClasses(instance, previous, command_line, show);
  if (!ctl3d_) {
    Ctl3dRegister();
    ctl3d_ = true;
  }
  return ok;
}

UI_Controller* UI_Application::Controller() const {
  return &UI_Controller::Instance();
}

CL_String UI_Application::ProgramName(bool capitalized) const {
  std::string n = program_.AsPtr();
  if (capitalized && !n.empty() && n[0] >= 'a' && n[0] <= 'z') n[0] = char(n[0] - 'a' + 'A');
  return CL_String(n.c_str());
}

CL_String UI_Application::UniqueName(const UI_VisualObject& o) {
  char text[160];
  std::snprintf(text, sizeof text, "%s_%ld_%ld", o.ClassName(), o.ViewId(), ++unique_);
  return CL_String(text);
}

UI_Rectangle UI_Application::ScreenShape() const {
  RECT r;
  if (!GetClientRect(GetDesktopWindow(), &r)) return UI_Rectangle();
  // Counted as the shape of a window without parent is: one pixel more each way.
  return UI_Rectangle(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
}

UI_Point UI_Application::ToScreen(const UI_Point& p, const UI_VisualObject* o) const {
  if (!o) return UI_Point(0, 0);
  POINT q = {int(p.XCoord()), int(p.YCoord())};
  if (o->WindowHandle()) ClientToScreen(Hwnd(o->WindowHandle()), &q);
  return UI_Point(q.x, q.y);
}

CL_String UI_Application::Win32ErrorText() const {
  DWORD code = GetLastError();
  char text[512] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
  char out[600];
  std::snprintf(out, sizeof out, "Win32 error code %lu: %s", static_cast<unsigned long>(code),
                text);
  return CL_String(out);
}
