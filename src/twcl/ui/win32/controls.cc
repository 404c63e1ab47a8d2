/*
 * Binds Win32 controls to observable models: static labels, push, check and radio buttons, group
 * boxes holding toggle buttons, and list boxes with single or multiple selection. Each object
 * watches its model through a dependent binding, and ModelChanged pushes the model into the window
 * by way of Refresh. Native notifications travel the other way and write the window's state back
 * into the model inside Quietly. Objects can be built with their own native window or can adopt
 * one that already exists, such as a dialog's control. Button groups hold their buttons as
 * children and keep a selection model in step with the buttons' states.
 */
#include "twcl/ui/controls.h"

#include <vector>

#include "twcl/base/error.h"
#include "twcl/ui/win32/native.h"

using namespace twui;

// --- UI_SimpleVObject

UI_SimpleVObject::UI_SimpleVObject(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                   std::uint32_t style)
    : UI_VisualObject(parent, shape, id, style) {}

// Adopting constructor: the shape passed up is empty, and Adopt replaces the id, flags, style,
// shape and title with those read from the window.
UI_SimpleVObject::UI_SimpleVObject(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_VisualObject(parent, UI_Rectangle(), id, UI_StyleChild | UI_StyleVisible) {
  Adopt(window);
}

// The caller's model is watched but not owned, so the destructor must remove this object's binding
// from it.
UI_SimpleVObject::UI_SimpleVObject(UI_VisualObject* parent, CL_Object& model,
                                   const UI_Rectangle& shape, long id, std::uint32_t style)
    : UI_VisualObject(parent, shape, id, style), model_(&model), owns_model_(false) {
  if (!parent)
    CL_Error::Warning("SimpleVObject constructor: class '%s' id %d: NULL parent!", ClassName(),
                      int(id));
  // Binds ModelChanged to the model so that every change to it reaches this control.
  Watch(model);
}

UI_SimpleVObject::~UI_SimpleVObject() {
  // The caller's model outlives the control: it must not call a control that is gone.
  if (model_ && !owns_model_)
    model_->RemoveDependent(CL_Binding0<UI_SimpleVObject>(this, &UI_SimpleVObject::ModelChanged));
}

const char* UI_SimpleVObject::ClassName() const {
  return "UI_SimpleVObject";
}

// Adds a binding only; each call adds another, so subclasses call it once for each model they
// watch.
void UI_SimpleVObject::Watch(CL_Object& model) {
  model.AddDependent(CL_Binding0<UI_SimpleVObject>(this, &UI_SimpleVObject::ModelChanged));
}

// Returns true in every case. Notices that arrive while quiet_ is set, or while the object has no
// window showing, are dropped; Refresh runs inside Quietly so that model writes it makes do not
// come back here.
bool UI_SimpleVObject::ModelChanged() {
  if (!quiet_ && ShowsInWindow()) Quietly([this] { Refresh(); });
  return true;
}

bool UI_SimpleVObject::MakeVisualElement() {
  if (!UI_VisualObject::MakeVisualElement()) return false;
  // The 3D styling is applied only after the base has made the native element, because it needs
  // handle_.
  if (Uses3DLook()) Ctl3dStyleControl(Hwnd(handle_));
  return true;
}

bool UI_SimpleVObject::CreateNativeWindow() {
  if (!UI_VisualObject::CreateNativeWindow()) return false;
  // A new window is filled from the model quietly, so the writes made while filling it do not echo
  // back as model notices.
  if (handle_) Quietly([this] { ModelToNewWindow(); });
  return true;
}

namespace {
// What an object takes over from a window that another made (a dialog's control): its id,
// whether it shows and takes TAB, and its place in its parent.
struct WindowState {
  // The control id, read from GWLP_ID.
  long id;
  bool visible;
  bool tab_stop;
  // In the parent's client coordinates, not screen coordinates.
  UI_Rectangle shape;
};

// Reads the style bits and the rectangle of any window, for adopting objects of any class.
WindowState ReadWindowState(HWND h) {
  LONG style = GetWindowLongW(h, GWL_STYLE);
  RECT r;
  GetWindowRect(h, &r);
  // A RECT is two POINTs, so this moves both corners from screen coordinates into the parent's
  // client area. Example: a rectangle from (110,220) to (210,245) under a parent whose client
  // origin is at (100,200) becomes the shape (10,20,100,25).
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return {long(GetWindowLongPtrW(h, GWLP_ID)), (style & WS_VISIBLE) != 0, (style & WS_TABSTOP) != 0,
          UI_Rectangle(r.left, r.top, r.right - r.left, r.bottom - r.top)};
}
}  // namespace

bool UI_SimpleVObject::ReadNativeState() {
  // Without a window there is nothing to read, and the call still reports success.
  if (!handle_) return true;
  WindowState w = ReadWindowState(Hwnd(handle_));
  id_ = w.id;
  visible_ = w.visible;
  tab_stop_ = w.tab_stop;
  // The shape is set quietly, so taking over the window's place does not try to move the window.
  SetShapeQuietly(w.shape);
  return true;
}

void UI_SimpleVObject::Adopt(UI_NativeHandle window) {
  // A null handle leaves the object as the constructor built it, with no window.
  if (!window) return;
  // The window's own style is the object's.
  style_ = std::uint32_t(GetWindowLongW(Hwnd(window), GWL_STYLE));
  // The handle must be set before ReadNativeState, which returns at once while handle_ is empty.
  SetHandle(window);
  ReadNativeState();
  SetTitleQuietly(WindowText(Hwnd(window)).c_str());
}

// Returns 0 without a window, so callers may send at any time; for example, a toggle's Refresh
// before its window exists does nothing.
std::intptr_t UI_SimpleVObject::Send(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) const {
  return handle_ ? SendMessageW(Hwnd(handle_), msg, wp, lp) : 0;
}

// --- labels and buttons

namespace {
// The alignment that new labels copy when they are constructed; changing it later leaves existing
// labels as they are.
long g_label_alignment = UI_Label::AlignCentre;

bool IsAlignment(long a) {
  return a == UI_Label::AlignLeft || a == UI_Label::AlignRight || a == UI_Label::AlignCentre;
}

// Any value other than right or centre maps to SS_LEFT.
DWORD StaticStyleOf(long alignment) {
  switch (alignment) {
    case UI_Label::AlignRight:
      return SS_RIGHT;
    case UI_Label::AlignCentre:
      return SS_CENTER;
    default:
      return SS_LEFT;
  }
}
}  // namespace

// This label's model is its own title_, so changing the title is what updates the window.
UI_Label::UI_Label(UI_VisualObject* parent, const UI_Rectangle& shape, long id, const char* text)
    : UI_SimpleVObject(parent, shape, id, WS_CHILD | WS_VISIBLE),
      text_(&title_),  // its model is its own title
      alignment_(g_label_alignment) {
  SetTitleQuietly(text);
  // Watches the text as well as the title binding, so the label refreshes when the text changes.
  Watch(*text_);
}

// Shows a caller's string: the title starts as a copy of it, and Refresh copies it again on each
// change.
UI_Label::UI_Label(UI_VisualObject* parent, CL_String& model, const UI_Rectangle& shape, long id)
    : UI_SimpleVObject(parent, model, shape, id, WS_CHILD | WS_VISIBLE),
      text_(&model),
      alignment_(g_label_alignment) {
  SetTitleQuietly(model.AsPtr());
  Watch(*text_);
}

// The alignment comes from the adopted window's style rather than from the shared default.
UI_Label::UI_Label(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_SimpleVObject(parent, UI_Rectangle(), id), text_(&title_), alignment_(AlignLeft) {
  Adopt(window);
  if (window) {
    // The two low bits of a static control's style hold its alignment: SS_LEFT is 0, SS_CENTER is
    // 1 and SS_RIGHT is 2. Any other value, such as 3, falls to AlignLeft.
    DWORD type = DWORD(GetWindowLongW(Hwnd(window), GWL_STYLE)) & 3;
    alignment_ = type == SS_RIGHT ? AlignRight : type == SS_CENTER ? AlignCentre : AlignLeft;
  }
  Watch(*text_);
}

UI_Label::~UI_Label() {
  if (!OwnsModel())
    text_->RemoveDependent(CL_Binding0<UI_SimpleVObject>(this, &UI_Label::ModelChanged));
}
const char* UI_Label::ClassName() const {
  return "UI_Label";
}
// Adds the SS_ bits for the current alignment to the base style when the window is made.
std::uint32_t UI_Label::NativeStyle() const {
  return UI_VisualObject::NativeStyle() | StaticStyleOf(alignment_);
}

// Rejects anything that is not one of the three alignments and leaves the default unchanged.
bool UI_Label::SetDefaultAlignment(long a) {
  if (!IsAlignment(a)) return false;
  g_label_alignment = a;
  return true;
}
long UI_Label::DefaultAlignment() {
  return g_label_alignment;
}

// Without a window, only the field changes; NativeStyle applies it when the window is made.
bool UI_Label::SetAlignment(long a) {
  if (!IsAlignment(a)) return false;
  alignment_ = a;
  if (!handle_) return true;
  // The static control reads its alignment from the two low style bits when it paints.
  HWND h = Hwnd(handle_);
  LONG style = GetWindowLongW(h, GWL_STYLE);
  // Clears only the two alignment bits and keeps every other style bit.
  SetWindowLongW(h, GWL_STYLE, LONG((DWORD(style) & ~DWORD(3)) | StaticStyleOf(a)));
  // SWP_FRAMECHANGED makes the window take up the changed style; the invalidation that follows
  // repaints the text in its new place.
  SetWindowPos(h, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  InvalidateRect(h, nullptr, TRUE);
  return true;
}
void UI_Label::Refresh() {
  // A label whose model is its title shows the change through the title's own binding.
  if (text_ != &title_) SetTitle(text_->AsPtr());
}

// Sends text_, not title_, to the window; for a label built on a caller's string the two can
// differ until Refresh has copied one into the other.
bool UI_Label::TitleChanged() {
  if (!handle_) return true;
  HWND h = Hwnd(handle_);
  SendMessageW(h, WM_SETTEXT, 0, LPARAM(Wide(text_->AsPtr()).c_str()));
  // A static control leaves the longer text it had on its ground unless it is drawn anew; a
  // hidden label stays hidden.
  SetWindowPos(h, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                   (IsWindowVisible(h) ? SWP_SHOWWINDOW : 0));
  return true;
}

// Push buttons take TAB: the style carries WS_TABSTOP and tab_stop_ says so to the object tree.
UI_PushButton::UI_PushButton(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                             const char* text)
    : UI_SimpleVObject(parent, shape, id, WS_CHILD | WS_VISIBLE | WS_TABSTOP) {
  SetTitleQuietly(text);
  tab_stop_ = true;
}
UI_PushButton::UI_PushButton(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_SimpleVObject(parent, UI_Rectangle(), id) {
  Adopt(window);
}

const char* UI_PushButton::ClassName() const {
  return "UI_PushButton";
}
// Reacts to a change by putting the title text into the window; without a window it does nothing.
bool UI_PushButton::ModelChanged() {
  if (handle_) SendMessageW(Hwnd(handle_), WM_SETTEXT, 0, LPARAM(Wide(title_.AsPtr()).c_str()));
  return true;
}
std::uint32_t UI_PushButton::NativeStyle() const {
  return UI_VisualObject::NativeStyle() | BS_PUSHBUTTON;
}

// Delegates with the tab-stop style; the exclusive buttons below pass a style without WS_TABSTOP.
UI_ToggleButton::UI_ToggleButton(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                 const char* text)
    : UI_ToggleButton(parent, shape, id, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP) {}
UI_ToggleButton::UI_ToggleButton(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                 const char* text, std::uint32_t style)
    : UI_SimpleVObject(parent, shape, id, style) {
  SetTitleQuietly(text);
  // Set even when the style passed in lacks WS_TABSTOP.
  tab_stop_ = true;
  // state_ is the toggle's model: 0 is off, and a value above 0 is shown as checked by Refresh.
  Watch(state_);
}
UI_ExOrToggleButton::UI_ExOrToggleButton(UI_VisualObject* parent, const UI_Rectangle& shape,
                                         long id, const char* text)
    : UI_ToggleButton(parent, shape, id, text, WS_CHILD | WS_VISIBLE) {}
UI_ToggleButton::UI_ToggleButton(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_SimpleVObject(parent, UI_Rectangle(), id) {
  Adopt(window);
  if (handle_) {
    // Takes the adopted window's check state into the model before the binding exists, so no
    // notice is raised.
    state_ = Send(BM_GETCHECK) == BST_CHECKED ? 1 : 0;
    // Adopted windows are not made by CreateNativeWindow, so their key routing is installed here.
    PassKeys();
  }
  Watch(state_);
}

const char* UI_ToggleButton::ClassName() const {
  return "UI_ToggleButton";
}
std::uint32_t UI_ToggleButton::NativeStyle() const {
  return UI_VisualObject::NativeStyle() | BS_AUTOCHECKBOX;
}
void UI_ToggleButton::Refresh() {
  // Any value above 0 checks the box; 0 and negative values clear it.
  Send(BM_SETCHECK, state_.Value() > 0 ? BST_CHECKED : BST_UNCHECKED);
}

// Reads the window's check state into state_ quietly before handing the model out, so callers see
// what the user last clicked.
CL_Object* UI_ToggleButton::Model() {
  if (handle_) {
    long now = long(Send(BM_GETCHECK));
    if (now != state_.Value()) Quietly([&] { state_ = now; });
  }
  return &state_;
}

// Returns false for any code other than BN_CLICKED, so that the caller can handle those codes.
bool UI_ToggleButton::HandleNotification(unsigned code) {
  if (code != BN_CLICKED) return false;
  // Only BST_CHECKED counts as on, so the model holds only 0 or 1 here.
  long now = Send(BM_GETCHECK) == BST_CHECKED ? 1 : 0;
  if (now != state_.Value()) Quietly([&] { state_ = now; });
  // Tells the parent group after the model has been updated, because ButtonChanged reads this
  // button's state.
  if (auto* g = dynamic_cast<UI_ButtonGroup*>(parent_)) g->ButtonChanged(this);
  return true;
}

namespace {
// The name of the window property that holds the button's previous window procedure.
const wchar_t kOldProcProperty[] = L"TWCL_PROP1";

// The ground behind a button's box and text: the dialogs' face in the three-dimensional look,
// the windows' colour without it.
void FillFace(HWND h, HDC dc, bool look3d) {
  RECT r;
  GetClientRect(h, &r);
  // Uses a fresh brush on each call and deletes it after filling; when the brush cannot be made,
  // nothing is painted.
  if (HBRUSH b = CreateSolidBrush(GetSysColor(look3d ? COLOR_BTNFACE : COLOR_WINDOW))) {
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
}

// A toggle's window: the button's own procedure first, then its key presses go to the
// object tree as events.
LRESULT CALLBACK ToggleProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // With no saved procedure there is nothing to chain to, so the default window procedure answers.
  auto old = reinterpret_cast<WNDPROC>(GetPropW(h, kOldProcProperty));
  if (!old) return DefWindowProcW(h, msg, wp, lp);
  // WM_NCDESTROY is the last message a window receives: the original procedure and the property
  // are put back before it is passed on.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    RemovePropW(h, kOldProcProperty);
    return CallWindowProcW(old, h, msg, wp, lp);
  }
  UI_VisualObject* o = UI_Controller::Instance().ObjectOf(h);
  // The face is painted before the button's own procedure runs, which then draws over it.
  if (msg == WM_ERASEBKGND && o) FillFace(h, reinterpret_cast<HDC>(wp), o->Uses3DLook());
  // The button's own result is what is returned, whatever the dispatch below does.
  LRESULT r = CallWindowProcW(old, h, msg, wp, lp);
  // Its keys are translated like any window's and go through the loop's filter.
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && o) {
    // The event is empty; TranslateAndDispatch fills it from the native message.
    UI_Event e(Event_None, nullptr);
    (void)TranslateAndDispatch(h, msg, wp, lp, e);
  }
  return r;
}
}  // namespace

bool UI_ToggleButton::CreateNativeWindow() {
  if (!UI_SimpleVObject::CreateNativeWindow()) return false;
  // Key routing is installed only once the window exists.
  if (handle_) PassKeys();
  return true;
}

void UI_ToggleButton::PassKeys() {
  // Hands ToggleProc to the controller, which subclasses the window.
  UI_Controller::Instance().Subclass(handle_, reinterpret_cast<void*>(&ToggleProc));
}

const char* UI_ExOrToggleButton::ClassName() const {
  return "UI_ExOrToggleButton";
}
std::uint32_t UI_ExOrToggleButton::NativeStyle() const {
  // With BS_AUTORADIOBUTTON, the window unchecks the other radio buttons of its native group
  // itself.
  return UI_VisualObject::NativeStyle() | BS_AUTORADIOBUTTON;
}

// --- button groups

UI_ButtonGroup::UI_ButtonGroup(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                               const char* text, const UI_ButtonDescriptor* buttons, bool exclusive)
    : UI_VObjCollection(parent, shape, id, text) {
  // The group box is a child window that buttons are placed on, not a window that contains them.
  style_ = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX;
  if (!parent) CL_Error::Warning("ButtonGroup constructor: id %d: NULL parent!", int(id));
  // Set after the style, so the group is a TAB stop even though WS_TABSTOP is not in style_.
  tab_stop_ = true;
  // Button places are given inside the group box.
  for (const UI_ButtonDescriptor* b = buttons; b && b->text; ++b) {
    // Descriptor places are offsets from the group's own corner. Example: a group at (10,20) with
    // a button at offset (8,16) puts the button at (18,36) in the parent. The loop stops at the
    // first descriptor whose text is null, and a null table makes no buttons.
    UI_Rectangle r(shape.Left() + b->x, shape.Top() + b->y, b->width, b->height);
    if (exclusive)
      new UI_ExOrToggleButton(this, r, b->id, b->text);
    else
      new UI_ToggleButton(this, r, b->id, b->text);
  }
  // Arrow keys reach the group as Event_Other events and are handled by ArrowKey.
  AddEventBinding(Event_Other, UI_EventBinding1<UI_ButtonGroup>(this, &UI_ButtonGroup::ArrowKey));
}

// Adopts an existing group box. The buttons inside it are not adopted here; they are made or
// adopted separately.
UI_ButtonGroup::UI_ButtonGroup(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_VObjCollection(parent, UI_Rectangle(), id, "") {
  tab_stop_ = true;
  if (window) {
    // The group answers for the box from now on, with the box's id, flags, place and text.
    SetHandle(window);
    HWND h = Hwnd(window);
    WindowState w = ReadWindowState(h);
    id_ = w.id;
    visible_ = w.visible;
    tab_stop_ = w.tab_stop;
    shape_ = w.shape;
    // The title is assigned directly rather than quietly; no binding exists yet.
    title_ = WindowText(h).c_str();
  }
  AddEventBinding(Event_Other, UI_EventBinding1<UI_ButtonGroup>(this, &UI_ButtonGroup::ArrowKey));
}

// Each record in the table must have the expected type. Records up to the End marker or up to the
// first record of another type become buttons; a record of the wrong type raises a warning and
// stops the loop, and the records before it stay. A null table adds nothing.
void UI_ButtonGroup::AddButtons(const UI_ButtonTableRecord* table, std::int32_t type,
                                const char* class_name) {
  for (long i = 0; table && table[i].type != UI_ButtonTableRecord::End; ++i) {
    const UI_ButtonTableRecord& b = table[i];
    if (b.type != type) {
      CL_Error::Warning("%s constructor: invalid type %d at index %d", class_name, int(b.type),
                        int(i));
      break;
    }
    UI_Rectangle r(shape_.Left() + b.x, shape_.Top() + b.y, b.width, b.height);
    // A record with no title gets an empty one.
    const char* title = b.title ? b.title : "";
    if (type == UI_ButtonTableRecord::ExOrToggle)
      new UI_ExOrToggleButton(this, r, b.id, title);
    else
      new UI_ToggleButton(this, r, b.id, title);
  }
}

const char* UI_ButtonGroup::ClassName() const {
  return "UI_ButtonGroup";
}

// The style is built from visible_ alone; the base style is not used.
std::uint32_t UI_ButtonGroup::NativeStyle() const {
  // The buttons are the box's siblings: the box leaves their places to them.
  return WS_CLIPSIBLINGS | BS_GROUPBOX | (visible_ ? WS_VISIBLE : 0);
}

// The buttons are shown before the box, so that they are in place when the box is drawn around
// them.
bool UI_ButtonGroup::Show() {
  EachChild(&UI_VisualObject::Show);
  return UI_VObjCollection::Show();
}

bool UI_ButtonGroup::Hide() {
  EachChild(&UI_VisualObject::Hide);
  return UI_VObjCollection::Hide();
}

void UI_ButtonGroup::Watch(CL_Object& model) {
  model.AddDependent(CL_Binding0<UI_ButtonGroup>(this, &UI_ButtonGroup::ModelChanged));
}

// Unlike the single controls, the group refreshes whether or not it has a window.
bool UI_ButtonGroup::ModelChanged() {
  // The buttons' models follow with or without windows; their windows show them when made.
  if (!quiet_) Quietly([this] { Refresh(); });
  return true;
}

// Its children's windows are made in the parent's window, as siblings of the box.
UI_NativeHandle UI_ButtonGroup::ContainerWindow() const {
  return parent_ ? parent_->ContainerWindow() : nullptr;
}

bool UI_ButtonGroup::TakeFocus() {
  // A hidden group's buttons would take the keys out of sight, as any hidden object.
  if (children_.empty() || !IsVisible()) return false;
  // Focus goes to the first button in child order.
  return UI_Controller::Instance().SetFocusTo(children_.front());
}

namespace {
const wchar_t kGroupProcProperty[] = L"TWCLBtnGrp1";

// A group box's window: its background in the face colour of its look, the colours of the
// three-dimensional look asked of that look; the rest is the box's own procedure's.
LRESULT CALLBACK GroupBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The saved procedure and the object are looked up on every message.
  auto old = reinterpret_cast<WNDPROC>(GetPropW(h, kGroupProcProperty));
  UI_VisualObject* o = UI_Controller::Instance().ObjectOf(h);
  if (!old) return DefWindowProcW(h, msg, wp, lp);
  // WM_NCDESTROY is handled as in ToggleProc: the original procedure is put back before the
  // message is passed on.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    RemovePropW(h, kGroupProcProperty);
    return CallWindowProcW(old, h, msg, wp, lp);
  }
  // A box with no object in the tree is passed to the default procedure, not to its saved
  // procedure.
  if (!o) return DefWindowProcW(h, msg, wp, lp);
  bool look = o->Uses3DLook();
  LRESULT r = 0;
  // In the 3D look, colour requests are answered by Ctl3dControlColor, and the box's own procedure
  // does not see them.
  if (look && (msg == WM_CTLCOLOREDIT || IsControlColorMessage(msg))) {
    r = Ctl3dControlColor(msg, wp, lp);
  } else {
    if (msg == WM_ERASEBKGND) {
      RECT rc;
      GetClientRect(h, &rc);
      // Face colour in the 3D look, window colour without it; a brush that cannot be made leaves
      // the ground unpainted.
      HBRUSH b = CreateSolidBrush(GetSysColor(look ? COLOR_BTNFACE : COLOR_WINDOW));
      if (b) {
        FillRect(reinterpret_cast<HDC>(wp), &rc, b);
        DeleteObject(b);
      }
    }
    r = CallWindowProcW(old, h, msg, wp, lp);
  }
  // Every message of the box then reaches the object tree as an event (the filter asked),
  // but the user's keys and pointer, whose events the loop makes itself.
  if (!IsLoopInput(msg)) {
    UI_Event e(Event_None, nullptr);
    // Every message other than loop input also goes to the tree; the box's own answer r is what is
    // returned.
    TranslateAndDispatch(h, msg, wp, lp, e);
  }
  return r;
}
}  // namespace

bool UI_ButtonGroup::MakeVisualElement() {
  if (!UI_VObjCollection::MakeVisualElement()) return false;
  // 3D styling needs the window, so it follows the base creation.
  if (Uses3DLook()) Ctl3dStyleControl(Hwnd(handle_));
  return true;
}

bool UI_ButtonGroup::CreateNativeWindow() {
  // The buttons' windows are made with the box's (without it, without theirs).
  if (!UI_VObjCollection::CreateNativeWindow()) return false;
  // Without a box window there is nothing to subclass or group.
  if (!handle_) return true;
  HWND box = Hwnd(handle_);
  // The property test stops a second call from saving GroupBoxProc as the "old" procedure, which
  // would make the box call itself without end.
  if (!GetPropW(box, kGroupProcProperty)) {
    SetPropW(box, kGroupProcProperty,
             reinterpret_cast<HANDLE>(GetWindowLongPtrW(box, GWLP_WNDPROC)));
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc));
  }
  // The first button starts a native group.
  if (!children_.empty() && children_.front()->WindowHandle()) {
    // WS_GROUP on the first button starts the native group that arrow keys and automatic radio
    // clearing run through.
    HWND h = Hwnd(children_.front()->WindowHandle());
    SetWindowLongW(h, GWL_STYLE, GetWindowLongW(h, GWL_STYLE) | WS_GROUP);
  }
  // The model is pushed into the new buttons quietly.
  Quietly([this] { Refresh(); });
  return true;
}

