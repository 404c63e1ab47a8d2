/*
 * Draws through Win32 GDI on a device context that the surface keeps as an untyped pointer. Every
 * drawing call returns false when no context is held. UI_DrawingSurface owns a pen and a brush,
 * and either owns its font or borrows one; it hooks into the font's change notifications so that
 * the context holds the system font while the font changes. UI_DisplaySurface draws on a window's
 * context, either fetched with GetDC or lent by a paint, and adds resolution, background colour
 * and a stack of raster modes alongside the attribute stack. UI_PaintWindow builds a borrowed
 * display surface for each WM_PAINT, and a visual object creates its own surface on first request.
 */
#include "twcl/ui/graphics.h"

#include <cmath>
#include <vector>

#include "twcl/base/error.h"
#include "twcl/ui/bitmap.h"
#include "twcl/ui/dib.h"
#include "twcl/ui/shapes.h"
#include "twcl/ui/win32/native.h"

// The Win32 headers make DrawText a macro; here it is the surface's member.
#undef DrawText

using namespace twui;

namespace {

HDC Dc(void* d) {
  return static_cast<HDC>(d);
}

POINT At(const UI_Point& p) {
  return POINT{LONG(p.XCoord()), LONG(p.YCoord())};
}

// The sixteen raster operations by the index Mode uses.
constexpr int kModes[16] = {R2_BLACK,       R2_MASKPEN,     R2_MASKNOTPEN, R2_COPYPEN,
                            R2_MASKPENNOT,  R2_NOP,         R2_XORPEN,     R2_MERGEPEN,
                            R2_NOTMERGEPEN, R2_NOTXORPEN,   R2_NOT,        R2_MERGENOTPEN,
                            R2_NOTCOPYPEN,  R2_MERGEPENNOT, R2_NOTMASKPEN, R2_WHITE};

// For a call that fills with the brush or not, and outlines with the pen or not; both are
// put back afterwards.
class Strokes {
 public:
  // Bit 2 of options fills and bit 1 outlines. With options 2 the brush is selected and the null
  // pen hides the outline; with options 1 the null brush leaves only the current pen's outline. A
  // null brush handle also falls back to the null brush, so no fill is drawn.
  Strokes(HDC dc, short options, HGDIOBJ brush) : dc_(dc) {
    old_brush_ = SelectObject(dc, (options & 2) && brush ? brush : GetStockObject(NULL_BRUSH));
    if (!(options & 1)) old_pen_ = SelectObject(dc, GetStockObject(NULL_PEN));
  }
  // The pen is put back only if it was replaced, then the brush, so the context ends as it was
  // found.
  ~Strokes() {
    if (old_pen_) SelectObject(dc_, old_pen_);
    SelectObject(dc_, old_brush_);
  }
  // Copies are refused because each copy would select the saved objects back a second time.
  Strokes(const Strokes&) = delete;

 private:
  HDC dc_;
  // A null old_pen_ records that the pen was never swapped.
  HGDIOBJ old_brush_, old_pen_ = nullptr;
};

}  // namespace

// --- UI_DrawingSurface

UI_DrawingSurface::UI_DrawingSurface(void* dc, bool own_font) : dc_(dc) {
  // Without a context the device size is not queried.
  if (dc_) {
    device_width_ = GetDeviceCaps(Dc(dc_), HORZRES);
    device_height_ = GetDeviceCaps(Dc(dc_), VERTRES);
  }
  // A context starts with a black pen and a white brush, the surface's own.
  pen_ = std::make_unique<UI_Pen>(this, 1, UI_Color(0), 1);
  brush_ = std::make_unique<UI_Brush>(this, UI_Color(4), 2);
  // The raw pointer and its owner are both handed over, so TakeFont treats the new font as the
  // surface's own.
  if (own_font) {
    auto f = std::make_unique<UI_Font>();
    UI_Font* raw = f.get();
    TakeFont(raw, std::move(f));
  }
}

