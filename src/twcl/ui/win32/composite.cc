#include "twcl/ui/composite.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "twcl/base/error.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/focus_order.h"
#include "twcl/ui/picture_button.h"
#include "twcl/ui/win32/native.h"

using namespace twui;

// --- UI_VObjCollection

UI_VObjCollection::UI_VObjCollection(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                     const char* title)
    : UI_VisualObject(parent, shape, id, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE) {
  SetTitleQuietly(title);
}

UI_VObjCollection::~UI_VObjCollection() {
  // The children go before the maps that know them.
  while (!children_.empty()) delete children_.back();
}

const char* UI_VObjCollection::ClassName() const {
  return "UI_VObjCollection";
}

namespace {
bool ModelKey(long id) {
  return id >= 1 && id <= 32767;
}
CL_Word Key(long id) {
  return static_cast<CL_Word>(id);
}
}  // namespace

void UI_VObjCollection::EachChild(bool (UI_VisualObject::*op)()) {
  for (UI_VisualObject* c : children_) (void)(c->*op)();
}

UI_VisualObject* UI_VObjCollection::Child(long id) const {
  CL_Long at = by_id_.RankOf(Key(id));
  if (!by_id_.IncludesKey(Key(id))) return nullptr;
  return static_cast<UI_VisualObject*>(by_id_.ItemWithRank(at)->value);
}

bool UI_VObjCollection::AddChild(UI_VisualObject* child) {
  if (!child) return false;
  by_id_.Add(Key(child->ViewId()), child);
  EnterModel(child);
  return true;
}

bool UI_VObjCollection::RemoveChild(UI_VisualObject* child) {
  if (!child || Child(child->ViewId()) != child) return false;
  by_id_.Remove(Key(child->ViewId()));
  models_.Remove(Key(child->ViewId()));
  return true;
}

void UI_VObjCollection::EnterModel(UI_VisualObject* child) {
  if (!ModelKey(child->ViewId()) || Child(child->ViewId()) != child) return;
  CL_Object* m = child->Model();
  if (!models_.Add(Key(child->ViewId()), m)) models_[Key(child->ViewId())] = m;
}

CL_Object* UI_VObjCollection::Model() {
  for (UI_VisualObject* c : children_) EnterModel(c);
  return &models_;
}

void UI_VObjCollection::AddChildObject(UI_VisualObject* child) {
  UI_VisualObject::AddChildObject(child);
  AddChild(child);
}

void UI_VObjCollection::RemoveChildObject(UI_VisualObject* child) {
  RemoveChild(child);
  UI_VisualObject::RemoveChildObject(child);
}

std::intptr_t UI_VObjCollection::HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp,
                                                     std::intptr_t lp) {
  switch (msg) {
    case WM_CLOSE:
      return 0;  // the close request travels as Event_CloseDown
    case WM_PAINT:
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The window's own paint and scroll bars make their events as any window's do.
      return UI_VisualObject::HandleNativeMessage(msg, wp, lp);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      if (Uses3DLook()) return Ctl3dControlColor(msg, wp, lp);
      break;
    default:
      break;
  }
  return DefaultProc(msg, wp, lp);
}

// --- UI_CompositeVObject

UI_CompositeVObject::UI_CompositeVObject(UI_VisualObject* parent, const UI_ChildDescriptor* table,
                                         bool child_window, const UI_Rectangle& shape, long id,
                                         const char* title)
    : UI_VObjCollection(parent, shape, id, title),
      child_window_(child_window),
      decorated_(!child_window) {
  tab_stop_ = child_window;
  if (!child_window) {
    // A window of its own, with a caption, the system menu, the boxes and a sizing frame.
    style_ = (style_ & ~std::uint32_t(WS_CHILD)) | WS_OVERLAPPEDWINDOW;
    // A window of its own: its frame on, and no font taken from the object it belongs to.
    border_ = true;
    FollowFont(false);
    font_.reset();
  }
  for (long type :
       {Event_LButtonRelease, Event_KeyTyped, Event_ChildCreated, Event_Iconify, Event_Deiconify})
    AddEventBinding(
        type, UI_EventBinding1<UI_CompositeVObject>(this, &UI_CompositeVObject::FocusHandler));
  for (const UI_ChildDescriptor* d = table; d && d->kind != UI_KindEnd; ++d)
    if (!AddChild(*d)) break;  // the first entry that makes no child ends the table
}

