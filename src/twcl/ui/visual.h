// Visual objects, events and the controller that binds them to native windows. This header
// is plain C++ (no Win32 header): native handles and message words travel as pointer-sized
// integers, so code built without Wine's flags (the tests) can use the library.
#ifndef TW_TWCL_UI_VISUAL_H_
#define TW_TWCL_UI_VISUAL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "twcl/base/binding.h"
#include "twcl/base/client_set.h"
#include "twcl/base/map.h"
#include "twcl/base/object.h"
#include "twcl/base/set.h"
#include "twcl/base/string.h"
#include "twcl/base/tree.h"
#include "twcl/ui/class_ids.h"
#include "twcl/ui/color.h"
#include "twcl/ui/cursor.h"
#include "twcl/ui/event_map.h"
#include "twcl/ui/font.h"
#include "twcl/ui/geometry.h"

using UI_NativeHandle = void*;
class UI_VisualObject;
class UI_DrawingSurface;
class UI_DisplaySurface;

// One native message: window, number, two parameters, time and pointer position.
struct UI_NativeMessage {
  UI_NativeHandle window = nullptr;
  std::uint32_t message = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  std::uint32_t time = 0;
  long x = 0, y = 0;
};

// One input or internal notice on its way to a visual object. A null destination is the
// origin; events of type 32 and above are the library's own (soft).
class UI_Event : public CL_Object {
 public:
  UI_Event(long type, UI_VisualObject* origin, UI_VisualObject* destination = nullptr,
           const UI_NativeMessage* native = nullptr);
  UI_Event(const UI_Event& e);
  UI_Event& operator=(const UI_Event& e);
  using CL_Object::operator=;
  ~UI_Event() override;

  long Type() const { return type_; }
  bool IsSoft() const { return UI_IsSoftEvent(type_); }
  UI_VisualObject* Origin() const { return origin_; }
  UI_VisualObject* Destination() const { return destination_; }
  void SetDestination(UI_VisualObject* d) { destination_ = d; }
  const UI_NativeMessage* Native() const { return native_.get(); }
  const UI_Rectangle& Shape() const { return shape; }
  UI_Point Position() const { return shape.Origin(); }
  // The typed character widened with its sign: bytes from 128 up come out negative.
  short Key() const { return short(static_cast<signed char>(key)); }
  long Param() const { return param; }
  bool Shift() const { return shift; }
  bool Alt() const { return alt; }
  bool Control() const { return control; }

  // "<type name> from id <origin> (<origin's class>) to id <destination>", a missing object
  // as id -1000 and class "??"; a reconfigure adds its shape, a mouse move its position and
  // a scroll its amount.
  CL_String AsString() const override;

  UI_Rectangle shape;
  char key = 0;
  long param = 0;
  bool shift = false, alt = false, control = false;

 private:
  long type_;
  UI_VisualObject* origin_;
  UI_VisualObject* destination_;
  std::unique_ptr<UI_NativeMessage> native_;

  // TranslateNativeEvent fills an empty event from a native message.
  friend class UI_Controller;
};

// The release of the left button from an origin, kept as a value (a dialog that wants to
// replay a click holds one).
class UI_EventRecord : public UI_Event {
 public:
  using UI_Event::operator=;
  explicit UI_EventRecord(UI_VisualObject* origin = nullptr)
      : UI_Event(Event_LButtonRelease, origin) {}
  UI_EventRecord(const UI_EventRecord& e) = default;
  UI_EventRecord& operator=(const UI_EventRecord& e) = default;
  ~UI_EventRecord() override = default;
};

// A binding that takes an event: Execute treats its value as the event's address.
class UI_AbstractEventBinding : public CL_AbstractBinding {
 public:
  using CL_Object::operator=;
  // The callback's answer; false when the binding is not Valid. An event set runs its
  // bindings in order until one answers false, and that false marks the event handled.
  virtual bool Dispatch(const UI_Event& e) const = 0;
  bool Execute(CL_Word value) const override {
    return value != 0 && Dispatch(*reinterpret_cast<const UI_Event*>(value));
  }