// The font lets go first, while any context is still held, and then the pen and brush are freed.
UI_DrawingSurface::~UI_DrawingSurface() {
  DropAttributes();
}

const char* UI_DrawingSurface::ClassName() const {
  return "UI_DrawingSurface";
}

void UI_DrawingSurface::LetGoOfFont() {
  if (!font_) return;
  font_->RemovePreChangeDependent(
      CL_Binding0<UI_DrawingSurface>(this, &UI_DrawingSurface::UseSystemFont));
  font_->RemoveDependent(CL_Binding0<UI_DrawingSurface>(this, &UI_DrawingSurface::UseOwnFont));
  // Ownership is decided by comparing against own_font_. A borrowed font is only told it has no
  // client, so the lender's font lives on.
  if (font_ == own_font_.get())
    own_font_.reset();  // it takes itself out of the context
  else
    font_->SetClient(nullptr);
  // Clearing font_ makes a second call do nothing, as happens when both the derived and the base
  // destructor drop attributes.
  font_ = nullptr;
}

void UI_DrawingSurface::TakeFont(UI_Font* f, std::unique_ptr<UI_Font> own) {
  // Taking the current font again is ignored; otherwise LetGoOfFont would destroy it if it were
  // owned.
  if (!f || f == font_) return;
  // The old font must go before own_font_ is replaced. Moving into own_font_ first would free an
  // owned font while font_ still pointed at it.
  LetGoOfFont();
  own_font_ = std::move(own);
  font_ = f;
  // Before the font changes the context switches to the system font, and afterwards the font's new
  // handle is selected again.
  f->AddPreChangeDependent(CL_Binding0<UI_DrawingSurface>(this, &UI_DrawingSurface::UseSystemFont));
  f->AddDependent(CL_Binding0<UI_DrawingSurface>(this, &UI_DrawingSurface::UseOwnFont));
  f->SetClient(this);  // makes and selects the platform font
  // Selects the handle directly as well; this does nothing while the font has no handle.
  UseOwnFont();
}

void UI_DrawingSurface::DropAttributes() {
  LetGoOfFont();
  pen_.reset();
  brush_.reset();
}

// An owned font is changed in place, which triggers its dependents. A borrowed font is never
// altered: a new owned font takes its place.
void UI_DrawingSurface::SetFont(const UI_FontDesc& d) {
  if (font_ && font_ == own_font_.get()) {
    *font_ = d;
    return;
  }
  auto f = std::make_unique<UI_Font>(d.TypeFace(), d.PointSize(), d.Style());
  UI_Font* raw = f.get();
  TakeFont(raw, std::move(f));
}

bool UI_DrawingSurface::DrawLine(const UI_Point& p, const UI_Point& q) {
  if (!dc_) return false;
  POINT pts[2] = {At(p), At(q)};
  // Polyline neither uses nor moves the context's current position.
  return Polyline(Dc(dc_), pts, 2);
}

bool UI_DrawingSurface::ColorDrawingArea(const UI_Color& c) {
  UI_Rectangle a = DrawingArea();
  // The area keeps its size, but its origin becomes 0,0.
  return ColorRectangle(UI_Rectangle(0, 0, a.Width(), a.Height()), c);
}

bool UI_DrawingSurface::ColorRectangle(const UI_Rectangle& r, const UI_Color& c) {
  if (!dc_) return false;
  // A temporary brush is made and deleted on each call, so the surface's brush is untouched.
  // Pixels turns Left 2, Width 3 into the RECT 2 to 5, which covers pixels 2, 3 and 4.
  HBRUSH b = CreateSolidBrush(c.NativeForm());
  if (!b) return false;
  RECT rc = Pixels(r);
  bool ok = FillRect(Dc(dc_), &rc, b);
  DeleteObject(b);
  return ok;
}

bool UI_DrawingSurface::InvertRectangle(const UI_Rectangle& r) {
  if (!dc_) return false;
  RECT rc = Pixels(r);
  // Inverting the same rectangle twice gives back the original pixels.
  return InvertRect(Dc(dc_), &rc);
}