const char* UI_CompositeVObject::ClassName() const {
  return "UI_CompositeVObject";
}

bool UI_CompositeVObject::SetResourceName(const char* name) {
  if (handle_) return false;  // the window is made already
  resource_name_ = name ? name : "";
  return true;
}

bool UI_CompositeVObject::MakeVisualElement() {
  // A resource's window is made by whoever loads the resource (a dialog does).
  if (UsesResource()) return true;
  if (handle_) return true;
  PrepareStyle();
  return UI_VObjCollection::MakeVisualElement();
}

bool UI_CompositeVObject::CreateNativeWindow() {
  if (!UI_VObjCollection::CreateNativeWindow()) return false;
  // The bar's items are made with the window that shows them.
  if (menu_bar_ && handle_) MakeInterfaceNow(menu_bar_);
  return !menu_bar_ || !handle_ || !menu_bar_->WindowHandle() || InstallMenuBar();
}

bool UI_CompositeVObject::DestroyVisualElement() {
  DeleteDrawingSurface();
  return UI_VObjCollection::DestroyVisualElement();
}

bool UI_CompositeVObject::SetMenuBar(UI_VisualObject* bar) {
  if (menu_bar_) {
    CL_Error::Warning("CompositeVObject::SetMenuBar: title '%s': but I already HAVE a menu bar!",
                      title_.AsPtr());
    return false;
  }
  if (!bar) return false;
  menu_bar_ = bar;
  return !handle_ || !bar->WindowHandle() || InstallMenuBar();
}

bool UI_CompositeVObject::InstallMenuBar() {
  HWND h = Hwnd(handle_);
  if (!SetMenu(h, static_cast<HMENU>(menu_bar_->WindowHandle()))) return false;
  // The bar takes its line off the client area.
  ShapeFromWindow();
  return DrawMenuBar(h) != 0;
}

namespace {
// The group box that the next check boxes or radio buttons of a resource join, and the
// group they joined; kept from one wrapped window to the next, as the resource's order
// runs on.
struct PendingGroup {
  long id = 0;
  HWND box = nullptr;
  UI_ButtonGroup* group = nullptr;
};
PendingGroup g_pending;
}  // namespace