// Moves focus among the buttons with the arrow keys, wrapping at both ends. Example: with 3
// buttons, VK_UP at index 0 gives -1, which becomes 2; VK_DOWN at index 2 gives (2+1)%3 = 0. Every
// event returns true, including events that are not arrow keys.
bool UI_ButtonGroup::ArrowKey(const UI_Event& e) {
  const UI_NativeMessage* m = e.Native();
  if (!m || m->message != WM_KEYDOWN || (m->wparam != VK_UP && m->wparam != VK_DOWN)) return true;
  long n = long(children_.size()), i = 0;
  while (i < n && children_[std::size_t(i)] != e.Origin()) ++i;
  // An event whose origin is not one of the buttons leaves the focus where it is.
  if (n == 0 || i == n) return true;
  long next = m->wparam == VK_UP ? i - 1 : (i + 1) % n;
  if (next < 0) next = n - 1;
  UI_VisualObject* to = children_[std::size_t(next)];
  // Focus is set only when the target does not already have it.
  if (!to->HasFocus()) UI_Controller::Instance().SetFocusTo(to);
  return true;
}

void UI_ButtonGroup::Announce(long param) {
  // One Select per change of the selection, however many paths report the change.
  if (!SelectionMoved()) return;
  // The event is made on the heap and handed to PostEvent with the group as its origin.
  auto* e = new UI_Event(Event_Select, this);
  e->param = param;
  UI_Controller::Instance().PostEvent(e);
}

