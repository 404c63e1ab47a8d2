// Windows that hold children: composites built from tables of child descriptors, with
// keyboard focus and TAB order; dialogs made from in-memory templates with modal runs; the
// message box and the file dialog.
#ifndef TW_TWCL_UI_COMPOSITE_H_
#define TW_TWCL_UI_COMPOSITE_H_

#include <set>
#include <utility>

#include "twcl/base/map.h"
#include "twcl/ui/visual.h"

// Kinds of child descriptors.
enum UI_ChildKind : long {
  UI_KindEnd = 0,
  UI_KindExOrToggle = 1,
  UI_KindPushButton = 3,
  UI_KindToggle = 4,
  UI_KindSingleSelView = 5,
  UI_KindMultiSelView = 6,
  UI_KindLabel = 7,
  UI_KindTextEditor = 8,
  UI_KindComposite = 10,
  UI_KindStringEditor = 11,
  UI_KindOrGroup = 12,
  UI_KindExOrGroup = 13,
  UI_KindHScrollBar = 14,
  UI_KindVScrollBar = 15,
  UI_KindComboBox = 16,
  UI_KindBitmapButton = 17
};

// One child of a composite, packed as dialog descriptions lay it out: six 32-bit words, the
// tab-stop byte, then the text and the extra table (both pointer-sized here). A table ends
// with an entry of kind 0.
#pragma pack(push, 1)
struct UI_ChildDescriptor {
  std::int32_t kind;
  std::int32_t id;
  std::int32_t x, y, width, height;
  std::uint8_t tab_stop;
  const char* text;   // the title, or the model's text for editors
  const void* extra;  // kind 10: a nested descriptor table; kinds 12, 13: a button table
                      // (UI_ButtonTableRecord); kind 17: the picture (a UI_BitmapData) or null
};
#pragma pack(pop)
static_assert(sizeof(UI_ChildDescriptor) == 25 + 2 * sizeof(void*));

// A button of a group: ends with a null text.
struct UI_ButtonDescriptor {
  long id;
  long x, y, width, height;
  const char* text;
};

// A window with children, each known by its id; its model maps each child's id (1 to
// 32767) to that child's model.
class UI_VObjCollection : public UI_VisualObject {
 public:
  using CL_Object::operator=;
  UI_VObjCollection(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                    const char* title = "");
  ~UI_VObjCollection() override;
  const char* ClassName() const override;  // "UI_VObjCollection"
  const char* WindowClass() const override { return UI_WindowClass; }

  // The direct child with that id, null when there is none (a grandchild is its own
  // parent's child: ask that one, or FindChild for any depth).
  virtual UI_VisualObject* Child(long id) const;
  // Child id to child model, brought up to date with the children's models when asked.
  CL_Object* Model() override;
  // Enters and takes out a child (its constructor and destructor do so).
  virtual bool AddChild(UI_VisualObject* child);
  virtual bool RemoveChild(UI_VisualObject* child);
  std::intptr_t HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp,
                                    std::intptr_t lp) override;

 protected:
  void AddChildObject(UI_VisualObject* child) override;
  void RemoveChildObject(UI_VisualObject* child) override;
  // Enters the child's model under its id (ids 1 to 32767 only).
  void EnterModel(UI_VisualObject* child);
  // Hands op (Show, Hide, Enable or Disable) to every child, for a collection whose children
  // its own window's state does not reach (a group's buttons are the box's siblings).
  void EachChild(bool (UI_VisualObject::*op)());

 private:
  CL_IntPtrMap by_id_;
  CL_IntPtrMap models_;
};

class UI_CompositeVObject : public UI_VObjCollection {
 public:
  using CL_Object::operator=;
  UI_CompositeVObject(UI_VisualObject* parent, const UI_ChildDescriptor* table, bool child_window,
                      const UI_Rectangle& shape, long id = -1, const char* title = "");
  const char* ClassName() const override;  // "UI_CompositeVObject"