void UI_CompositeVObject::WrapResourceControls() {
  if (!handle_) return;
  for (HWND h = GetWindow(Hwnd(handle_), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (UI_Controller::Instance().ObjectOf(h)) continue;
    char cls[32] = "";
    GetClassNameA(h, cls, sizeof cls);
    const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
    const long id = long(GetWindowLongPtrW(h, GWLP_ID));
    UI_VisualObject* made = nullptr;
    if (strcasecmp(cls, "button") == 0) {
      const DWORD type = style & BS_TYPEMASK;
      const bool check = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
      const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
      if (type == BS_GROUPBOX) {
        g_pending = {id, h, nullptr};
      } else if (check || radio) {
        if (!g_pending.group && g_pending.box) {
          if (radio)
            g_pending.group = new UI_ExOrButtonGroup(this, g_pending.id, g_pending.box);
          else
            g_pending.group = new UI_OrButtonGroup(this, g_pending.id, g_pending.box);
          g_pending.box = nullptr;
        }
        UI_VisualObject* parent =
            g_pending.group ? static_cast<UI_VisualObject*>(g_pending.group) : this;
        if (radio)
          made = new UI_ExOrToggleButton(parent, id, h);
        else
          made = new UI_ToggleButton(parent, id, h);
        if (parent != this) made = g_pending.group;
      } else {
        g_pending = {};
        made = new UI_PushButton(this, id, h);
      }
    } else if (strcasecmp(cls, "static") == 0) {
      made = new UI_Label(this, id, h);
    } else if (strcasecmp(cls, "edit") == 0) {
      made = new UI_StringEditor(this, id, h);
    } else if (strcasecmp(cls, "listbox") == 0) {
      if (style & LBS_MULTIPLESEL)
        made = new UI_MultiSelStringView(this, id, h);
      else
        made = new UI_SingleSelStringView(this, id, h);
    }
    if (made && focus_ < 0) SetFocusChild(made);
  }
}

bool UI_CompositeVObject::Use3DLook(bool on) {
  look3d_ = on;
  return true;
}

void UI_CompositeVObject::WindowPlace(std::uint32_t style, bool child, int& x, int& y, int& w,
                                      int& h) const {
  if (child_window_ && parent_) {
    UI_VObjCollection::WindowPlace(style, child, x, y, w, h);
    return;
  }
  x = y = w = h = CW_USEDEFAULT;
  if (shape_ == UI_Rectangle()) return;
  RECT r = Pixels(shape_);
  AdjustWindowRectEx(&r, style, menu_bar_ != nullptr, NativeExStyle());
  x = r.left;
  y = r.top;
  if (shape_.Width() != 0) w = r.right - r.left;
  if (shape_.Height() != 0) h = r.bottom - r.top;
}

namespace {
constexpr std::uint32_t kDecoration = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
}

void UI_CompositeVObject::WarnCreateFailed(const char* window_class) {
  // Read before anything else can set the thread's last error anew.
  CL_String why;
  if (const UI_Application* app = UI_Application::Instance()) {
    why = app->Win32ErrorText();
  } else {
    char text[48];
    std::snprintf(text, sizeof text, "Win32 error code %lu",
                  static_cast<unsigned long>(GetLastError()));
    why = text;
  }
  CL_Error::Warning("CompositeVObject CreateWindow failed:\nClass %s ID %d: %s", window_class,
                    int(id_), why.AsPtr());
}

bool UI_CompositeVObject::PrepareStyle() {
  if (!visible_) style_ &= ~std::uint32_t(WS_VISIBLE);
  // A child window decorated before its window exists has the decoration in its style.
  if (child_window_) return true;
  if (!decorated_) style_ = (style_ & ~kDecoration) | WS_POPUP | WS_BORDER;
  if (!border_) style_ = (style_ & ~std::uint32_t(WS_DLGFRAME | WS_THICKFRAME)) | WS_BORDER;
  return true;
}

bool UI_CompositeVObject::ChangeFrame(std::uint32_t add, std::uint32_t clear) {
  // The style kept for the window to be made, or the live window's.
  style_ = (style_ & ~clear) | add;
  if (!handle_) return true;
  HWND h = Hwnd(handle_);
  auto style = static_cast<std::uint32_t>(GetWindowLongW(h, GWL_STYLE));
  SetWindowLongW(h, GWL_STYLE, LONG((style & ~clear) | add));
  return SetWindowPos(h, nullptr, 0, 0, 0, 0,
                      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED) !=
         0;
}

bool UI_CompositeVObject::DecorateFrame() {
  decorated_ = true;
  return ChangeFrame(kDecoration, child_window_ ? 0 : WS_POPUP);
}

bool UI_CompositeVObject::UndecorateFrame() {
  decorated_ = false;
  return ChangeFrame(child_window_ ? 0 : WS_POPUP | WS_BORDER, kDecoration);
}

namespace {
// Tracking sizes are 16-bit: a wider value is held at the end of the range.
std::int16_t Track(long v) {
  return std::int16_t(v < 0 ? 0 : v > 32767 ? 32767 : v);
}
}  // namespace

bool UI_CompositeVObject::SetMinWidth(long w) {
  min_width_ = Track(w);
  return true;
}
bool UI_CompositeVObject::SetMinHeight(long h) {
  min_height_ = Track(h);
  return true;
}
bool UI_CompositeVObject::SetMaxWidth(long w) {
  max_width_ = Track(w);
  return true;
}
bool UI_CompositeVObject::SetMaxHeight(long h) {
  max_height_ = Track(h);
  return true;
}

UI_VisualObject* UI_CompositeVObject::AddChild(const UI_ChildDescriptor& d) {
  // Every id counts, those outside the model map's range too: two children of one id
  // would leave one of them unreachable by Child.
  for (UI_VisualObject* c : children_)
    if (c->ViewId() == d.id) {
      CL_Error::Warning("TWCL: Duplicate child id %ld for composite", long(d.id));
      return nullptr;
    }
  UI_Rectangle r(d.x, d.y, d.width, d.height);
  const char* text = d.text ? d.text : "";
  UI_VisualObject* c = nullptr;
  switch (d.kind) {
    case UI_KindExOrToggle:
      c = new UI_ExOrToggleButton(this, r, d.id, text);
      break;
    case UI_KindPushButton:
      c = new UI_PushButton(this, r, d.id, text);
      break;
    case UI_KindToggle:
      c = new UI_ToggleButton(this, r, d.id, text);
      break;
    case UI_KindSingleSelView:
      c = new UI_SingleSelStringView(this, r, d.id);
      break;
    case UI_KindMultiSelView:
      c = new UI_MultiSelStringView(this, r, d.id);
      break;
    case UI_KindLabel:
      c = new UI_Label(this, r, d.id, text);
      break;
    case UI_KindTextEditor:
      c = new UI_TextEditor(this, r, d.id, text);
      break;
    case UI_KindComposite:
      c = new UI_CompositeVObject(this, static_cast<const UI_ChildDescriptor*>(d.extra), true, r,
                                  d.id, text);
      break;
    case UI_KindStringEditor:
      c = new UI_StringEditor(this, r, d.id, text);
      break;
    case UI_KindOrGroup:
      c = new UI_OrButtonGroup(this, r, d.id, static_cast<const UI_ButtonTableRecord*>(d.extra));
      c->SetTitleQuietly(text);
      break;
    case UI_KindExOrGroup:
      c = new UI_ExOrButtonGroup(this, r, d.id, static_cast<const UI_ButtonTableRecord*>(d.extra));
      c->SetTitleQuietly(text);
      break;
    case UI_KindHScrollBar:
      c = new UI_HScrollBar(this, r, d.id);
      break;
    case UI_KindVScrollBar:
      c = new UI_VScrollBar(this, r, d.id);
      break;
    case UI_KindComboBox:
      c = new UI_ComboBox(this, r, d.id);
      break;
    case UI_KindBitmapButton:
      c = new UI_BitmapPushButton(this, r, d.id, static_cast<const UI_BitmapData*>(d.extra), text);
      break;
    default:
      return nullptr;  // kinds that make nothing
  }
  // Only the ids the model map takes get the descriptor's tab stop.
  if (d.kind != UI_KindComposite && d.kind != UI_KindOrGroup && d.kind != UI_KindExOrGroup &&
      ModelKey(d.id))
    c->SetTabStop(d.tab_stop);
  EnterModel(c);  // the model exists now that the child is whole
  return c;
}

UI_VisualObject* UI_CompositeVObject::FocusChild() const {
  return focus_ >= 0 && focus_ < long(children_.size()) ? children_[std::size_t(focus_)] : nullptr;
}

bool UI_CompositeVObject::SetFocusChild(UI_VisualObject* child) {
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i] == child) {
      if (!child->TabStop() || !child->IsEnabled()) return false;
      focus_ = long(i);
      return true;
    }
  return false;
}