UI_ExOrButtonGroup::UI_ExOrButtonGroup(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                       const char* text, const UI_ButtonDescriptor* buttons)
    : UI_ButtonGroup(parent, shape, id, text, buttons, true) {
  // 0 stands for no button chosen.
  selection_ = 0;  // no button chosen
  // Watched after the buttons have been made, so later writes to the selection reach Refresh.
  Watch(selection_);
}

UI_ExOrButtonGroup::UI_ExOrButtonGroup(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                       const UI_ButtonTableRecord* table)
    : UI_ButtonGroup(parent, shape, id, "", nullptr, true) {
  AddButtons(table, UI_ButtonTableRecord::ExOrToggle, "UI_ExOrButtonGroup");
  selection_ = 0;  // no button chosen
  Watch(selection_);
}

UI_ExOrButtonGroup::UI_ExOrButtonGroup(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_ButtonGroup(parent, id, window) {
  selection_ = 0;  // no button chosen
  Watch(selection_);
}

// The exclusive group announces every change it is asked to report.
bool UI_ExOrButtonGroup::SelectionMoved() {
  return true;
}

// Takes the first button whose model is nonzero as the choice and writes it quietly. When no
// button is on, selection_ keeps its old value.
CL_Integer& UI_ExOrButtonGroup::Selection() {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    auto* on = dynamic_cast<CL_Integer*>(children_[i]->Model());
    if (on && on->Value() != 0) {
      if (selection_.Value() != children_[i]->ViewId())
        Quietly([&] { selection_ = children_[i]->ViewId(); });
      break;
    }
  }
  return selection_;
}

