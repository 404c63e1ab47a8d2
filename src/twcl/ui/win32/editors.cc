// String editors, combo boxes and scroll bars.
#include <algorithm>
#include <string>

#include "twcl/base/error.h"
#include "twcl/ui/controls.h"
#include "twcl/ui/win32/native.h"

using namespace twui;

namespace {

// Where the controller's Subclass keeps the procedure the edit control had, so that its
// messages still reach it after the object has let the window go.
const wchar_t kEditProcProp[] = L"TWCL_PROP1";

// Win32 single- and multi-line edit fields, combo boxes and scroll bars, each kept in step with a
// model object in both directions. Changes to a model reach the window through dependent bindings
// (the ones set up by Follow, TextToWindow and RangeChanged), while window notifications and
// events write back into the model inside Quietly; the binding methods leave the window alone
// while quiet_ is set. Each control can be built fresh or can adopt an existing window, in which
// case its state is read from that window. Edit windows are subclassed to EditProc, which hands
// their messages to the owning object while one exists and puts the old procedure back when the
// window is destroyed.
LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The property holds the procedure the window had before EditProc. When it is null, the default
  // window procedure answers instead.
  auto old = reinterpret_cast<WNDPROC>(GetPropW(h, kEditProcProp));
  UI_Controller& c = UI_Controller::Instance();
  // WM_NCDESTROY is the last message a window gets. So here the property is dropped, the old
  // procedure is put back, and the controller stops mapping the handle, all before the message
  // goes on.
  if (msg == WM_NCDESTROY) {
    RemovePropW(h, kEditProcProp);
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    c.Forget(h);
    return old ? CallWindowProcW(old, h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
  }
  // While the controller still maps the window to an object, that object answers in place of the
  // old procedure.
  if (UI_VisualObject* o = c.ObjectOf(h)) return o->HandleNativeMessage(msg, wp, lp);
  return old ? CallWindowProcW(old, h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

// --- UI_StringEditor

UI_StringEditor::UI_StringEditor(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                                 const char* text)
    : UI_SimpleVObject(parent, shape, id), own_(new CL_String(text)), text_(own_.get()) {
  // text_ points into own_, so the model string lives exactly as long as the editor does.
  Follow();
}

UI_StringEditor::UI_StringEditor(UI_VisualObject* parent, CL_String& model,
                                 const UI_Rectangle& shape, long id)
    : UI_SimpleVObject(parent, model, shape, id, WS_CHILD | WS_VISIBLE), text_(&model) {
  // The caller's string is the model here and is not owned, which is why the destructor unbinds
  // from it.
  Follow();
}

UI_StringEditor::UI_StringEditor(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_SimpleVObject(parent, UI_Rectangle(), id), own_(new CL_String), text_(own_.get()) {
  // Adopt takes over an existing window, and its title, copied into the owned string, becomes the
  // starting text.
  Adopt(window);
  *own_ = title_.AsPtr();
  // Follow sets tab_stop_ to true, so the value Adopt read from the window is saved first and put
  // back afterwards.
  bool tab_stop = tab_stop_;
  Follow();
  // Only a window that was really adopted is subclassed; without one, nothing is sent.
  if (handle_) {
    tab_stop_ = tab_stop;  // the window's own, not the editor's usual
    TakeKeys();
  }
}

// Binds the editor to its text model and to its selection and insertion-point models, so a change
// to any of them reaches the window. Every constructor calls it.
void UI_StringEditor::Follow() {
  tab_stop_ = true;
  Watch(*text_);
  selection_.AddDependent(CL_Binding0<UI_StringEditor>(this, &UI_StringEditor::SelectionToWindow));
  insertion_.AddDependent(
      CL_Binding0<UI_StringEditor>(this, &UI_StringEditor::InsertionPointToWindow));
}

// An owned string is destroyed together with the editor, so it needs no unbinding.
UI_StringEditor::~UI_StringEditor() {
  // A string the caller keeps must not go on calling an editor that is gone.
  if (!OwnsModel())
    text_->RemoveDependent(CL_Binding0<UI_SimpleVObject>(this, &UI_StringEditor::ModelChanged));
}

const char* UI_StringEditor::ClassName() const {
  return "UI_StringEditor";
}
std::uint32_t UI_StringEditor::NativeStyle() const {
  // A line longer than the field scrolls along as it is typed.
  return UI_VisualObject::NativeStyle() | WS_BORDER | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL |
         ES_LEFT;
}
void UI_StringEditor::Refresh() {
  // The title keeps up with the text; the window takes the text itself.
  SetTitleQuietly(text_->AsPtr());
  if (handle_) SetWindowTextW(Hwnd(handle_), Wide(text_->AsPtr()).c_str());
}

// Runs after the base class has made the window. With a handle, the edit is subclassed, and the
// stored limit and caret state are applied.
bool UI_StringEditor::CreateNativeWindow() {
  if (!UI_SimpleVObject::CreateNativeWindow()) return false;
  if (!handle_) return true;
  TakeKeys();
  // A positive max_chars_ is a limit SetMaxChars stored earlier.
  if (max_chars_ > 0) Send(EM_LIMITTEXT, WPARAM(max_chars_));
  // A selection or insertion point set before the window existed.
  if (selection_.Low() >= 0)
    SelectionToWindow();
  else if (insertion_.Value() > 0)
    InsertionPointToWindow();
  return true;
}

void UI_StringEditor::TakeKeys() {
  HWND h = Hwnd(handle_);
  // A window already subclassed keeps the procedure it has.
  if (!UI_Controller::Instance().Subclass(handle_, reinterpret_cast<void*>(&EditProc))) return;
  // default_proc_ is the procedure the window had before, which Subclass keeps in the property
  // that EditProc reads.
  default_proc_ = reinterpret_cast<void*>(GetPropW(h, kEditProcProp));
}

std::intptr_t UI_StringEditor::HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp,
                                                   std::intptr_t lp) {
  // Returning 0 without passing the message on swallows the key, so Delete does nothing when
  // AllowDelete refuses.
  if (msg == WM_KEYDOWN && wp == VK_DELETE && !AllowDelete()) return 0;
  if (msg == WM_CHAR) {
    // Backspace deletes through its character, not its key: the window acts on WM_CHAR.
    if (wp == '\b' && !AllowDelete()) return 0;
    // AcceptChar may refuse the character or change it in place. A changed character is passed on
    // instead of the one typed.
    char16_t c = char16_t(wp);
    if (!AcceptChar(&c)) return 0;
    wp = c;
  }
  return DefaultProc(msg, wp, lp);
}

bool UI_StringEditor::HandleNotification(unsigned code) {
  // While quiet_ is set, the change is not copied back, and returning false leaves the
  // notification unhandled.
  if (code != EN_CHANGE || quiet_) return false;
  std::string now = WindowText(Hwnd(handle_));
  // The model is written only when the text really differs, and quietly, because the window
  // already shows that text.
  if (now != text_->AsPtr()) Quietly([&] { *text_ = now.c_str(); });
  EditorHook();
  return true;
}

// The edit control sends no notice when the selection moves, so the window is asked each time
// before answering.
CL_Interval& UI_StringEditor::Selection() {
  if (handle_) {
    DWORD start = 0, end = 0;
    Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // EM_GETSEL gives an end one past the last selected character, while the interval is
    // inclusive. For example, characters 2 to 4 come back as start 2 and end 5, and are stored as
    // (2, 4).
    CL_Interval now(CL_Long(start), CL_Long(end) - 1);
    if (!(now == selection_)) Quietly([&] { selection_ = now; });
  }
  return selection_;
}

CL_Integer& UI_StringEditor::InsertionPoint() {
  if (handle_) {
    DWORD start = 0, end = 0;
    Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The insertion point is taken to be the end of the window's selection.
    if (CL_Long(end) != insertion_.Value()) Quietly([&] { insertion_ = CL_Long(end); });
  }
  return insertion_;
}

bool UI_StringEditor::SelectionToWindow() {
  // One is added back to the high end because EM_SETSEL's end is exclusive: (2, 4) is sent as 2
  // and 5.
  if (!quiet_ && handle_) Send(EM_SETSEL, WPARAM(selection_.Low()), LPARAM(selection_.High() + 1));
  return true;
}

bool UI_StringEditor::InsertionPointToWindow() {
  // An equal start and end place the caret with nothing selected.
  if (!quiet_ && handle_) Send(EM_SETSEL, WPARAM(insertion_.Value()), LPARAM(insertion_.Value()));
  return true;
}

bool UI_StringEditor::SetMaxChars(long n) {
  // Zero and negative limits are refused, and an unchanged limit is not sent again.
  if (n < 1) return false;
  if (n == max_chars_) return true;
  // Refused before it is stored, so that the limit kept is always the window's.
  if (handle_ && n > 32767) return false;
  max_chars_ = n;
  // The stored value is also the one CreateNativeWindow applies to a window made later.
  Send(EM_LIMITTEXT, WPARAM(n));
  return true;
}

const char* UI_TextEditor::ClassName() const {
  return "UI_TextEditor";
}
std::uint32_t UI_TextEditor::NativeStyle() const {
  // Lines wrap at the editor's width; Enter starts a new one.
  return UI_VisualObject::NativeStyle() | WS_BORDER | WS_GROUP | WS_TABSTOP | WS_VSCROLL |
         ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
}

// --- UI_ComboBox

UI_ComboBox::UI_ComboBox(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                         long list_height, bool editable)
    : UI_SingleSelStringView(parent,
                             UI_Rectangle(shape.Left(), shape.Top(), shape.Width(),
                                          shape.Height() + (list_height > 0 ? list_height : 0)),
                             id),
      editable_(editable) {
  // The window's height includes the dropped list: a field 24 high with list_height 100 is made
  // 124 high, and a list height of 0 or less adds nothing. Text-model changes go to the window
  // through TextToWindow.
  text_.AddDependent(CL_Binding0<UI_ComboBox>(this, &UI_ComboBox::TextToWindow));
}

UI_ComboBox::UI_ComboBox(UI_VisualObject* parent, long id, UI_NativeHandle window)
    : UI_SingleSelStringView(parent, UI_Rectangle(), id), editable_(false) {
  Adopt(window);
  if (handle_) {
    // The low two style bits give the kind: CBS_SIMPLE (1) and CBS_DROPDOWN (2) have an edit
    // field, while CBS_DROPDOWNLIST (3) has none.
    DWORD kind = DWORD(GetWindowLongW(Hwnd(handle_), GWL_STYLE)) & 3;
    editable_ = kind == CBS_SIMPLE || kind == CBS_DROPDOWN;
    // The items are read from the window, and so is the typed text when there is a field.
    ItemsFromWindow(CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
    if (editable_) EditText();
  }
  text_.AddDependent(CL_Binding0<UI_ComboBox>(this, &UI_ComboBox::TextToWindow));
}

const char* UI_ComboBox::ClassName() const {
  return "UI_ComboBox";
}
std::uint32_t UI_ComboBox::NativeStyle() const {
  return UI_VisualObject::NativeStyle() | WS_VSCROLL | WS_GROUP | WS_TABSTOP | CBS_AUTOHSCROLL |
         (editable_ ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
}

bool UI_ComboBox::CreateNativeWindow() {
  if (!UI_SimpleVObject::CreateNativeWindow()) return false;
  if (!handle_) return true;
  // limit_set_ marks that SetTextLimit gave a limit before the window existed.
  if (limit_set_) Send(CB_LIMITTEXT, WPARAM(text_limit_));
  // Text given before the window existed, when no item stands in the field.
  if (editable_ && selection_.Value() < 0) PutText();
  return true;
}

std::string UI_ComboBox::WindowItem(long i) const {
  // CB_GETLBTEXTLEN answers CB_ERR (-1) for an index outside the list, which yields an empty
  // string.
  long n = long(Send(CB_GETLBTEXTLEN, WPARAM(i)));
  if (n < 0) return {};
  // The buffer has one more place for the terminator the control writes.
  WideText buf = WideBuffer(std::size_t(n) + 1);
  Send(CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()));
  return Narrow(buf.c_str(), std::size_t(n));
}

void UI_ComboBox::Refresh() {
  // A change of one item, one added or one taken away touches that line only, so that the
  // rest of the list (and what a user was doing in it) stays.
  long shown = long(Send(CB_GETCOUNT)), now = long(items_.Size());
  // first counts the leading lines that already match. For example, window [a, b, c] against items
  // [a, c] gives first 1.
  long first = 0;
  while (first < shown && first < now && WindowItem(first) == items_[first].AsPtr()) ++first;
  bool rest = true;
  if (now == 0) {
    ClearWindow();
  } else if (now == shown + 1 && first == shown) {
    ItemInserted(first - 1);
  } else if (now == shown + 1 && WindowItem(first) == items_[first + 1].AsPtr()) {
    for (long i = first + 1; i < shown && rest; ++i) rest = WindowItem(i) == items_[i + 1].AsPtr();
    if (rest) ItemInserted(first - 1);
  } else if (now + 1 == shown && first <= now) {
    for (long i = first; i < now && rest; ++i) rest = WindowItem(i + 1) == items_[i].AsPtr();
    if (rest) ItemRemoved(first);
  } else if (now == shown) {
    // With the same count, only the lines that differ are replaced.
    for (long i = first; i < now; ++i)
      if (WindowItem(i) != items_[i].AsPtr()) ItemChanged(i);
  } else {
    // Any other change, such as two items added, refills the whole list.
    rest = false;
  }
  if (!rest) FillWindow();
  // Removals and refills can move or clear the window's choice, so the model's selection is put
  // back every time.
  SelectionToWindow();
}

bool UI_ComboBox::FillWindow() {
  // An empty model leaves the window as it is; Refresh clears it on its own.
  if (items_.Size() == 0) return true;
  // Redrawing is held off while the list is rebuilt, so it is painted once at the end.
  Send(WM_SETREDRAW, FALSE);
  ClearWindow();
  for (CL_Long i = 0; i < items_.Size(); ++i)
    Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(items_[i].AsPtr()).c_str()));
  Send(WM_SETREDRAW, TRUE);
  return true;
}

bool UI_ComboBox::ItemChanged(CL_Long i) {
  // The chosen line put in anew is chosen again.
  if (ReplaceLine(i, CB_GETCOUNT, CB_DELETESTRING, CB_INSERTSTRING))
    Quietly([this] { SelectionToWindow(); });
  return true;
}

bool UI_ComboBox::ItemInserted(long i) {
  // i is the index before the new line, so -1 inserts at the top. The new item must already be in
  // the model.
  if (!handle_ || i + 1 < 0 || i + 1 >= items_.Size()) return false;
  Send(CB_INSERTSTRING, WPARAM(i + 1),
       reinterpret_cast<LPARAM>(Wide(items_[i + 1].AsPtr()).c_str()));
  // Inserting before the chosen line moves the window's choice, so the model's selection is read
  // back.
  SelectionFromWindow();
  return true;
}

bool UI_ComboBox::ItemRemoved(long i) {
  // i is a window line. Removing it may move or clear the choice, which is then read back.
  if (!handle_ || i < 0 || i >= Send(CB_GETCOUNT)) return false;
  Send(CB_DELETESTRING, WPARAM(i));
  SelectionFromWindow();
  return true;
}

bool UI_ComboBox::ClearWindow() {
  if (!handle_) return false;
  Send(CB_RESETCONTENT);
  return true;
}

bool UI_ComboBox::SelectionToWindow() {
  long sel = selection_.Value();
  // A selection outside the items, say 5 with 3 items, becomes -1 in the model and clears the
  // window's choice.
  if (sel < 0 || sel >= items_.Size()) {
    sel = -1;
    if (selection_.Value() != -1) Quietly([&] { selection_ = -1; });
  }
  Send(CB_SETCURSEL, WPARAM(sel));
  // The field shows the chosen item, or keeps what was typed when nothing is chosen.
  if (sel >= 0 || !editable_) TextFromSelection();
  return true;
}

// Called on CBN_SELCHANGE and after inserts and removals. CB_ERR from the window counts as no
// choice.
bool UI_ComboBox::SelectionFromWindow() {
  long sel = long(Send(CB_GETCURSEL));
  if (sel < 0) sel = -1;
  if (sel != selection_.Value()) Quietly([&] { selection_ = sel; });
  // At the selection's notice the field does not show the new item yet.
  if (sel >= 0 || !editable_)
    TextFromSelection();
  else
    EditText();
  return true;
}

void UI_ComboBox::TextFromSelection() {
  long sel = selection_.Value();
  // With no valid selection, the text becomes empty.
  const char* now = sel >= 0 && sel < items_.Size() ? items_[sel].AsPtr() : "";
  if (std::string(now) != text_.AsPtr()) Quietly([&] { text_ = now; });
}

CL_String& UI_ComboBox::EditText() {
  // Only an editable combo has text of its own in the window; otherwise the model text is returned
  // as it stands.
  if (editable_ && handle_) {
    std::string now = WindowText(Hwnd(handle_));
    if (now != text_.AsPtr()) Quietly([&] { text_ = now.c_str(); });
  }
  return text_;
}

bool UI_ComboBox::TextToWindow() {
  if (quiet_) return true;
  if (!editable_) {
    // Only an item can stand in the field.
    long found = -1;
    // The first item equal to the text is chosen. Text that matches no item, when nothing was
    // chosen, is replaced by the empty text: items [a, b], no choice and text "z" give found -1,
    // and the text becomes "".
    for (CL_Long i = 0; i < items_.Size() && found < 0; ++i)
      if (std::string(items_[i].AsPtr()) == text_.AsPtr()) found = long(i);
    if (found != selection_.Value())
      selection_ = found;
    else
      TextFromSelection();
    return true;
  }
  // An editable field shows the text as given, whether or not it names an item.
  PutText();
  return true;
}

void UI_ComboBox::PutText() {
  if (!handle_) return;
  SetWindowTextW(Hwnd(handle_), Wide(text_.AsPtr()).c_str());
  // The whole text is selected, so that typing replaces it.
  long n = long(GetWindowTextLengthW(Hwnd(handle_)));
  Send(CB_SETEDITSEL, 0, MAKELPARAM(0, n));
}

bool UI_ComboBox::HandleNotification(unsigned code) {
  switch (code) {
    // A choice from the list, made by mouse or keys, updates the selection and the text.
    case CBN_SELCHANGE:
      SelectionFromWindow();
      return true;
    // Typing in the field updates only the text model.
    case CBN_EDITCHANGE:
      EditText();
      return true;
    default:
      return false;
  }
}

long UI_ComboBox::TopIndex() const {
  return handle_ ? long(Send(CB_GETCURSEL)) : -1;
}

long UI_ComboBox::VisibleCount() const {
  return 1;
}

void UI_ComboBox::ScrollTo(long i) {
  if (handle_) Send(CB_SETCURSEL, WPARAM(i));
}

bool UI_ComboBox::ShowDropDown() {
  if (handle_) Send(CB_SHOWDROPDOWN, TRUE);
  return handle_ != nullptr;
}

bool UI_ComboBox::HideDropDown() {
  if (handle_) Send(CB_SHOWDROPDOWN, FALSE);
  return handle_ != nullptr;
}

bool UI_ComboBox::IsDroppedDown() const {
  return handle_ && Send(CB_GETDROPPEDSTATE) != 0;
}

bool UI_ComboBox::SetTextLimit(long n) {
  // Values from 0 up to 65535 are taken and kept for a window made later.
  if (n < 0 || n > 65535) return false;
  text_limit_ = n;
  limit_set_ = true;
  Send(CB_LIMITTEXT, WPARAM(n));
  return true;
}

// --- scroll bars

UI_ScrollBar::UI_ScrollBar(UI_VisualObject* parent, const UI_Rectangle& shape, long id,
                           bool vertical)
    : UI_ScrollBar(parent, shape, id, -1, vertical) {}

// A style of -1 means the base class's style. The range starts as 0..100 and the view starts at 0.
UI_ScrollBar::UI_ScrollBar(UI_VisualObject* parent, const UI_Rectangle& shape, long id, long style,
                           bool vertical)
    : UI_SimpleVObject(parent, shape, id),
      vertical_(vertical),
      style_(style),
      range_(0, 100),
      view_(0, 0) {
  // A change of the view goes through the watcher, and a change of the range goes through
  // RangeChanged, which also moves the view inside the new range.
  Watch(view_);
  range_.AddDependent(CL_Binding0<UI_ScrollBar>(this, &UI_ScrollBar::RangeChanged));
}
UI_ScrollBar::UI_ScrollBar(UI_VisualObject* parent, long id, UI_NativeHandle window, bool vertical)
    : UI_ScrollBar(parent, UI_Rectangle(), id, -1, vertical) {
  Adopt(window);
  if (!handle_) return;
  int low = 0, high = 0;
  GetScrollRange(Hwnd(handle_), SB_CTL, &low, &high);
  long p = GetScrollPos(Hwnd(handle_), SB_CTL);
  // The values read from the window are set quietly, so they are not written back to it.
  Quietly([&] {
    range_ = CL_Interval(low, high);
    view_ = CL_Interval(p, p);
  });
}

const char* UI_HScrollBar::ClassName() const {
  return "UI_HScrollBar";
}
const char* UI_VScrollBar::ClassName() const {
  return "UI_VScrollBar";
}

std::uint32_t UI_ScrollBar::NativeStyle() const {
  std::uint32_t direction = vertical_ ? SBS_VERT : SBS_HORZ;
  // An explicit style replaces the base style entirely; only the direction bit is added.
  if (style_ != -1) return std::uint32_t(style_) | direction;
  return UI_VisualObject::NativeStyle() | direction;
}

bool UI_ScrollBar::SetRange(long low, long high) {
  // An inverted range is refused with a warning and the old range is kept. A low equal to the high
  // is accepted.
  if (low > high) {
    CL_Error::Warning("%s::SetRange: low %ld above high %ld", ClassName(), low, high);
    return false;
  }
  range_ = CL_Interval(low, high);
  return true;
}

// Keeps the view's length and moves its start into the range. The cap at MaxPosition comes before
// the floor at range_.Low(), so a view longer than the range starts at the low end. With a range
// starting at 0, p = -5 gives a view starting at 0.
CL_Interval UI_ScrollBar::ViewAt(long p) const {
  long length = view_.Length(), max = MaxPosition();
  if (p > max) p = max;
  if (p < range_.Low()) p = range_.Low();
  return CL_Interval(p, p + length - 1);
}

void UI_ScrollBar::SetPosition(long p) {
  view_ = ViewAt(p);
}

bool UI_ScrollBar::SetLineAmount(long n) {
  // Line and page steps below 1 are refused, so a step always moves the view.
  if (n < 1) return false;
  line_ = n;
  return true;
}

bool UI_ScrollBar::SetPageAmount(long n) {
  if (n < 1) return false;
  page_ = n;
  return true;
}

void UI_ScrollBar::Refresh() {
  if (!ShowsInWindow()) return;
  // The view's length decides the highest position, so the range goes with it.
  RangeToWindow();
  PositionToWindow(view_.Low());
}

bool UI_ScrollBar::RangeChanged() {
  // A view left outside the new range moves into it.
  CL_Interval within = ViewAt(view_.Low());
  // Assigning view_ goes through its own watcher. The new range is pushed here only when the view
  // stays where it was.
  if (!(within == view_))
    view_ = within;
  else if (!quiet_ && ShowsInWindow())
    RangeToWindow();
  return true;
}

void UI_ScrollBar::RangeToWindow() {
  // When the view is longer than the range, MaxPosition falls below the low end. The low end is
  // then sent as the top, so the bar's range is never inverted.
  long max = MaxPosition();
  if (handle_)
    SetScrollRange(Hwnd(handle_), SB_CTL, int(range_.Low()),
                   int(max < range_.Low() ? range_.Low() : max), TRUE);
}

void UI_ScrollBar::PositionToWindow(long p) {
  if (handle_) SetScrollPos(Hwnd(handle_), SB_CTL, int(p), TRUE);
}

bool UI_ScrollBar::NativeBar(UI_NativeHandle* window, int* which) const {
  *window = handle_;
  *which = SB_CTL;
  return handle_ != nullptr;
}

// carried is the position the scroll message brought.
long UI_ScrollBar::ThumbPosition(long carried) const {
  // The message carries 16 bits of the thumb's place; a wider range is asked of the bar.
  if (range_.Low() >= -32768 && range_.High() <= 32767) return carried;
  UI_NativeHandle w;
  int which;
  SCROLLINFO si = {};
  si.cbSize = sizeof si;
  si.fMask = SIF_TRACKPOS;
  // The carried value is used when there is no bar or the query fails.
  if (!NativeBar(&w, &which) || !GetScrollInfo(Hwnd(w), which, &si)) return carried;
  return si.nTrackPos;
}

bool UI_ScrollBar::HandleEvent(const UI_Event& e) {
  // Every step starts from the view's current start.
  long p = view_.Low();
  switch (e.Type()) {
    case Event_Scroll:
    case Event_ScrollToPosition:
      p = ThumbPosition(e.param);
      break;
    case Event_ScrollToBegin:
      p = range_.Low();
      break;
    case Event_ScrollToEnd:
      p = MaxPosition();
      break;
    case Event_ScrollForwardLine:
      // Steps stop at the range's end here and at MaxPosition later in ViewAt. With range 0..100,
      // start 95 and a line of 10, p becomes 100, and ViewAt then lowers it to MaxPosition.
      p = std::min<long>(range_.High(), p + line_);
      break;
    case Event_ScrollBackwardLine:
      p = std::max<long>(range_.Low(), p - line_);
      break;
    case Event_ScrollForwardPage:
      p = std::min<long>(range_.High(), p + page_);
      break;
    case Event_ScrollBackwardPage:
      p = std::max<long>(range_.Low(), p - page_);
      break;
    // The end of a drag moves nothing, but clients still hear of it.
    case Event_FinishScroll:
      break;
    default:
      return UI_SimpleVObject::HandleEvent(e);
  }
  if (e.Type() != Event_FinishScroll) {
    CL_Interval now = ViewAt(p);
    // The view is set quietly and the bar is moved directly, so the position is written to the bar
    // only once.
    if (!(now == view_)) Quietly([&] { view_ = now; });
    PositionToWindow(view_.Low());
  }
  // Thumb drags reach clients only when notify_tracking_ is set; every other scroll always does.
  if (e.Type() == Event_Scroll && !notify_tracking_) return false;
  clients_.NotifyAll(reinterpret_cast<CL_Word>(&e));
  // Not handled: the scroll goes on to the ancestors.
  return false;
}