bool UI_CompositeVObject::MoveFocus(int direction) {
  std::vector<UI_FocusCandidate> cands;
  for (UI_VisualObject* c : children_)
    cands.push_back({c->IsVisible(), c->IsEnabled(), c->TabStop()});
  UI_FocusMove m = UI_NextFocus(cands, focus_, direction, !child_window_);
  if (m.index >= 0) {
    focus_ = m.index;
    children_[std::size_t(m.index)]->TakeFocus();
  }
  return m.answer;
}

bool UI_CompositeVObject::HandleEvent(const UI_Event& e) {
  return UI_VisualObject::HandleEvent(e);
}

bool UI_CompositeVObject::HandleChildEvent(const UI_Event& e) {
  return false;
}

// Registered for the composite's own events and those of its descendants that climb to it
// (their destination is then the composite); true lets the event go on.
bool UI_CompositeVObject::FocusHandler(const UI_Event& e) {
  switch (e.Type()) {
    case Event_KeyTyped:
      if (e.key != '\t') return true;
      // A move that took place uses the TAB up; one that could not leaves it to the parent.
      if (e.Destination() == this) return !MoveFocus(e.shift ? -1 : 1);
      return false;
    case Event_LButtonRelease:
      if (e.Origin() && e.Origin() != this) {
        UI_VisualObject* o = e.Origin();
        while (o && o->Parent() != this) o = o->Parent();
        if (o) SetFocusChild(o);
      }
      return true;
    case Event_Iconify:
      iconified_ = true;
      return true;
    case Event_Deiconify:
      iconified_ = false;
      return true;
    case Event_ChildCreated:
      if (e.Origin() && e.Origin()->Parent() == this && focus_ < 0 && SetFocusChild(e.Origin()))
        e.Origin()->TakeFocus();
      return true;
    default:
      return true;
  }
}