void UI_ExOrButtonGroup::Refresh() {
  // Every button off, then the one of the model's id on (none when no button has it).
  long sel = selection_.Value();
  // Example: a selection of 3 with buttons 1, 2 and 3 gives the states 0, 0 and 1. States are
  // written only where they differ, and each write reaches that button's Refresh.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    long on = Button(i)->ViewId() == sel ? 1 : 0;
    if (Button(i)->State().Value() != on) Button(i)->State() = on;  // the button shows it
  }
}

// The write below is not quiet, so it reaches ModelChanged and then Refresh. Any id is accepted;
// an id that no button has leaves every button off.
bool UI_ExOrButtonGroup::Select(long id) {
  if (id == selection_.Value()) return true;
  selection_ = id;  // the group follows through Refresh
  return true;
}

void UI_ExOrButtonGroup::ButtonChanged(UI_ToggleButton* b) {
  // Unchecks are ignored; only the button that was turned on moves the selection.
  if (!b->State().Value()) return;
  if (b->ViewId() != selection_.Value()) Quietly([&] { selection_ = b->ViewId(); });
  // Radio buttons of one native group clear each other in the window; the models follow.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    long on = Button(i) == b ? 1 : 0;
    // The models follow the cleared windows, so that every state except b's becomes 0.
    if (Button(i)->State().Value() != on) Button(i)->State() = on;
  }
}