 protected:
  UI_AbstractEventBinding() = default;
  UI_AbstractEventBinding(const UI_AbstractEventBinding&) = default;
};

// A member function of T that takes an event.
template <class T>
class UI_EventBinding1 : public UI_AbstractEventBinding {
 public:
  using CL_Object::operator=;
  using Member = bool (T::*)(const UI_Event&);
  UI_EventBinding1(T* object, Member member) : object_(object), member_(member) {}
  UI_EventBinding1(const UI_EventBinding1& o) = default;
  UI_EventBinding1& operator=(const UI_EventBinding1& o) {
    object_ = o.object_;
    member_ = o.member_;
    return *this;
  }
  const char* ClassName() const override { return "UI_EventBinding1"; }
  CL_Long ClassId() const override { return UI_ClassId_EventBinding1; }
  CL_Object* Clone() const override { return new UI_EventBinding1(*this); }
  bool Valid() const override { return object_ && member_; }
  bool Dispatch(const UI_Event& e) const override {
    return Valid() ? (object_->*member_)(e) : false;
  }
  CL_String AsString() const override { return _Describe("UI_EventBinding1"); }

 protected:
  const void* _Target() const override { return object_; }
  std::span<const unsigned char> _MemberBytes() const override { return _BytesOf(member_); }

 private:
  T* object_;
  Member member_;
};

// Native window styles the portable half names: WS_VISIBLE, WS_CHILD, WS_TABSTOP,
// WS_CLIPCHILDREN.
inline constexpr std::uint32_t UI_StyleVisible = 0x10000000;
inline constexpr std::uint32_t UI_StyleChild = 0x40000000;
inline constexpr std::uint32_t UI_StyleTabStop = 0x00010000;
inline constexpr std::uint32_t UI_StyleClipChildren = 0x02000000;

// A window with its place in the tree of visual objects. Subclasses name the native class
// and style; the controller routes native messages and events to the object.
class UI_VisualObject : public CL_Object {
 public:
  using CL_Object::operator=;
  // The style is the native window style the window is made with; the window shows when
  // it holds WS_VISIBLE (UI_StyleVisible).
  UI_VisualObject(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                  std::uint32_t style = UI_StyleVisible);
  // Takes over a window someone else made (a control of a dialog resource): its text, id,
  // style, visibility and place in the parent's window are the object's.
  UI_VisualObject(UI_VisualObject* parent, long id, UI_NativeHandle window);
  // Abstract: every visual object is of a class that says what window it is.
  ~UI_VisualObject() override = 0;
  UI_VisualObject(const UI_VisualObject&) = delete;

  const char* ClassName() const override;  // "UI_VisualObject"

  long ViewId() const { return id_; }
  // The style given at construction (WS_VISIBLE as the object is to show).
  std::uint32_t Style() const { return style_; }
  UI_VisualObject* Parent() const { return parent_; }
  virtual UI_NativeHandle WindowHandle() const { return handle_; }
  const std::vector<UI_VisualObject*>& Children() const { return children_; }
  // The child (at any depth) with that id; null and a warning when there is none.
  UI_VisualObject* Child(long id) const;
  UI_VisualObject* FindChild(long id) const;  // the same without the warning
  bool IsDescendantOf(const UI_VisualObject* o) const;