std::intptr_t UI_CompositeVObject::HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp,
                                                       std::intptr_t lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (lp && RouteToControl(msg, wp, lp)) return 0;
      break;
    case WM_CLOSE:
      // The close box travels as an event; CloseDown removes the window when it may close.
      return UI_VisualObject::HandleNativeMessage(msg, wp, lp);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      if (Uses3DLook()) return Ctl3dControlColor(msg, wp, lp);
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = min_width_;
      info->ptMinTrackSize.y = min_height_;
      info->ptMaxTrackSize.x = max_width_;
      info->ptMaxTrackSize.y = max_height_;
      return 0;
    }
    default:
      break;
  }
  return UI_VObjCollection::HandleNativeMessage(msg, wp, lp);
}

// --- DialogEvent

const char* DialogEvent::ClassName() const {
  return "DialogEvent";
}
CL_Long DialogEvent::ClassId() const {
  return UI_ClassId_DialogEvent;
}

short DialogEvent::Compare(const CL_Object& other) const {
  if (std::strcmp(other.ClassName(), ClassName()) != 0) return CL_Object::Compare(other);
  const auto& o = static_cast<const DialogEvent&>(other);
  if (id_ != o.id_) return id_ < o.id_ ? -1 : 1;
  if (type_ != o.type_) return type_ < o.type_ ? -1 : 1;
  return 0;
}

CL_String DialogEvent::AsString() const {
  char text[96];
  std::snprintf(text, sizeof text, "(%ld, %s)", id_, UI_EventTypeName(type_));
  return CL_String(text);
}

// --- UI_Dialog

UI_Dialog::UI_Dialog(UI_VisualObject* parent, const UI_Rectangle& shape, const char* title,
                     const UI_ChildDescriptor* table, const CloseEvent* closing, long default_id,
                     const CL_AbstractBinding* veto)
    : UI_CompositeVObject(parent, table, false, shape, -1, title), default_id_(default_id) {
  style_ = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
  look3d_ = true;
  if (veto) veto_.reset(static_cast<CL_AbstractBinding*>(veto->Clone()));
  if (closing) {
    for (const CloseEvent* c = closing; c->id != -1 && c->type != 0; ++c)
      AddCloseEvent(c->id, c->type);
  } else {
    AddCloseEvent(IDOK, Event_Select);
    AddCloseEvent(IDCANCEL, Event_Select);
  }
}

UI_Dialog::~UI_Dialog() = default;

const char* UI_Dialog::ClassName() const {
  return "UI_Dialog";
}

std::uint32_t UI_Dialog::NativeStyle() const {
  return WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME | (visible_ ? WS_VISIBLE : 0);
}

bool UI_Dialog::IsClosing(long id, long type) const {
  DialogEvent key(id, type);
  for (const DialogEvent& d : closing_)
    if (d.Compare(key) == 0) return true;
  return false;
}

bool UI_Dialog::AddCloseEvent(long id, long type) {
  if (IsClosing(id, type)) return false;
  DialogEvent key(id, type);
  auto at = std::find_if(closing_.begin(), closing_.end(),
                         [&key](const DialogEvent& d) { return d.Compare(key) > 0; });
  closing_.insert(at, key);
  // The binding goes on the child: it hears of the event even when the child handles it
  // itself and nothing climbs to the dialog.
  if (UI_VisualObject* c = Child(id))
    c->AddEventBinding(type, UI_EventBinding1<UI_Dialog>(this, &UI_Dialog::ClosingTest));
  return true;
}

bool UI_Dialog::RemoveCloseEvent(long id, long type) {
  DialogEvent key(id, type);
  auto at = std::find_if(closing_.begin(), closing_.end(),
                         [&key](const DialogEvent& d) { return d.Compare(key) == 0; });
  if (at == closing_.end()) return false;
  closing_.erase(at);
  if (UI_VisualObject* c = Child(id))
    c->RemoveEventBinding(type, UI_EventBinding1<UI_Dialog>(this, &UI_Dialog::ClosingTest));
  return true;
}

bool UI_Dialog::CloseDown() {
  if (!running_) {
    UI_VisualObject::CloseDown();
  } else if (CanClose()) {
    closed_ = true;
    // A dialog without parent goes with its close box: once the run has ended, the loop
    // removes and deletes it.
    if (!parent_) {
      if (UI_Application* app = UI_Application::Instance())
        app->Destroy(this);
      else if (handle_)
        DestroyWindow(Hwnd(handle_));
    }
  }
  if (parent_) UI_Controller::Instance().SetFocusTo(parent_);
  return true;
}