// Consumes only Select events from children; it re-reads the selection and posts a Select of its
// own, with the chosen id as its param.
bool UI_ExOrButtonGroup::HandleChildEvent(const UI_Event& e) {
  if (e.Type() != Event_Select) return false;
  Selection();
  auto* own = new UI_Event(Event_Select, this, this);
  own->param = selection_.Value();
  UI_Controller::Instance().PostEvent(own);
  return true;
}

UI_OrButtonGroup::UI_OrButtonGroup(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                   const char* text, const UI_ButtonDescriptor* buttons)
    : UI_ButtonGroup(parent, shape, id, text, buttons, false) {
  // The set starts as constructed and empty; only the binding is added here.
  Watch(selection_);
}

UI_OrButtonGroup::UI_OrButtonGroup(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                   const UI_ButtonTableRecord* table)
    : UI_ButtonGroup(parent, shape, id, "", nullptr, false) {
  AddButtons(table, UI_ButtonTableRecord::Toggle, "UI_OrButtonGroup");
  Watch(selection_);
}

UI_OrButtonGroup::UI_OrButtonGroup(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_ButtonGroup(parent, id, window) {
  Watch(selection_);
}

// A change is announced only when the set differs from the set last announced; announced_ then
// records the new set.
bool UI_OrButtonGroup::SelectionMoved() {
  if (selection_.IsEqual(announced_)) return false;
  announced_ = selection_;
  return true;
}

// Because announced_ is set here, changes that start in the model are never posted later by
// Announce.
void UI_OrButtonGroup::Refresh() {
  // The buttons show the set; whoever changed the set knows of it, so nothing is posted.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    long on = selection_.Includes(Button(i)->ViewId()) ? 1 : 0;
    if (Button(i)->State().Value() != on) Button(i)->State() = on;
  }
  announced_ = selection_;
}