  // The title and the shape are followed: a change of either, through SetTitle and SetShape
  // or through the references these answer, reaches the window through TitleChanged or
  // ShapeChanged. The quiet forms change only the object (the window already shows the
  // value, or is to keep its own).
  virtual CL_String& Title() { return title_; }
  const CL_String& Title() const { return title_; }
  bool SetTitle(const char* text);
  bool SetTitleQuietly(const char* text);
  // The shape the object keeps: set through SetShape, and taken from the window when it is
  // made (its client area; a window without parent takes one pixel more each way) and when
  // the window is moved or sized.
  virtual UI_Rectangle& Shape() { return shape_; }
  const UI_Rectangle& Shape() const { return shape_; }
  // Moves and sizes a live window through its object: the window is made to take the shape
  // as its client area (its frame added round it) and one pixel more each way, three and
  // one up and left in the three-dimensional look.
  bool SetShape(const UI_Rectangle& r);
  bool SetShapeQuietly(const UI_Rectangle& r);
  virtual bool TitleChanged();
  virtual bool ShapeChanged();
  // The model's changes reach a control through its model binding; this assignment keeps
  // that binding off, so the control is not told of a change it made itself. False
  // without a model.
  bool AssignModelQuietly(const CL_Object& value);
  virtual bool ModelChanged() { return true; }
  // Repaints the rectangle, or the whole window, erasing it first; false without a window.
  virtual bool Invalidate(const UI_Rectangle& r);
  virtual bool Invalidate();
  // Moves what the rectangle shows by (dx, dy) after bringing the window up to date.
  virtual bool Scroll(const UI_Rectangle& r, long dx, long dy);
  // A thin border round the window: on a live window at once, else when it is made.
  virtual bool SetBorder(bool on);
  bool HasBorder() const { return border_; }
  // Whether the windows of this object's children come from a dialog resource: as the
  // parent answers; false without one.
  virtual bool UsesResource() const { return parent_ && parent_->UsesResource(); }
  // The native window class of the object's window. An object that does not name one
  // warns and gets the library's window class.
  virtual const char* WindowClass() const;
  // Called once the object's window is made (after the window of a top-level object or of
  // a child of a live window, which the loop makes); nothing by default.
  virtual bool MakeInterface() { return true; }
  // Called as the object is taken out of the loop, before its window goes; nothing by
  // default.
  virtual bool BeforeDestroy() { return true; }
  // Before the window exists these only set the flags the window is then made with.
  virtual bool Enable();
  virtual bool Disable();
  bool IsEnabled() const;
  virtual bool Show();
  virtual bool Hide();
  bool IsVisible() const;  // the window's own visible flag
  // True at construction.
  virtual bool TabStop() const { return tab_stop_; }
  virtual void SetTabStop(bool on) { tab_stop_ = on; }
  // Gives the window the keyboard focus; a hidden object does not take it.
  virtual bool TakeFocus();
  bool HasFocus() const;
  // As the parent answers; false without one.
  virtual bool IsIconified() const { return parent_ && parent_->IsIconified(); }
  // Whether the window is drawn in the three-dimensional look: as its parent is.
  virtual bool Uses3DLook() const { return parent_ && parent_->Uses3DLook(); }
  // The window that the windows of this object's children hang on.
  virtual UI_NativeHandle ContainerWindow() const;
  // A window of the class "TWCLMDIFrame" is a multiple-document frame: the library gives it
  // the client window that holds its documents, the windows of its descendants of the class
  // "TWCLMDIChild". Null for every other window.
  UI_NativeHandle MDIClient() const { return mdi_client_; }

  // The font of the window's text. An object shares its parent's font from construction
  // (a window without a font shows the dialogs' font); the first call makes the object a
  // font of its own, a copy of the one it shared (the system's font when it had none), and
  // the window shows it. The font is shared, so it lasts as long as anyone holds it.
  virtual UI_Font* Font();
  // The font the window shows, without making one: null when there is none.
  UI_Font* CurrentFont() const { return font_.get(); }
  bool HasOwnFont() const { return own_font_; }
  // The object's own font (Font) takes the descriptor; false, and no change, when no such
  // font can be made.
  bool SetFont(const UI_FontDesc& d);
  // The object's font changed: FontChangedFrom (this).
  virtual bool FontChangedFrom(const UI_VisualObject* source);
  virtual bool FontChanged();

  // The object whose value this window shows; null when it has none.
  virtual CL_Object* Model() { return nullptr; }

  // The colours the object is drawn in; a window of the library's own class is filled with
  // the background when it paints without the three-dimensional look.
  const UI_Color& Foreground() const { return foreground_; }
  const UI_Color& Background() const { return background_; }
  bool SetForeground(const UI_Color& c);
  bool SetBackground(const UI_Color& c);
  // The pointer's shape while it is over the window; type 0 leaves the window class's.
  UI_Cursor& Cursor() { return cursor_; }
  // The surface that draws on this object's window, made on first use; each call gives it
  // the object's present font. The object keeps it until DeleteDrawingSurface or its end.
  virtual UI_DrawingSurface* DrawingSurface();
  virtual UI_DrawingSurface* CurrentSurface() const;  // null while none is made
  virtual bool DeleteDrawingSurface();