bool UI_Dialog::ClosingTest(const UI_Event& e) {
  // Always lets the event go on: ending the run is the loop's business, not the event's.
  UI_VisualObject* o = e.Origin();
  if (!o || o == this || !IsClosing(o->ViewId(), e.Type())) return true;
  result_ = o->ViewId();
  result_type_ = e.Type();
  if (result_ == default_id_ && veto_ && !veto_->Execute(reinterpret_cast<CL_Word>(this)))
    result_ = -1;
  return true;
}

bool UI_Dialog::ModalFilter(const UI_Event& e) {
  switch (e.Type()) {
    case Event_None:
    case Event_MouseMove:
    case Event_ViewEnter:
    case Event_ViewLeave:
    case Event_Paint:
    case Event_Other:
      return true;
    default:
      break;
  }
  if (!e.Origin() || !e.Destination()) return true;
  // Enter takes the default button's id; the key itself goes on to the control.
  if (e.Type() == Event_KeyTyped && e.key == '\r' && default_id_ != -1 && FindChild(default_id_)) {
    result_ = default_id_;
    result_type_ = Event_Select;
  }
  return e.Destination() == this || e.Origin()->IsDescendantOf(this);
}

bool UI_Dialog::MakeVisualElement() {
  if (handle_) return true;
  if (UsesResource()) {
    // The resource makes the window and its controls; the controls become the children.
    UI_NativeHandle pw = parent_ ? parent_->ContainerWindow() : nullptr;
    HWND h = CreateDialogParamW(HINSTANCE(UI_Controller::Instance().InstanceHandle()),
                                Wide(resource_name_.AsPtr()).c_str(), Hwnd(pw), DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!h) {
      CL_Error::Warning("Dialog creation failed: id %ld class %s", id_, ClassName());
      return false;
    }
    SetHandle(h);
    SetTitleQuietly(WindowText(h).c_str());
    WrapResourceControls();
    return true;
  }
  UI_Controller& c = UI_Controller::Instance();
  long xu = c.XUnit(), yu = c.YUnit();
  std::uint32_t style = NativeStyle();
  RECT r = Pixels(shape_);
  AdjustWindowRectEx(&r, style, FALSE, 0);
  UI_DialogTemplateSpec spec;
  spec.style = style & ~WS_VISIBLE;
  spec.x = std::int16_t(r.left * 4 / xu);
  spec.y = std::int16_t(r.top * 8 / yu);
  spec.cx = std::int16_t(((r.right - r.left) * 4 + 4) / xu);
  spec.cy = std::int16_t(((r.bottom - r.top) * 8 + 8) / yu);
  // No title and no font in the template: the title is sent once the window is made, the
  // controls are given their fonts when they are made.
  template_ = UI_BuildDialogTemplate(spec);
  // The template lives in a global block (aligned as a template must be), never smaller
  // than the template itself.
  const std::size_t size = std::max<std::size_t>(title_.Size() + 20, template_.size());
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  void* locked = block ? GlobalLock(block) : nullptr;
  if (!locked) {
    if (block) GlobalFree(block);
    CL_Error::Warning("UI_Dialog::MakeVisualElement: GlobalLock failed");
    return false;
  }
  std::memcpy(locked, template_.data(), template_.size());
  UI_NativeHandle pw = parent_ ? parent_->ContainerWindow() : nullptr;
  HWND h =
      CreateDialogIndirectParamW(GetModuleHandleW(nullptr), static_cast<const DLGTEMPLATE*>(locked),
                                 Hwnd(pw), DialogProc, reinterpret_cast<LPARAM>(this));
  GlobalUnlock(block);
  GlobalFree(block);
  if (!h) {
    CL_Error::Warning("Dialog creation failed: id %ld class %s", id_, ClassName());
    return false;
  }
  SetHandle(h);
  int px = 0, py = 0;
  if (pw) {
    RECT pr;
    GetWindowRect(Hwnd(pw), &pr);
    px = pr.left;
    py = pr.top;
  }
  // One pixel more each way than the framed rectangle, as every window without parent.
  SetWindowPos(h, nullptr, r.left + px, r.top + py, r.right - r.left + 1, r.bottom - r.top + 1,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(title_.AsPtr()).c_str()));
  return true;
}