  // Makes the child the descriptor names and answers it; null for a kind that makes nothing
  // and (with a warning) for an id already used.
  virtual UI_VisualObject* AddChild(const UI_ChildDescriptor& d);
  using UI_VObjCollection::AddChild;
  // The frame's caption, system menu and minimise and maximise boxes put on (a top-level
  // window loses its plain popup frame) and taken off (a top-level window keeps a thin
  // border); the window, when there is one, is redrawn with its new frame.
  virtual bool DecorateFrame();
  virtual bool UndecorateFrame();
  // Whether a window without parent wants its caption and frame; a child window is never
  // decorated.
  virtual bool IsDecorated() const { return !child_window_ && decorated_; }
  // The size the user can give the window by dragging its frame, answered to Win32.
  virtual bool SetMinWidth(long w);
  virtual bool SetMinHeight(long h);
  virtual bool SetMaxWidth(long w);
  virtual bool SetMaxHeight(long h);
  long MinWidth() const { return min_width_; }
  long MinHeight() const { return min_height_; }
  long MaxWidth() const { return max_width_; }
  long MaxHeight() const { return max_height_; }
  // The child becomes the one that takes the focus when it is a tab stop and enabled.
  virtual bool SetFocusChild(UI_VisualObject* child);
  // TAB order: +1 forward, -1 backward. Hidden and disabled children are passed over, and a
  // composite whose children are all passed over ends the search.
  virtual bool MoveFocus(int direction);
  UI_VisualObject* FocusChild() const;
  bool IsIconified() const override { return iconified_; }
  // The name of a dialog resource of the program that makes this window and its controls
  // (set before the window is made); empty when the library makes them. The controls the
  // resource makes become the composite's children, each an object of its window's class.
  bool SetResourceName(const char* name);
  const CL_String& ResourceName() const { return resource_name_; }
  // Whether the children's windows come from a resource: whether the name is set.
  bool UsesResource() const override { return resource_name_.Size() > 0; }
  // The style the window is to be made with, put in order before it is made: a hidden
  // composite loses WS_VISIBLE; a window without parent (not a child window) loses its
  // caption and boxes for a thin popup frame when it is not decorated, and its thick or
  // dialog frame for a thin border when its border is off; a child window keeps the rest.
  virtual bool PrepareStyle();
  // With a resource name nothing is made here (whoever loads the resource makes the
  // window). Otherwise the style is prepared and the window made; a window without parent
  // is made with the shape as its client area, the frame (and the menu bar) round it.
  bool MakeVisualElement() override;
  // As any object's; then the menu bar, when there is one, goes on the window, and the
  // shape follows the client area that leaves.
  bool CreateNativeWindow() override;
  // The drawing surface goes first, then the window.
  bool DestroyVisualElement() override;
  // The window's menu bar: an object whose native handle is a menu (window class "menu").
  // A composite has one at most: a second warns and is refused. On a live window the bar
  // goes on at once, else when the window is made.
  virtual bool SetMenuBar(UI_VisualObject* bar);
  UI_VisualObject* MenuBar() const { return menu_bar_; }
  // The three-dimensional look for this composite and its descendants; a child composite
  // has its parent's look as well, a top-level one starts without, a dialog with.
  virtual bool Use3DLook(bool on = true);
  bool Uses3DLook() const override {
    return look3d_ || (child_window_ && parent_ && parent_->Uses3DLook());
  }
  bool HandleEvent(const UI_Event& e) override;
  bool HandleChildEvent(const UI_Event& e) override;
  std::intptr_t HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp,
                                    std::intptr_t lp) override;

 protected:
  // Puts the menu bar on the window and takes the shape from the client area left.
  bool InstallMenuBar();
  // A window without parent (or not a child window) is made with the shape as its client
  // area, the frame round it; an empty shape, or a width or height of 0, leaves the
  // system's default place or size. A child window is made on its shape.
  void WindowPlace(std::uint32_t style, bool child, int& x, int& y, int& w,
                   int& h) const override;
  // Keeps the focus child in step: a click inside a child, TAB and Shift+TAB, iconifying,
  // the first child whose window is made. The constructor registers it as a binding.
  bool FocusHandler(const UI_Event& e);
  // "CompositeVObject CreateWindow failed:" with the window class, the id and Win32's
  // reason.
  void WarnCreateFailed(const char* window_class) override;
  bool ChangeFrame(std::uint32_t add, std::uint32_t clear);
  // Makes an object of each control a resource made in the window (group boxes become the
  // groups of the check boxes or radio buttons that follow them).
  void WrapResourceControls();
  CL_String resource_name_;
  bool child_window_;
  long focus_ = -1;
  bool iconified_ = false;
  bool look3d_ = false;
  bool decorated_;
  UI_VisualObject* menu_bar_ = nullptr;
  std::int16_t min_width_ = 0, min_height_ = 0, max_width_ = 32767, max_height_ = 32767;
};