  // Makes the object's native window, and only that; false with a warning on failure. The
  // controller makes an object's whole interface when it processes the Event_MakeInterface
  // that the object's constructor posts: MakeVisualElement (unless a dialog resource makes
  // the window), the window's registration, CreateNativeWindow, then MakeInterface; the
  // last two run whether or not the window could be made. A child made under a parent
  // whose window is still to be made has its interface made with its parent's.
  virtual bool MakeVisualElement();
  // Brings a new window in line with its object: the parent hears of the child
  // (Event_ChildCreated, from the queue), a disabled or hidden object's window is disabled
  // or hidden, the shape is taken from the window, and the interfaces of the children
  // still without one are made (without windows when this object has none). Controls
  // override it to fill their windows from their models.
  virtual bool CreateNativeWindow();
  // Destroys the window (its children's go with it); true when there was one.
  virtual bool DestroyVisualElement();
  // Event handling. Dispatch offers the event to this object (ProcessEvent) and, while no
  // one handled it, to each ancestor nearest first (ProcessChildEvent, the event's
  // destination then being that ancestor). ProcessEvent runs HandleEvent and then the
  // bindings registered for the type; a binding answers true to let the event go on and
  // false to mark it handled, and the first false ends the walk.
  bool AddEventBinding(long type, const CL_AbstractBinding& binding);
  bool RemoveEventBinding(long type, const CL_AbstractBinding& binding);
  bool Dispatch(UI_Event& e);
  bool ProcessEvent(UI_Event& e);
  // HandleChildEvent, then this object's bindings for the type: handled when either says so.
  bool ProcessChildEvent(const UI_Event& e);
  // What a descendant left unhandled; not handled here.
  virtual bool HandleChildEvent(const UI_Event& e) { return false; }
  // Turns the event into a call of the operation for its type (below); a close request is
  // never handled here, so it also reaches the ancestors.
  virtual bool HandleEvent(const UI_Event& e);

  // One operation per kind of event, each answering whether it handled it (by default not).
  // Buttons are 1 left, 2 middle, 3 right.
  virtual bool ButtonDown(const UI_Point& p, int button, bool shift, bool control) { return false; }
  virtual bool ButtonUp(const UI_Point& p, int button) { return false; }
  virtual bool DoubleClick(const UI_Point& p, int button) { return false; }
  virtual bool ViewEnter(const UI_Point& p) { return false; }
  virtual bool ViewLeave(const UI_Point& p) { return false; }
  virtual bool MouseMove(const UI_Point& p) { return false; }
  virtual bool GetFocus() { return false; }
  virtual bool LoseFocus() { return false; }
  virtual bool KeyTyped(char key) { return false; }
  virtual bool Reconfigure(const UI_Rectangle& shape) { return false; }
  // Fills the rectangle of a window of the library's class with the background; answers
  // false, so that what is drawn over it still gets its turn.
  virtual bool Paint(const UI_Rectangle& area);
  virtual bool Select() { return false; }
  virtual bool Iconify() { return false; }
  virtual bool Deiconify() { return false; }
  // The object is asked to close: when CanClose agrees, the application removes it. Not
  // while a handler further out than the innermost one runs for an object in its window:
  // that handler would lose its object under it.
  virtual bool CloseDown();
  virtual bool CanClose() { return true; }

  // The window procedure's part for windows of the library's own classes; controls get
  // their parent's notifications through HandleNotification.
  virtual std::intptr_t HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
  virtual bool HandleNotification(unsigned code) { return false; }
  virtual bool HandleScroll(unsigned code, long position) { return false; }