bool UI_DrawingSurface::DrawRectangle(const UI_Rectangle& r, short options) {
  if (!dc_) return false;
  // An empty rectangle has no pixels to draw: its Right or Bottom lies before its origin.
  if (!options || r.Width() < 1 || r.Height() < 1) return true;
  // A one-by-one rectangle is set as a single pixel in the pen's colour, whatever bits options
  // holds.
  if (r.Width() < 2 && r.Height() < 2)
    return SetPixel(Dc(dc_), int(r.Left()), int(r.Top()),
                    Pen().Descriptor().Color().NativeForm()) != CLR_INVALID;
  bool ok = true;
  if (options & 2) {
    RECT rc = Pixels(r);
    // FillRect takes the brush explicitly, so nothing needs to be selected; a brush without a
    // handle counts as failure.
    ok = brush_->Handle() && FillRect(Dc(dc_), &rc, static_cast<HBRUSH>(brush_->Handle()));
  }
  if (options & 1) {
    // The corners use Right and Bottom themselves. With Left 2 and Width 3, Right is 4, the same
    // last pixel that Pixels fills. The closing point repeats the first point.
    POINT pts[5] = {{LONG(r.Left()), LONG(r.Top())},
                    {LONG(r.Right()), LONG(r.Top())},
                    {LONG(r.Right()), LONG(r.Bottom())},
                    {LONG(r.Left()), LONG(r.Bottom())},
                    {LONG(r.Left()), LONG(r.Top())}};
    // Polyline runs before ok is tested, so the outline is drawn even when the fill failed.
    ok = Polyline(Dc(dc_), pts, 5) && ok;
  }
  return ok;
}

bool UI_DrawingSurface::DrawEllipse(const UI_Rectangle& r, short options) {
  if (!dc_) return false;
  if (!options) return true;
  // k lives until the return, so Ellipse sees the chosen pen and brush, and both are restored
  // afterwards.
  Strokes k(Dc(dc_), options, static_cast<HGDIOBJ>(brush_->Handle()));
  return Ellipse(Dc(dc_), int(r.Left()), int(r.Top()), int(r.Right()), int(r.Bottom()));
}

bool UI_DrawingSurface::DrawArc(const UI_Arc& a) {
  if (!dc_) return false;
  // The box goes through Pixels, so GDI's corner lies one past Right and Bottom. Only the current
  // pen is used.
  RECT b = Pixels(a.Rect());
  auto [p, q] = a.EndPoints();
  return Arc(Dc(dc_), b.left, b.top, b.right, b.bottom, int(p.XCoord()), int(p.YCoord()),
             int(q.XCoord()), int(q.YCoord()));
}

namespace {
// A chord or a pie over an arc's bounding rectangle and between its end points.
template <class F>
bool ArcFigure(HDC dc, short options, void* brush, const UI_Arc& a, F figure) {
  // The context check lives here because callers pass Dc(dc_) straight through.
  if (!dc) return false;
  if (!options) return true;
  Strokes k(dc, options, static_cast<HGDIOBJ>(brush));
  const UI_Rectangle& r = a.Rect();
  auto [p, q] = a.EndPoints();
  return figure(dc, int(r.Left()), int(r.Top()), int(r.Right()), int(r.Bottom()), int(p.XCoord()),
                int(p.YCoord()), int(q.XCoord()), int(q.YCoord()));
}
}  // namespace

bool UI_DrawingSurface::DrawChord(const UI_Chord& c, short options) {
  // GDI's Chord closes the arc with a straight line between its end points.
  return ArcFigure(Dc(dc_), options, brush_->Handle(), c.Arc(), Chord);
}

bool UI_DrawingSurface::DrawPieWedge(const UI_PieWedge& w, short options) {
  // GDI's Pie closes the arc with two lines to the centre of the box.
  return ArcFigure(Dc(dc_), options, brush_->Handle(), w.Arc(), Pie);
}