// Builds the set from the ids of the buttons whose models are nonzero, and stores it quietly only
// when it differs.
CL_IntegerSet& UI_OrButtonGroup::Selection() {
  CL_IntegerSet on;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    auto* state = dynamic_cast<CL_Integer*>(children_[i]->Model());
    if (state && state->Value() != 0) on.Add(children_[i]->ViewId());
  }
  if (!on.IsEqual(selection_)) Quietly([&] { selection_ = on; });
  return selection_;
}

// The button passed in is not needed: all buttons are read again.
void UI_OrButtonGroup::ButtonChanged(UI_ToggleButton*) {
  ReadButtons();
}

// Compares each button with the set and reads the buttons back only on the first mismatch.
// Example: a set of {1,5} with buttons 1 and 2, where button 1 is on, finds no mismatch, so 5
// stays. Returns true in every case.
bool UI_OrButtonGroup::Select() {
  // Ids no button has stay in a set assigned to the model until a button is changed.
  bool differ = false;
  for (std::size_t i = 0; i < children_.size() && !differ; ++i)
    differ = (Button(i)->State().Value() != 0) != selection_.Includes(Button(i)->ViewId());
  if (differ) ReadButtons();
  return true;
}

void UI_OrButtonGroup::ReadButtons() {
  CL_IntegerSet on;
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (Button(i)->State().Value()) on.Add(Button(i)->ViewId());
  if (!on.IsEqual(selection_)) Quietly([&] { selection_ = on; });
  // Announces the number of chosen ids, for example 2 for {1,3}; nothing is posted when the set is
  // the one last announced.
  Announce(long(selection_.Size()));
}

// --- string views and combo boxes