 protected:
  // Makes another object's interface now, as its Event_MakeInterface would (a composite's
  // menu bar is made with the composite's own).
  static void MakeInterfaceNow(UI_VisualObject* o);
  virtual std::uint32_t NativeStyle() const;
  virtual std::uint32_t NativeExStyle() const { return 0; }
  // Makes the window of the object's class in the parent window (a child window when
  // child is true) and registers it; false with the class's warning when it cannot.
  bool CreateNative(UI_NativeHandle parent_window, bool child);
  // The rectangle a new window is made in: the shape itself.
  virtual void WindowPlace(std::uint32_t style, bool child, int& x, int& y, int& w, int& h) const;
  // The shape taken from the new window's client area (step after making it).
  void ShapeFromWindow();
  // CreateNative could not make the window of that class: a warning (composites word it
  // their own way).
  virtual void WarnCreateFailed(const char* window_class);
  // The window's default procedure for a message (the class's, a frame's or a document's).
  virtual std::intptr_t DefaultProc(std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp);
  void SetHandle(UI_NativeHandle h);
  // Stops and starts following the font the object holds.
  void FollowFont(bool on);
  virtual void AddChildObject(UI_VisualObject* child);
  virtual void RemoveChildObject(UI_VisualObject* child);
  // The bindings for the event's type, asked in order: false once one answers false.
  bool PermitsEvent(const UI_Event& e);

  UI_VisualObject* parent_;
  UI_Rectangle shape_;
  long id_;
  std::uint32_t style_;
  CL_String title_;
  bool tab_stop_ = true;
  bool interface_made_ = false;  // CreateNativeWindow has run, with or without window
  bool make_deferred_ = false;   // its Event_MakeInterface came before its parent's interface
  bool border_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  UI_NativeHandle handle_ = nullptr;
  void* default_proc_ = nullptr;  // the class's procedure of a subclassed control
  UI_NativeHandle mdi_client_ = nullptr;
  std::vector<UI_VisualObject*> children_;
  // Per event type, made on first use.
  std::map<long, std::unique_ptr<CL_ClientSet>> bindings_;
  std::shared_ptr<UI_Font> font_;
  bool own_font_ = false;  // font_ was made for this object (Font), not taken from another
  UI_Color foreground_{0};
  UI_Color background_;  // black, as a colour made without a value
  UI_Cursor cursor_;
  std::unique_ptr<UI_DisplaySurface> surface_;

  friend class UI_Controller;
};

// The library's four window classes: windows with children, simple objects, and the frame
// and children of a multiple-document window.
inline constexpr const char* UI_WindowClass = "TWCLWindow";
inline constexpr const char* UI_SimpleVObjClass = "TWCLSimpleVObj";
inline constexpr const char* UI_MDIFrameClass = "TWCLMDIFrame";
inline constexpr const char* UI_MDIChildClass = "TWCLMDIChild";

namespace twui {
struct ControllerAccess;
}

inline constexpr CL_Long UI_ClassId_MenuEntry = 266;

// A menu item's key in the controller's menu map: the item's id and the native handle of
// the menu or window it belongs to; ordered by handle, then id.
class MenuEntry : public CL_Object {
 public:
  using CL_Object::operator=;
  MenuEntry(long id, UI_NativeHandle handle) : id_(id), handle_(handle) {}
  MenuEntry(const MenuEntry& o) : CL_Object(), id_(o.id_), handle_(o.handle_) {}
  MenuEntry& operator=(const MenuEntry& o) {
    id_ = o.id_;
    handle_ = o.handle_;
    return *this;
  }
  const char* ClassName() const override { return "MenuEntry"; }
  CL_Long ClassId() const override { return UI_ClassId_MenuEntry; }
  CL_Object* Clone() const override { return new MenuEntry(*this); }
  short Compare(const CL_Object& other) const override;
  long Id() const { return id_; }
  UI_NativeHandle Handle() const { return handle_; }

 private:
  long id_;
  UI_NativeHandle handle_;
};