bool UI_DrawingSurface::DrawArc(const UI_Rectangle& box, long start, long subtended) {
  return DrawArc(UI_Arc(box, start, subtended));
}

bool UI_DrawingSurface::DrawChord(const UI_Rectangle& box, long start, long subtended,
                                  int options) {
  // options is narrowed to short before it reaches the figure.
  return DrawChord(UI_Chord(box, start, subtended), short(options));
}

bool UI_DrawingSurface::DrawPieWedge(const UI_Rectangle& box, long start, long subtended,
                                     int options) {
  return DrawPieWedge(UI_PieWedge(box, start, subtended), short(options));
}

bool UI_DrawingSurface::DrawPolygon(const UI_Point* points, short count, short options) {
  // Fewer than two points counts as failure.
  if (!dc_ || !points || count < 2) return false;
  if (!options) return true;
  bool ok = true;
  if (options & 2) {
    std::vector<POINT> pts;
    for (short i = 0; i < count; ++i) pts.push_back(At(points[i]));
    // WINDING also fills the areas that a self-crossing outline encloses, such as the middle of a
    // five-pointed star.
    HRGN rgn = CreatePolygonRgn(pts.data(), count, WINDING);
    ok = rgn && brush_->Handle() && FillRgn(Dc(dc_), rgn, static_cast<HBRUSH>(brush_->Handle()));
    // The region is deleted whether or not the fill worked.
    if (rgn) DeleteObject(rgn);
  }
  if (options & 1) {
    // The outline is the open polyline plus a closing edge from the last point back to the first;
    // ok reflects only the fill and that edge.
    DrawPolyLine(points, count);
    ok = DrawLine(points[count - 1], points[0]) && ok;
  }
  return ok;
}

short UI_DrawingSurface::DrawPolyLine(const UI_Point* points, short count) {
  // count is returned unchanged even when nothing is drawn.
  if (!points || count < 2) return count;
  for (short i = 1; i < count; ++i) DrawLine(points[i - 1], points[i]);
  return count;
}

bool UI_DrawingSurface::DrawPoint(const UI_Point& p) {
  if (!dc_) return false;
  // The point takes the brush's colour, not the pen's.
  return SetPixel(Dc(dc_), int(p.XCoord()), int(p.YCoord()),
                  Brush().Descriptor().Color().NativeForm()) != CLR_INVALID;
}

bool UI_DrawingSurface::DrawBitmap(const UI_Bitmap& b, const UI_Point& p) {
  if (!dc_ || !b.Handle()) return false;
  HDC mem = CreateCompatibleDC(Dc(dc_));
  if (!mem) return false;
  // Matching the mapping mode and converting the size to logical units lets the blit cover the
  // bitmap's pixels; in the default mode the size is unchanged.
  SetMapMode(mem, GetMapMode(Dc(dc_)));
  HGDIOBJ old = SelectObject(mem, static_cast<HGDIOBJ>(b.Handle()));
  POINT size = {LONG(b.Width()), LONG(b.Height())};
  DPtoLP(Dc(dc_), &size, 1);
  bool ok = BitBlt(Dc(dc_), int(p.XCoord()), int(p.YCoord()), size.x, size.y, mem, 0, 0, SRCCOPY);
  // The old object is selected back before DeleteDC, because a GDI bitmap can be selected into
  // only one context at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
  return ok;
}