UI_StringView::UI_StringView(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                             bool multiple)
    : UI_StringView(parent, shape, multiple, id, -1) {}

// A style of -1 makes NativeStyle use the default list-box style.
UI_StringView::UI_StringView(UI_VisualObject* parent, const UI_Rectangle& shape, bool multiple,
                             long id, long style)
    : UI_SimpleVObject(parent, shape, id), multiple_(multiple), style_(style), items_(own_items_) {
  tab_stop_ = true;
  // -1 stands for no line selected.
  selection_ = -1;
  Watch(items_);
  WatchSelection(selection_);
}

UI_StringView::UI_StringView(UI_VisualObject* parent, CL_StringSequence& model,
                             const UI_Rectangle& shape, bool multiple, long id, long style)
    : UI_SimpleVObject(parent, model, shape, id, WS_CHILD | WS_VISIBLE),
      multiple_(multiple),
      style_(style),
      items_(model) {
  tab_stop_ = true;
  selection_ = -1;
  Watch(items_);
  WatchSelection(selection_);
}

UI_StringView::UI_StringView(UI_VisualObject* parent, long id, UI_NativeHandle window,
                             bool multiple)
    : UI_StringView(parent, UI_Rectangle(), multiple, id, -1) {
  // Adopt runs after delegation, so it replaces the flags the delegated constructor set.
  Adopt(window);
}

UI_StringView::~UI_StringView() {
  // A sequence the caller keeps must not go on calling a view that is gone.
  if (!OwnsModel())
    items_.RemoveDependent(CL_Binding0<UI_SimpleVObject>(this, &UI_StringView::ModelChanged));
}

// Copies every line of the window into items_ quietly, then reads the window's selection. The
// virtual SelectionFromWindow resolves to the most-derived override only when this is called from
// that class's constructor body. A negative length is taken as 0, and the buffer has one more
// place for the terminating null.
void UI_StringView::ItemsFromWindow(std::uint32_t count_msg, std::uint32_t length_msg,
                                    std::uint32_t text_msg) {
  if (!handle_) return;
  Quietly([&] {
    long n = long(Send(count_msg));
    for (long i = 0; i < n; ++i) {
      long len = long(Send(length_msg, WPARAM(i)));
      WideText buf = WideBuffer(std::size_t(len < 0 ? 0 : len) + 1);
      Send(text_msg, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()));
      items_.Add(CL_String(Narrow(buf.c_str(), std::size_t(len < 0 ? 0 : len)).c_str()));
    }
  });
  SelectionFromWindow();
}

const char* UI_StringView::ClassName() const {
  return "UI_StringView";
}

UI_SingleSelStringView::UI_SingleSelStringView(UI_VisualObject* parent, const UI_Rectangle& shape,
                                               long id)
    : UI_StringView(parent, shape, id, false) {
  // AttachView here is paired with DetachView in the destructor.
  items_.AttachView(this);
}

UI_SingleSelStringView::UI_SingleSelStringView(UI_VisualObject* parent, CL_StringSequence& model,
                                               const UI_Rectangle& shape, long id)
    : UI_StringView(parent, model, shape, false, id, -1) {
  items_.AttachView(this);
}