// The one controller of the program: window classes, the map from native handles to
// objects, the tree of handles that mirrors the visual hierarchy, the menu map, the queue
// of soft events and the message loop. One thread: the one that made the application.
class UI_Controller : public CL_Object {
 public:
  using CL_Object::operator=;
  // The program's controller, made on first use; the application deletes it at its end.
  static UI_Controller& Instance();
  const char* ClassName() const override { return "UI_Controller"; }
  // Removes the root window (with every object under it), drops the pending events, takes
  // the library's window classes back and forgets the menu items.
  ~UI_Controller() override;
  UI_Controller(const UI_Controller&) = delete;
  friend class UI_VisualObject;
  friend struct twui::ControllerAccess;

  // Registers the library's four window classes for the program's instance, once per
  // program and not at all when a previous instance is given; a class that cannot be
  // registered is warned about and the rest go on. True.
  bool RegisterClasses(UI_NativeHandle instance, UI_NativeHandle previous, const char* command_line,
                       int show);
  // The program's instance as given to RegisterClasses (the module's own until then).
  UI_NativeHandle InstanceHandle() const;

  // The object registered under a native window or menu handle; null when there is none.
  UI_VisualObject* ObjectOf(UI_NativeHandle h) const;
  // Enters the object's window handle in the tree and the map. While there is no root, or
  // for the root itself, the object becomes the root and its handle heads the tree (failing
  // that is fatal); any other window goes under its parent's window, or the root's when it
  // has no parent, and is not entered at all when that window is not in the tree. Nothing
  // for an object without a window.
  void Register(UI_VisualObject* o);

  void Unregister(UI_NativeHandle h);
  // The tree of registered handles; each node's content is the handle's object.
  const CL_Tree& HandleTree() const { return tree_; }
  // The program's top (root) window, whose window the loop makes and whose end ends Run: a
  // second, different one is a fatal error ("Attempt to create two top windows."). An
  // empty title becomes "TWCLWindow". Without a root no event is dispatched, and an object
  // without a parent made while one lives is the fatal "Fatal: Attempt to create two root
  // windows.".
  void MakeTopWindow(UI_VisualObject* o);
  UI_VisualObject* Root() const { return root_; }
  // The main window is a multiple-document frame: the loop offers each message to the
  // frame's keyboard commands for its documents (Ctrl+F4, Ctrl+F6) before translating it.
  bool MDI() const { return root_ && root_->mdi_client_; }
  // Takes the object's whole subtree of windows out of the loop (BeforeDestroy of each,
  // deepest last) and deletes every object in it, the root window too: a window that is
  // quit, or a dialog without parent closed by its close box, is the library's to delete.
  // False for a null or unregistered object.
  bool Remove(UI_VisualObject* o);
  // One soft event: Event_MakeInterface makes its origin's window, Event_Quit removes its
  // destination's subtree, the rest go to DispatchToTarget. True when the main window
  // was quit.
  bool ProcessEvent(UI_Event& e);
  // The window is gone: the object keeps no handle.
  void Forget(UI_NativeHandle h);

  // Fills an empty event from one native message: type, origin and destination (the
  // object of the window, control, scroll bar or menu item the message is about), shape,
  // key, param and the keyboard state. True when an object was found.
  bool TranslateNativeEvent(const UI_NativeMessage& m, UI_Event& e);
  // Hands the event to its destination (ProcessEvent) and, while no one handled it, to
  // each ancestor nearest first (ProcessChildEvent, the event's destination then being
  // that ancestor). Every event counts as handled, and reaches no one, in wait mode or
  // without a top window. Event_GetFocus makes the destination the focused object,
  // Event_LoseFocus clears it.
  bool DispatchToTarget(UI_Event& e);
  // DispatchToTarget, after telling the objects the pointer left and came to of a move.
  bool DispatchEvent(UI_Event& e);
  // One message of the loop: shows the cursor of the object under the pointer, hands the
  // message to its window and the event made from it to the object tree (the filter
  // asked first), then the soft events pending. False when the termination test ends the
  // loop.
  bool DispatchNativeEvent(const UI_NativeMessage& m, UI_Event& e);