bool UI_DrawingSurface::DrawBitmap(const UI_Bitmap& b, const std::vector<std::uint8_t>& mask,
                                   const UI_Point& p) {
  HDC dc = Dc(dc_);
  // The mask holds one bit per pixel, padded per row. The product is taken in 64 bits so that a
  // large width times height cannot wrap.
  std::uint64_t need = UI_DibRowBytes(b.Width(), 1) * std::uint64_t(b.Height());
  if (!b.Handle() || !dc || mask.size() < need) return false;
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } mono = {};
  mono.h.biSize = sizeof mono.h;
  mono.h.biWidth = LONG(b.Width());
  // A positive height makes the mask a bottom-up DIB: its first row is the bitmap's bottom row.
  mono.h.biHeight = LONG(b.Height());
  mono.h.biPlanes = 1;
  mono.h.biBitCount = 1;
  // Colour 0 stays zeroed, which is black, and colour 1 is white.
  mono.colors[1] = RGBQUAD{255, 255, 255, 0};
  auto* info = reinterpret_cast<const BITMAPINFO*>(&mono);
  HBITMAP m = CreateDIBitmap(dc, &mono.h, CBM_INIT, mask.data(), info, DIB_RGB_COLORS);
  if (!m) return false;
  HDC mem = CreateCompatibleDC(dc);
  bool ok = mem != nullptr;
  if (ok) {
    int x = int(p.XCoord()), y = int(p.YCoord()), w = int(b.Width()), h = int(b.Height());
    HGDIOBJ old = SelectObject(mem, m);
    // The AND pass clears the destination where the mask is black, and the XOR pass then paints
    // the bitmap there. Where the mask is white, D AND white is D, and D XOR B stays D wherever
    // the bitmap is black.
    ok = BitBlt(dc, x, y, w, h, mem, 0, 0, SRCAND);
    SelectObject(mem, static_cast<HGDIOBJ>(b.Handle()));
    // The XOR pass runs even when the AND pass failed.
    ok = BitBlt(dc, x, y, w, h, mem, 0, 0, SRCINVERT) && ok;
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  DeleteObject(m);
  return ok;
}

bool UI_DrawingSurface::DrawBitmap(const UI_BitmapData& pic, const UI_Point& at) {
  std::vector<std::uint8_t> bmp = pic.ToBmp();
  // A BMP has a 14-byte file header followed by a 40-byte info header, so anything under 54 bytes
  // is refused.
  if (!dc_ || bmp.size() < 54) return false;
  auto* info = reinterpret_cast<const BITMAPINFO*>(bmp.data() + 14);
  // Bytes 10 to 13 hold the little-endian offset of the pixel data.
  std::uint32_t off = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | std::uint32_t(bmp[13]) << 24;
  // Starting at scan 0 with Height lines draws every row unscaled.
  return SetDIBitsToDevice(Dc(dc_), int(at.XCoord()), int(at.YCoord()), DWORD(pic.Width()),
                           DWORD(pic.Height()), 0, 0, 0, UINT(pic.Height()), bmp.data() + off, info,
                           DIB_RGB_COLORS) != 0;
}

bool UI_DrawingSurface::WriteString(const CL_String& s, const UI_Rectangle& r, short alignment) {
  if (!dc_) return false;
  WideText w = Wide(s.AsPtr());
  RECT rc = Pixels(r);
  // 0 aligns left, 2 centres, and any other value, such as 1, aligns right.
  UINT flag = alignment == 0 ? DT_LEFT : alignment == 2 ? DT_CENTER : DT_RIGHT;
  // The background mode is made transparent only for this call and then restored.
  int was = SetBkMode(Dc(dc_), TRANSPARENT);
  bool ok = DrawTextW(Dc(dc_), w.c_str(), int(w.s.size()), &rc, flag) != 0;
  SetBkMode(Dc(dc_), was);
  return ok;
}

bool UI_DrawingSurface::DrawText(const char* text, const UI_Point& at) {
  if (!dc_) return false;
  WideText w = Wide(text);
  // Unlike WriteString, DrawText leaves the background mode transparent.
  SetBkMode(Dc(dc_), TRANSPARENT);
  return TextOutW(Dc(dc_), int(at.XCoord()), int(at.YCoord()), w.c_str(), int(w.s.size()));
}

short UI_DrawingSurface::TextWidth(const char* text) const {
  if (!dc_) return 0;
  WideText w = Wide(text);
  SIZE size = {};
  // 0 means both failure and empty text; the width is in the current font's logical units, cut to
  // short.
  if (!GetTextExtentPoint32W(Dc(dc_), w.c_str(), int(w.s.size()), &size)) return 0;
  return short(size.cx);
}