UI_SingleSelStringView::UI_SingleSelStringView(UI_VisualObject* parent, long id,
                                               UI_NativeHandle window)
    : UI_StringView(parent, id, window, false) {
  // Lines are read only after the base has adopted the window, because Send needs handle_.
  ItemsFromWindow(LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
  items_.AttachView(this);
}
UI_SingleSelStringView::~UI_SingleSelStringView() {
  items_.DetachView(this);
}

UI_MultiSelStringView::UI_MultiSelStringView(UI_VisualObject* parent, const UI_Rectangle& shape,
                                             long id)
    : UI_StringView(parent, shape, id, true) {
  items_.AttachView(this);
  // chosen_ holds the multiple selection; selection_ stays watched by the base as well.
  WatchSelection(chosen_);
}

UI_MultiSelStringView::UI_MultiSelStringView(UI_VisualObject* parent, CL_StringSequence& model,
                                             const UI_Rectangle& shape, long id)
    : UI_StringView(parent, model, shape, true, id, -1) {
  items_.AttachView(this);
  WatchSelection(chosen_);
}

UI_MultiSelStringView::UI_MultiSelStringView(UI_VisualObject* parent, long id,
                                             UI_NativeHandle window)
    : UI_StringView(parent, id, window, true) {
  // The selection is watched before the lines are read; ItemsFromWindow writes it quietly, so no
  // notice follows.
  WatchSelection(chosen_);
  ItemsFromWindow(LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
  items_.AttachView(this);
}
UI_MultiSelStringView::~UI_MultiSelStringView() {
  items_.DetachView(this);
}

bool UI_MultiSelStringView::SelectionToWindow() {
  // Indices the list does not have cannot be chosen: the set keeps the others.
  CL_IntegerSet keep;
  // Drops indices outside the list, for example {0,4,9} with 5 items becomes {0,4}, and writes the
  // result quietly.
  for (CL_Long k = 0; k < chosen_.Size(); ++k) {
    CL_Long i = chosen_.ItemWithRank(k);
    if (i >= 0 && i < items_.Size()) keep.Add(i);
  }
  if (!keep.IsEqual(chosen_)) Quietly([&] { chosen_ = keep; });
  if (!handle_) return true;
  // Redraw is held off while every line is cleared with index -1 and the chosen ones are selected,
  // and a single repaint follows.
  Send(WM_SETREDRAW, FALSE);
  Send(LB_SETSEL, FALSE, -1);
  for (CL_Long k = 0; k < chosen_.Size(); ++k)
    Send(LB_SETSEL, TRUE, LPARAM(chosen_.ItemWithRank(k)));
  Send(WM_SETREDRAW, TRUE);
  InvalidateRect(Hwnd(handle_), nullptr, TRUE);
  return true;
}

bool UI_MultiSelStringView::SelectionFromWindow() {
  CL_IntegerSet now;
  // LB_GETSELCOUNT returns -1 for a list without multiple selection, which gives an empty set.
  long n = long(Send(LB_GETSELCOUNT));
  if (n > 0) {
    std::vector<INT> picked(std::size_t(n), 0);
    long got = long(Send(LB_GETSELITEMS, WPARAM(n), reinterpret_cast<LPARAM>(picked.data())));
    // Uses no more indices than the list reported or the buffer holds.
    for (long k = 0; k < got && k < n; ++k) now.Add(picked[std::size_t(k)]);
  }
  if (!now.IsEqual(chosen_)) Quietly([&] { chosen_ = now; });
  return true;
}

long UI_StringView::TopIndex() const {
  // -1 means there is no window.
  return handle_ ? long(Send(LB_GETTOPINDEX)) : -1;
}

long UI_StringView::VisibleCount() const {
  long h = handle_ ? long(Send(LB_GETITEMHEIGHT)) : 0;
  // Example: a height of 100 with lines of 16 gives 6 lines. Without a window, or with an item
  // height below 1, it gives 0.
  return h < 1 ? 0 : long(Shape().Height()) / h;
}

void UI_StringView::ScrollTo(long i) {
  // Negative indices are ignored.
  if (handle_ && i >= 0) Send(LB_SETTOPINDEX, WPARAM(i));
}

// The index must be within both the model and the window. The line is deleted and inserted again
// at the same place, with redraw off, and false means nothing was done.
bool UI_StringView::ReplaceLine(CL_Long i, std::uint32_t count_msg, std::uint32_t delete_msg,
                                std::uint32_t insert_msg) {
  if (!handle_ || i < 0 || i >= items_.Size() || i >= Send(count_msg)) return false;
  Send(WM_SETREDRAW, FALSE);
  Send(delete_msg, WPARAM(i));
  Send(insert_msg, WPARAM(i), reinterpret_cast<LPARAM>(Wide(items_[i].AsPtr()).c_str()));
  Send(WM_SETREDRAW, TRUE);
  return true;
}

bool UI_StringView::ItemChanged(CL_Long i) {
  // Returns true even when no line was replaced.
  if (!ReplaceLine(i, LB_GETCOUNT, LB_DELETESTRING, LB_INSERTSTRING)) return true;
  InvalidateRect(Hwnd(handle_), nullptr, TRUE);
  // The selection is applied again quietly, because deleting the line drops its selection in the
  // window.
  Quietly([this] { SelectionToWindow(); });
  return true;
}

std::uint32_t UI_StringView::NativeStyle() const {
  std::uint32_t multiple = multiple_ ? LBS_MULTIPLESEL : 0;
  // An explicit style replaces the default entirely, but the multiple-selection flag is always
  // added.
  if (style_ != -1) return std::uint32_t(style_) | multiple;
  // The list keeps the height it is given rather than a whole number of lines.
  return UI_VisualObject::NativeStyle() | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP |
         LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | multiple;
}

bool UI_StringView::FillWindow() {
  // An empty model returns before sending anything to the window.
  if (items_.Size() == 0) return true;
  Send(WM_SETREDRAW, FALSE);
  // Lines are appended in model order, so window index i matches items_[i].
  Send(LB_RESETCONTENT);
  for (CL_Long i = 0; i < items_.Size(); ++i)
    Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(items_[i].AsPtr()).c_str()));
  Send(WM_SETREDRAW, TRUE);
  if (handle_) InvalidateRect(Hwnd(handle_), nullptr, TRUE);
  return true;
}

void UI_StringView::Refresh() {
  if (!handle_) return;
  // Resetting clears the window's selection, so the selection read back afterwards is none: -1, or
  // an empty set for a multiple list.
  Send(LB_RESETCONTENT);
  FillWindow();
  SelectionFromWindow();
}

void UI_StringView::ModelToNewWindow() {
  FillWindow();
  // The model's selection is applied after the lines, because selecting needs the lines to be
  // there.
  SelectionToWindow();
}

void UI_StringView::WatchSelection(CL_Object& selection) {
  selection.AddDependent(CL_Binding0<UI_StringView>(this, &UI_StringView::SelectionNotice));
}

bool UI_StringView::SelectionNotice() {
  // Skipped while quiet_ is set, or while no window is showing; the write back runs quietly.
  if (!quiet_ && ShowsInWindow()) Quietly([this] { SelectionToWindow(); });
  return true;
}

// Example: with 3 lines, a selection of 5 becomes -1, and so does -7; a selection of -1 clears the
// window's selection.
bool UI_StringView::SelectionToWindow() {
  // A selection past the items is none.
  if (selection_.Value() < -1 || selection_.Value() >= items_.Size())
    Quietly([this] { selection_ = -1; });
  Send(LB_SETCURSEL, WPARAM(selection_.Value()));
  return true;
}

bool UI_StringView::SelectionFromWindow() {
  // LB_GETCURSEL gives a negative value when no line is selected, and that value is stored as -1.
  long sel = long(Send(LB_GETCURSEL));
  if (sel < 0) sel = -1;
  if (sel != selection_.Value()) Quietly([&] { selection_ = sel; });
  return true;
}

bool UI_StringView::HandleNotification(unsigned code) {
  // Only a change of selection is handled; other codes return false.
  if (code != LBN_SELCHANGE) return false;
  SelectionFromWindow();
  return true;
}