bool UI_Dialog::CreateNativeWindow() {
  // The shape from the window, and the controls' windows (a resource's are there already).
  if (!UI_CompositeVObject::CreateNativeWindow()) return false;
  if (!handle_) return true;
  HWND h = Hwnd(handle_);
  if (Uses3DLook()) Ctl3dStyleDialog(h);
  // The controls a resource made are children already; the others are made from their own
  // events after this and choose the focus as they come (Event_ChildCreated).
  for (UI_VisualObject* ch : children_)
    if (focus_ < 0 && ch->WindowHandle() && SetFocusChild(ch)) break;
  if (visible_) ShowWindow(h, SW_SHOW);
  if (UI_VisualObject* f = FocusChild()) f->TakeFocus();
  return true;
}

std::pair<long, long> UI_Dialog::ExecuteModal() {
  result_ = -1;
  result_type_ = 0;
  closed_ = false;
  running_ = true;
  UI_Controller& c = UI_Controller::Instance();
  if (!handle_ && !interface_made_) {
    // The dialog's interface is made now, as the loop would make it.
    UI_Event make(Event_MakeInterface, this, parent_);
    c.ProcessEvent(make);
  }
  if (!handle_) {
    running_ = false;
    return {-1, 0};
  }
  // What was pending before the run is handled as it would have been without it (under
  // the loop around it, if any); only what comes later meets the run's own rules.
  c.FlushEventQueue();
  CL_Binding0<UI_Dialog> done(this, &UI_Dialog::RunDone);
  UI_EventBinding1<UI_Dialog> filter(this, &UI_Dialog::ModalFilter);
  c.ProcessEventsUntil(&done, &filter);
  running_ = false;
  if (parent_) parent_->TakeFocus();
  return {result_, result_type_};
}

// --- message box and file dialog

int UI_MessageBox(const char* text, const char* caption, UI_VisualObject* owner, int buttons,
                  int icon) {
  UINT type = MB_TASKMODAL;
  switch (buttons) {
    case 0:
      type |= MB_OK;
      break;
    case 2:
      type |= MB_YESNO;
      break;
    case 3:
      type |= MB_YESNOCANCEL;
      break;
    default:
      type |= MB_OKCANCEL;
      break;
  }
  switch (icon) {
    case 0:
      type |= MB_ICONASTERISK;
      break;
    case 1:
      type |= MB_ICONEXCLAMATION;
      break;
    case 2:
      type |= MB_ICONHAND;
      break;
    case 3:
      type |= MB_ICONQUESTION;
      break;
    default:
      break;
  }
  int r = MessageBoxW(owner ? Hwnd(owner->WindowHandle()) : nullptr, Wide(text).c_str(),
                      Wide(caption).c_str(), type);
  if (r == IDYES) return 3;
  if (r == IDNO) return 4;
  return r;
}

CL_String UI_FileSelectDialog(UI_VisualObject* owner, const char* directory, const char* title,
                              const char* pattern) {
  if (!owner) return CL_String("");
  WideText filter;
  std::size_t plen = pattern ? std::strlen(pattern) : 0;
  if (plen >= 1 && plen <= 255) {
    filter.s = u" ";
    filter.s.push_back(u'\0');
    filter.s += Wide(pattern).s;
    filter.s.push_back(u'\0');
    filter.s.push_back(u'\0');
  }
  WideText dir = Wide(directory), ttl = Wide(title);
  wchar_t file[256] = {};
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Hwnd(owner->WindowHandle());
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 256;
  ofn.lpstrInitialDir = directory ? dir.c_str() : nullptr;
  ofn.lpstrTitle = title ? ttl.c_str() : nullptr;
  ofn.Flags = OFN_HIDEREADONLY;
  BOOL ok = filter.empty() ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!ok) {
    DWORD code = CommDlgExtendedError();
    if (code) {
      char msg[64];
      std::snprintf(msg, sizeof msg, "FileSelectDialog failed: Error code: %lu",
                    (unsigned long)code);
      UI_MessageBox(msg, "", owner, 0, 2);
    }
    file[0] = 0;
  }
  InvalidateRect(Hwnd(owner->WindowHandle()), nullptr, TRUE);
  return CL_String(Narrow(file, std::size_t(lstrlenW(file))).c_str());
}