// A closing event of a dialog: a child's id and an event type, ordered by id, then type.
class DialogEvent : public CL_Object {
 public:
  using CL_Object::operator=;
  DialogEvent(long id, long type) : id_(id), type_(type) {}
  DialogEvent(const DialogEvent& o) : CL_Object(), id_(o.id_), type_(o.type_) {}
  DialogEvent& operator=(const DialogEvent& o) {
    id_ = o.id_;
    type_ = o.type_;
    return *this;
  }
  const char* ClassName() const override;  // "DialogEvent"
  CL_Long ClassId() const override;
  CL_Object* Clone() const override { return new DialogEvent(*this); }
  short Compare(const CL_Object& other) const override;
  CL_String AsString() const override;
  long Id() const { return id_; }
  long Type() const { return type_; }

 private:
  long id_, type_;
};

class UI_Dialog : public UI_CompositeVObject {
 public:
  using CL_Object::operator=;
  struct CloseEvent {
    long id;
    long type;
    bool operator<(const CloseEvent& o) const {
      return std::pair(id, type) < std::pair(o.id, o.type);
    }
  };
  // closing: pairs until an id of -1 or a type of 0; null: OK (1) and Cancel (2) selected.
  // veto, when given, is asked (with the dialog's address) whenever a closing event comes
  // from the default id's child: false keeps the dialog open. Enter is not asked about.
  UI_Dialog(UI_VisualObject* parent, const UI_Rectangle& shape, const char* title,
            const UI_ChildDescriptor* table, const CloseEvent* closing = nullptr,
            long default_id = -1, const CL_AbstractBinding* veto = nullptr);
  ~UI_Dialog() override;
  const char* ClassName() const override;  // "UI_Dialog"

  virtual bool AddCloseEvent(long id, long type);
  virtual bool RemoveCloseEvent(long id, long type);
  // Shows the dialog and runs events until a closing event comes from a child, the close
  // box is used, or Enter picks the default id; answers (id, event type), (-1, 0) when the
  // dialog was closed without a result.
  std::pair<long, long> ExecuteModal();
  // The window from an in-memory dialog template (or from the dialog resource named), placed
  // on the shape and titled; the three-dimensional look styles its controls.
  bool MakeVisualElement() override;
  // As a composite's; the controls' windows are made, styled in the three-dimensional look,
  // the dialog shows and its focus child takes the focus.
  bool CreateNativeWindow() override;
  // The close box: while the dialog runs modally the run ends; otherwise, when CanClose
  // agrees, the application removes the dialog. A dialog with a parent gives the keyboard
  // focus back to it.
  bool CloseDown() override;
  // The template last used to make the window (for those who want to see it).
  const std::vector<std::uint8_t>& Template() const { return template_; }

 protected:
  std::uint32_t NativeStyle() const override;

 private:
  bool ClosingTest(const UI_Event& e);
  // The modal run's termination test: a result, the close box, or the window gone.
  bool RunDone() { return result_ != -1 || closed_ || !handle_; }
  bool ModalFilter(const UI_Event& e);
  bool IsClosing(long id, long type) const;
  std::vector<DialogEvent> closing_;
  long default_id_;
  std::unique_ptr<CL_AbstractBinding> veto_;
  long result_ = -1, result_type_ = 0;
  bool closed_ = false, running_ = false;
  std::vector<std::uint8_t> template_;
};

// Buttons: 0 OK, 2 Yes/No, 3 Yes/No/Cancel, others OK/Cancel. Icons: 0 information,
// 1 exclamation, 2 stop, 3 question, others none. Answers 1 OK, 2 Cancel, 3 Yes, 4 No.
int UI_MessageBox(const char* text, const char* caption, UI_VisualObject* owner, int buttons,
                  int icon);
// The open-file dialog with a pattern, the save-file dialog without; the chosen path, or
// "" when cancelled or without owner.
CL_String UI_FileSelectDialog(UI_VisualObject* owner, const char* directory, const char* title,
                              const char* pattern);

#endif  // TW_TWCL_UI_COMPOSITE_H_