bool UI_DrawingSurface::SaveAttributes() {
  if (!dc_ || !pen_ || !brush_ || !font_) return false;
  // All three descriptions are pushed by value, and a push needs all three objects present.
  saved_.push_back({pen_->Descriptor(), brush_->Descriptor(), font_->Descriptor()});
  return true;
}

bool UI_DrawingSurface::RestoreAttributes() {
  if (!dc_ || !pen_ || !brush_ || !font_ || saved_.empty()) return false;
  SurfaceAttributes a = saved_.back();
  saved_.pop_back();
  *pen_ = a.pen;
  *brush_ = a.brush;
  *font_ = a.font;
  return true;
}

bool UI_DrawingSurface::UseSystemFont() {
  if (dc_) SelectObject(Dc(dc_), GetStockObject(SYSTEM_FONT));
  return true;
}

bool UI_DrawingSurface::UseOwnFont() {
  if (dc_ && font_ && font_->Handle()) SelectObject(Dc(dc_), static_cast<HGDIOBJ>(font_->Handle()));
  return true;
}

// --- UI_DisplaySurface

namespace {
// Without a client or its window the surface has no context and each draw returns false.
void* WindowDc(UI_VisualObject* client) {
  return client && client->WindowHandle() ? GetDC(Hwnd(client->WindowHandle())) : nullptr;
}
}  // namespace

UI_DisplaySurface::UI_DisplaySurface(UI_VisualObject* client)
    : UI_DrawingSurface(WindowDc(client), false), client_(client), borrowed_(false) {
  Init();
}

UI_DisplaySurface::UI_DisplaySurface(UI_VisualObject* client, void* paint_context)
    : UI_DrawingSurface(paint_context, false), client_(client), borrowed_(true) {
  Init();
}

void UI_DisplaySurface::Init() {
  // The ground is the one the window paints: the dialogs' face in the three-dimensional
  // look, else the client's background colour; the brush starts as that ground.
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // GetSysColor gives channels from 0 to 255, scaled here to fractions: 192 becomes about 0.753.
  UI_Color ground(GetRValue(face) / 255.0, GetGValue(face) / 255.0, GetBValue(face) / 255.0);
  if (client_ && !client_->Uses3DLook()) ground = client_->Background();
  if (dc_) {
    HDC dc = Dc(dc_);
    ppi_x_ = GetDeviceCaps(dc, LOGPIXELSX);
    ppi_y_ = GetDeviceCaps(dc, LOGPIXELSY);
    // Pixels per millimetre times 1000: 96 per inch gives 96000 / 25.4 = 3779.5, truncated to
    // 3779.
    horz_ppmm_ = long(std::trunc(ppi_x_ * 1000 / 25.4));
    vert_ppmm_ = long(std::trunc(ppi_y_ * 1000 / 25.4));
    SetBkColor(dc, ground.NativeForm());
  }
  *brush_ = UI_BrushDescriptor(ground, 2);
  *pen_ = UI_PenDescriptor(1, UI_Color(0), 1);
  // The client's font is the surface's until it is given one of its own.
  if (UI_Font* shown = client_ ? client_->Font() : nullptr) {
    // The client's font is borrowed through TakeFont with no owner.
    Font(*shown);
  } else {
    auto f = std::make_unique<UI_Font>();
    UI_Font* raw = f.get();
    TakeFont(raw, std::move(f));
  }
}

UI_DisplaySurface::~UI_DisplaySurface() {
  // The context is released only after the font has let go of it, and only if GetDC supplied it.
  void* dc = dc_;
  DropAttributes();
  if (dc && !borrowed_) ReleaseDC(Hwnd(client_->WindowHandle()), Dc(dc));
}

bool UI_DisplaySurface::SetBackground(const UI_Color& c) {
  return dc_ && SetBkColor(Dc(dc_), c.NativeForm()) != CLR_INVALID;
}

const char* UI_DisplaySurface::ClassName() const {
  return "UI_DisplaySurface";
}