  // Queues a soft event made with new, which the queue owns from then on (a null is
  // ignored). Soft events are processed in the order posted.
  void PostEvent(UI_Event* e);
  // The object is going away: its pending soft events go with it, deleted.
  void DropEventsOf(const UI_VisualObject* gone);
  // The same, and the controller forgets it as its main window or the pointer's object.
  void ObjectDeleted(const UI_VisualObject* gone);
  // The first pending soft event, taken off the queue and handed to the caller, who deletes
  // it; null when there is none.
  UI_Event* TakeEvent();
  // Pending soft events of that type whose origin's parent is the given object, menu items
  // (window class "menu") left out.
  long CountPending(long type, const UI_VisualObject* parent) const;
  // Processes the soft events pending, each under the filter; stops early when the
  // termination test answers true after one.
  void DrainEventQueue();
  // Handles the soft events and, while a root window exists, the messages pending now as
  // they are (keys are not made into characters), then returns; stops early where the
  // termination test ends the running loop.
  void FlushEventQueue();
  // The loop: waits for each message and hands it to DispatchNativeEvent. True when it ends
  // because the root window is gone or the program is told to quit (WM_QUIT), false when
  // the termination test ends it.
  bool ProcessEvents();
  // Runs the loop until the termination binding answers true after an event (false), or as
  // ProcessEvents ends (true). The filter binding, when given, is executed with the
  // address of each event before it is handled: false drops the event. Both are asked
  // with the event's address (0 where there is none) and stay the caller's. The loop's
  // earlier termination and filter bindings are back afterwards.
  bool ProcessEventsUntil(const CL_AbstractBinding* termination,
                          const CL_AbstractBinding* filter = nullptr);
  // Makes the top window's window (MakeTopWindow) from the queue and runs the loop until
  // it is gone; without one, a warning and false at once.
  bool Run();
  // The objects whose handlers are running (ProcessEvent or ProcessChildEvent), innermost
  // last; an object deleted meanwhile is left as null.
  const std::vector<UI_VisualObject*>& HandlerStack() const { return handlers_; }
  // The object the pointer last moved over: an Event_ViewLeave tells the one it left, an
  // Event_ViewEnter the one it came to.
  UI_VisualObject* PointerObject() const { return pointer_object_; }
  void Quit(int code);
  bool QuitPosted() const { return quit_; }

  // Menu items: an object is entered under its id and its parent's native handle; the
  // translation of menu messages finds it there. False for an object without a parent or
  // one already entered (Add), or not entered (Remove).
  bool AddMenuItem(UI_VisualObject* o);
  bool RemoveMenuItem(UI_VisualObject* o);
  UI_VisualObject* MenuItemOf(const MenuEntry& entry) const;
  // Installs a subclass procedure on a window, keeping the window's previous procedure in
  // its property "TWCL_PROP1" for the new one to call; false without a window, or when
  // the window already has one kept.
  bool Subclass(UI_NativeHandle window, void* procedure);
  // Shows the cursor's native form; false when it has none.
  bool SetCursorOf(UI_Cursor& cursor);

  bool SetFocusTo(UI_VisualObject* o);
  UI_VisualObject* FocusedObject() const;
  void Beep();
  void WaitCursor(bool on);
  // Wait mode: the wait cursor shows and every event is dropped (counted as handled, no
  // handler runs); what is pending when it begins is dropped too.
  void BeginWait();
  void EndWait();
  bool Waiting() const { return waiting_; }
  // The pointer's input goes to the object's window until released.
  bool GrabPointer(UI_VisualObject* o);
  void ReleasePointer();
  // The last pointer position seen by the loop, in screen coordinates.
  UI_Point PointerPosition() const { return pointer_; }

  // Dialog base units of the system font, measured once.
  long XUnit();
  long YUnit();

 private:
  UI_Controller();
  friend class UI_Application;
  // Register under a handle the object is to have: a window procedure meets the window
  // before its maker knows its handle.
  void RegisterHandle(UI_NativeHandle h, UI_VisualObject* o);
  bool HandleOne(bool wait);
  void PointerMovedTo(UI_VisualObject* o);
  bool DispatchSoft();
  bool Filtered(const UI_Event& e) const;
  // Whether the termination binding ends the running loop after the event (null: none).
  bool Terminates(const UI_Event* e) const;
  // Run's termination test: the root window is gone.
  bool RootGone();
  // An Event_MakeInterface from the queue: the object's interface is made unless it is to
  // be made with its parent's.
  void MakeInterfaceOf(UI_VisualObject* o);
  // Makes the object's interface: its window (unless the parent's dialog resource made it,
  // or the parent has none to hang it on), registration and showing, CreateNativeWindow
  // and MakeInterface.
  void BuildInterface(UI_VisualObject* o);
  // Deletes the objects removed while a handler in their subtree ran, once none runs.
  void DeleteDoomed();