UI_Rectangle UI_DisplaySurface::DrawingArea() const {
  // Without a client the area is the whole device, as measured when the surface was built.
  return client_ ? client_->Shape() : UI_Rectangle(0, 0, device_width_, device_height_);
}

UI_Rectangle UI_DisplaySurface::DrawingAreaInInches() const {
  UI_Rectangle a = DrawingArea();
  // 960 pixels at 96 per inch gives 10; an unknown resolution gives 0 rather than dividing by
  // zero.
  return UI_Rectangle(0, 0, ppi_x_ ? a.Width() / ppi_x_ : 0, ppi_y_ ? a.Height() / ppi_y_ : 0);
}

bool UI_DisplaySurface::Font(UI_Font& f) {
  TakeFont(&f, nullptr);
  return true;
}

bool UI_DisplaySurface::DrawBitmap(const UI_Bitmap& b, const UI_Point& p) {
  if (!dc_ || !b.Handle()) return false;
  HPALETTE old = nullptr;
  if (b.Palette()) {
    // The bitmap's palette is selected as a foreground palette and realized before the blit, then
    // the old palette is put back.
    old = SelectPalette(Dc(dc_), static_cast<HPALETTE>(b.Palette()), FALSE);
    RealizePalette(Dc(dc_));
  }
  bool ok = UI_DrawingSurface::DrawBitmap(b, p);
  if (old) SelectPalette(Dc(dc_), old, FALSE);
  return ok;
}

bool UI_DisplaySurface::SaveAttributes() {
  if (!UI_DrawingSurface::SaveAttributes()) return false;
  // A mode is pushed only when the base push succeeded, so both stacks keep the same depth.
  modes_.push_back(Mode());
  return true;
}

bool UI_DisplaySurface::RestoreAttributes() {
  if (!UI_DrawingSurface::RestoreAttributes()) return false;
  if (!modes_.empty()) {
    Mode(modes_.back());
    modes_.pop_back();
  }
  return true;
}

bool UI_DisplaySurface::Mode(int m) {
  // An index outside 0 to 15 is rejected before the context is touched.
  if (m < 0 || m >= 16) {
    CL_Error::Warning("UI_DisplaySurface::Mode: invalid parameter %d", m);
    return false;
  }
  return dc_ && SetROP2(Dc(dc_), kModes[m]) != 0;
}

int UI_DisplaySurface::Mode() const {
  if (!dc_) return 0;
  int rop = GetROP2(Dc(dc_));
  for (int i = 0; i < 16; ++i)
    if (kModes[i] == rop) return i;
  // An unmatched operation, or no context, reads back as 0.
  return 0;
}

// --- UI_PaintWindow

const char* UI_PaintWindow::ClassName() const {
  return "UI_PaintWindow";
}

std::intptr_t UI_PaintWindow::HandleNativeMessage(std::uint32_t msg, std::uintptr_t wp,
                                                  std::intptr_t lp) {
  // BeginPaint and EndPaint are paired even without a handler, so the update region is validated
  // each time.
  if (msg != WM_PAINT) return DefaultProc(msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Hwnd(handle_), &ps);
  if (dc && paint_) {
    // s is destroyed at the end of the block, before EndPaint, so its font lets go while the
    // context is still valid.
    UI_DisplaySurface s(this, dc);
    paint_(s);
  }
  EndPaint(Hwnd(handle_), &ps);
  return 0;
}

// --- the surface of a visual object

UI_DrawingSurface* UI_VisualObject::DrawingSurface() {
  if (!surface_) surface_ = std::make_unique<UI_DisplaySurface>(this);
  // The object's font is applied on every request; TakeFont ignores it when it is already the
  // current font.
  if (font_) surface_->Font(*font_);
  return surface_.get();
}

UI_DrawingSurface* UI_VisualObject::CurrentSurface() const {
  return surface_.get();
}

bool UI_VisualObject::DeleteDrawingSurface() {
  // The next DrawingSurface call builds a fresh surface with a new context.
  surface_.reset();
  return true;
}