  std::map<UI_NativeHandle, UI_VisualObject*> objects_;
  CL_Tree tree_;
  UI_VisualObject* root_ = nullptr;
  UI_VisualObject* pointer_object_ = nullptr;
  UI_VisualObject* focus_object_ = nullptr;
  std::vector<UI_VisualObject*> handlers_;
  std::vector<UI_VisualObject*> doomed_;
  std::deque<std::unique_ptr<UI_Event>> soft_;
  const CL_AbstractBinding* filter_ = nullptr;
  const CL_AbstractBinding* termination_ = nullptr;
  struct MenuLess {
    bool operator()(const MenuEntry& a, const MenuEntry& b) const { return a.Compare(b) < 0; }
  };
  std::map<MenuEntry, UI_VisualObject*, MenuLess> menu_items_;
  UI_NativeHandle instance_ = nullptr;
  UI_NativeHandle previous_ = nullptr;
  bool classes_ = false;
  bool quit_ = false;
  bool waiting_ = false;
  UI_Point pointer_;
  void MeasureDialogUnits();
  long xunit_ = 4, yunit_ = 8;  // dialog units, measured once at the start
};

// The application object: starts the controller, shows the library's warnings and fatal
// errors as message boxes, and runs the main window until it closes.
class UI_Application {
 public:
  UI_Application(const char* name, bool message_box_warnings = true);
  ~UI_Application();
  static UI_Application* Instance();
  const char* Name() const { return name_.AsPtr(); }
  // The controller's Run: the top window (MakeTopWindow) is made from the queue and the
  // loop runs until it is gone. 0 when it ran to that end, else 1.
  int Run();
  UI_Controller* Controller() const;
  // The instance given to Initialize; null before.
  UI_NativeHandle InstanceHandle() const { return instance_; }
  // Keeps the instance and the program's name, the first word of the command line (words
  // split at blanks and tabs; the name given at construction until then), registers the
  // window classes (RegisterClasses) and the program with the three-dimensional control
  // library, whose look dialogs then take.
  bool Initialize(UI_NativeHandle instance, UI_NativeHandle previous, const char* command_line,
                  int show);
  // Posts an Event_Quit from the object, while a root window exists: the loop removes its
  // subtree (UI_Controller::Remove).
  void Destroy(UI_VisualObject* o);
  // The same for the main window; Run then ends.
  void Quit();
  void MakeTopWindow(UI_VisualObject* o);
  UI_VisualObject* Root() const;

  CL_String ProgramName() const { return program_; }
  // With its first letter in upper case.
  CL_String ProgramName(bool capitalized) const;
  // "<class name>_<id>_<n>", n counting up over the run.
  CL_String UniqueName(const UI_VisualObject& o);
  // The desktop's client area.
  UI_Rectangle ScreenShape() const;
  // A point of the object's client area in screen coordinates; (0, 0) without an object.
  UI_Point ToScreen(const UI_Point& p, const UI_VisualObject* o) const;
  // "Win32 error code <n>: <text>" for the thread's last error.
  CL_String Win32ErrorText() const;
  // The process environment as it was when the application was made: name to value.
  const CL_StringStringMap& Environment() const { return environment_; }

 private:
  CL_String name_;
  bool hooks_;
  bool ctl3d_ = false;
  UI_NativeHandle instance_ = nullptr;
  CL_String program_;
  CL_StringStringMap environment_;
  long unique_ = 0;
  // The application's own set of objects, which goes with it.
  CL_ObjectSet objects_;
};

#endif  // TW_TWCL_UI_VISUAL_H_
