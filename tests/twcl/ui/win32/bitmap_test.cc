// Pictures on Wine's GDI: BMP files through bitmaps and DIBs, drawing on bitmap surfaces,
// screen capture, and the picture button. Runs under Xvfb.
#include "twcl/ui/bitmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../collect_warnings.h"
#include "../test_picture.h"
#include "build_interface.h"
#include "read_back.h"
#include "twcl/ui/dibutil.h"
#include "twcl/ui/picture_button.h"
#include "twcl/ui/probe.h"
#include "twcl/ui/shapes.h"

namespace {

constexpr long kDeg = 64;
constexpr std::uint32_t kWmKeyDown = 0x0100, kWmKeyUp = 0x0101, kWmLButtonDown = 0x0201,
                        kWmLButtonUp = 0x0202, kVkSpace = 0x20, kMkLButton = 1;

// A 24-bit pixel value as the picture classes hold it: the file's bytes blue, green, red.
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  // Red goes to the low byte and blue to bits 16 to 23, so Rgb(255, 0, 0) is 0x0000FF and Rgb(0,
  // 0, 255) is 0xFF0000; kBlack, all channels zero, is simply 0.
  return b << 16 | g << 8 | r;
}
constexpr std::uint32_t kWhite = Rgb(255, 255, 255), kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255),
                        kGreen = Rgb(0, 255, 0), kLight = Rgb(224, 224, 224),
                        kFace = Rgb(192, 192, 192), kDark = Rgb(128, 128, 128), kBlack = 0;

// Packs x into the low 16 bits and y into the high 16 bits, as a mouse message's lParam carries
// them; a negative coordinate goes through int16 first, so Point(-30, 200) is 0x00C8FFE2.
std::intptr_t Point(long x, long y) {
  return std::intptr_t(std::uint16_t(std::int16_t(x)) |
                       std::uint32_t(std::uint16_t(std::int16_t(y))) << 16);
}

// Gives each test its own temporary directory and deletes every file handed out by File when the
// test ends.
class BitmapTest : public CollectWarnings {
 protected:
  void SetUp() override {
    CollectWarnings::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp needs the trailing XXXXXX; an unset or empty TMPDIR falls back to /tmp.
    dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/twbitmap.XXXXXX";
    // mkdtemp rewrites the X's inside dir_'s own buffer, so from here on dir_ names the directory
    // actually made.
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override {
    // Pending UI events are handled before the files go and before the base class's TearDown runs.
    UI_Controller::Instance().FlushEventQueue();
    for (const auto& f : files_) std::remove(f.c_str());
    // rmdir only removes an empty directory, which is why every recorded file is removed first.
    rmdir(dir_.c_str());
    CollectWarnings::TearDown();
  }
  // Records the path for TearDown; the same name given twice, as in the round-trip loop, yields
  // the same path recorded twice.
  std::string File(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(BitmapTest, FilesRoundTripThroughBitmapsAndDibs) {
  // w and h in pixels, bits the depth, core true when the file is written with the older core
  // header instead of the info header.
  struct Case {
    short w, h, bits;
    bool core;
  } cases[] = {{33, 3, 1, false}, {5, 4, 4, false}, {7, 2, 8, false}, {3, 3, 24, false},
               {9, 2, 1, true},   {4, 4, 8, true},  {6, 5, 24, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.core ? " core" : " info"));
    UI_BitmapData pic = TestPicture(c.w, c.h, c.bits);
    // Both names are reused on each pass, so each case overwrites the previous case's files.
    std::string in = File("in.bmp"), out = File("out.bmp");
    // The second argument chooses the core header for the file.
    ASSERT_TRUE(pic.WriteTo(in.c_str(), c.core));

    UI_Bitmap b;
    // A file with the older core header is no DIB file for a bitmap.
    if (c.core) {
      EXPECT_FALSE(b.BuildFrom(in.c_str()));
      EXPECT_EQ(b.Handle(), nullptr);
      continue;
    }
    ASSERT_TRUE(b.BuildFrom(in.c_str()));
    EXPECT_NE(b.Handle(), nullptr);
    EXPECT_EQ(b.Width(), c.w);
    EXPECT_EQ(b.Height(), c.h);
    EXPECT_EQ(b.BitCount(), c.bits);
    // Of these depths, only the 8-bit case expects a palette to be made.
    EXPECT_EQ(b.Palette() != nullptr, c.bits == 8);
    EXPECT_EQ(DIBWidth(b.Dib()), c.w);
    EXPECT_EQ(DIBHeight(b.Dib()), c.h);
    EXPECT_EQ(DIBColorCount(b.Dib()), pic.ColorCount());
    // The DIB holds four bytes per colour entry, while the picture's table is compared below at
    // three bytes per colour.
    EXPECT_EQ(DIBColorTableSize(b.Dib()), pic.ColorCount() * 4);
    // Zero means the DIB was written.
    ASSERT_EQ(SaveDIBFile(b.Dib(), out.c_str()), 0);
    UI_BitmapData back;
    ASSERT_TRUE(back.ReadFrom(out.c_str()));
    EXPECT_EQ(back.Pixels(), pic.Pixels());
    ASSERT_EQ(back.ColorCount(), pic.ColorCount());
    // 24-bit pictures have no colour table, so there is nothing to compare.
    if (pic.ColorCount()) {
      EXPECT_EQ(
          0, std::memcmp(back.ColorTable(), pic.ColorTable(), std::size_t(pic.ColorCount()) * 3));
    }

    // From numbers: the DIB kept is the bitmap's at the screen's depth (24 bits here),
    // whatever the picture's.
    UI_Bitmap m;
    ASSERT_TRUE(m.BuildFrom(pic));
    EXPECT_EQ(m.BitCount(), 24);
    EXPECT_EQ(DIBBitCount(m.Dib()), 24);
    EXPECT_EQ(DIBWidth(m.Dib()), c.w);
    // Reading the bitmap back gives the screen's depth, not the 1, 4 or 8 bits it was built from.
    ASSERT_TRUE(m.ToData(&back));
    EXPECT_EQ(back.BitCount(), 24);
  }

  // The bitmap itself holds the picture: drawn and read back from a surface.
  UI_BitmapData pic = TestPicture(9, 7, 24);
  UI_Bitmap b;
  ASSERT_TRUE(b.BuildFrom(pic));
  UI_BitmapSurface s(30, 20);
  // The picture goes at (5, 6); the surface starts white.
  ASSERT_TRUE(b.DrawOn(s, UI_Point(5, 6)));
  EXPECT_EQ(Pixels(s, UI_Rectangle(5, 6, 9, 7)).Pixels(), pic.Pixels());
  // Column 4 is just left of the picture, so it keeps the surface's white.
  EXPECT_EQ(At(Pixels(s, UI_Rectangle(0, 0, 30, 20)), 4, 6), kWhite);

  // 24 bits through ConvertDIB to 8 and back keeps what an 8-bit table can hold.
  UI_BitmapData grey(2, 1, 24, 0, nullptr, std::vector<std::uint32_t>{kWhite, kBlack}.data());
  UI_Bitmap g;
  ASSERT_TRUE(g.BuildFrom(grey));
  // The result is a new DIB of its own, released at the end of the test together with the second
  // conversion.
  UI_DibHandle eight = ConvertDIB(g.Dib(), 8, UI_DibRgb);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(DIBBitCount(eight), 8);
  UI_DibHandle again = ConvertDIB(eight, 24, UI_DibRgb);
  UI_BitmapData back;
  ASSERT_TRUE(DIBToData(again, &back));
  EXPECT_EQ(back.Pixels(), grey.Pixels());
  // Each refused conversion shows up as a null handle.
  EXPECT_EQ(ConvertDIB(eight, 16, UI_DibRgb), nullptr);  // a refused pair
  EXPECT_EQ(ConvertDIB(eight, 0, UI_DibRle4), nullptr);  // RLE4 of 8 bits
  EXPECT_EQ(ConvertBitmapToDIB(g.Handle(), 0, UI_DibRgb, nullptr), nullptr);
  ReleaseDIB(eight);
  ReleaseDIB(again);
  // gtest evaluates the streamed message only when the check fails, so g_warnings[0] is read only
  // when the list is not empty.
  EXPECT_TRUE(g_warnings.empty()) << g_warnings[0];
}

TEST_F(BitmapTest, BadFilesAndNamesAreRefused) {
  // An 8x4 picture at 8 bits: 32 bytes of pixel rows follow the headers and the colour table, and
  // every case below edits a copy of these bytes.
  const std::vector<std::uint8_t> good = TestPicture(8, 4, 8).ToBmp();
  // An ASSERT inside this lambda returns only from the lambda; with no bytes the file is created
  // empty.
  auto write = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  };
  using Edit = std::function<void(std::vector<std::uint8_t>&)>;
  struct Case {
    const char* name;
    Edit edit;  // null: no file at all
    const char* read_warning;
  } cases[] = {
      {"missing", nullptr, "File Not Found!"},
      {"empty", [](auto& b) { b.clear(); }, "UI_Bitmap::ReadFrom: Read failed on header"},
      {"rows cut", [](auto& b) { b.resize(b.size() - 5); },
       "UI_BitmapData::ReadData: read of bits failed"},
      {"height huge",
       [](auto& b) {
         // The height field sits at bytes 22 to 25 of the standard BMP layout; these bytes make it
         // 0x7FFFFFFF, little-endian.
         b[22] = b[23] = b[24] = 0xff;
         b[25] = 0x7f;
       },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"colours used huge", [](auto& b) { b[46] = b[47] = b[48] = b[49] = 0xff; },
       "UI_Bitmap::ReadFrom: Invalid bitmap file"},
      {"RLE", [](auto& b) { b[30] = 1; }, "UI_Bitmap::ReadFrom: File "},
      {"bits offset past the end", [](auto& b) { b[13] = 0x7f; }, "UI_Bitmap::ReadFrom: seek to"},
  };
  // Built once before the loop, so each failed BuildFrom below can be checked for keeping this
  // 3-by-2 picture.
  UI_Bitmap kept;
  ASSERT_TRUE(kept.BuildFrom(TestPicture(3, 2, 24)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = File(std::string("bad-") + c.name + ".bmp");
    if (c.edit) {
      // Each case starts from a fresh copy of the good bytes.
      std::vector<std::uint8_t> bytes = good;
      c.edit(bytes);
      write(path, bytes);
    }
    g_warnings.clear();
    EXPECT_EQ(ReadDIBFile(path.c_str()), nullptr);
    ASSERT_EQ(g_warnings.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks that the warning begins with
    // the expected text.
    EXPECT_EQ(g_warnings[0].rfind(c.read_warning, 0), 0u) << g_warnings[0];

    g_warnings.clear();
    EXPECT_FALSE(kept.BuildFrom(path.c_str()));
    ASSERT_EQ(g_warnings.size(), 1u);
    // With no file at all, the warning comes from BuildFrom itself and names the path; otherwise
    // it is the reader's warning passed on.
    if (!c.edit)
      EXPECT_EQ(g_warnings[0], "UI_Bitmap::BuildFrom: cannot read file '" + path + "'");
    else
      EXPECT_EQ(g_warnings[0].rfind(c.read_warning, 0), 0u) << g_warnings[0];
    EXPECT_EQ(kept.Width(), 3);  // a failed build keeps the picture it had
    EXPECT_NE(kept.Handle(), nullptr);
  }

  g_warnings.clear();
  UI_Bitmap sys;
  // A name starting with '+' picks one of the system's OBM bitmaps instead of opening a file.
  EXPECT_TRUE(sys.BuildFrom("+OBM_CLOSE"));
  EXPECT_NE(sys.Handle(), nullptr);
  EXPECT_GT(sys.Width(), 0);
  EXPECT_NE(sys.Dib(), nullptr);
  // Names match whole: the pressed arrow is not the plain one.
  UI_Bitmap up, pressed;
  UI_BitmapData a, b;
  ASSERT_TRUE(up.BuildFrom("+OBM_UPARROW") && up.ToData(&a));
  ASSERT_TRUE(pressed.BuildFrom("+OBM_UPARROWD") && pressed.ToData(&b));
  EXPECT_NE(a.Pixels(), b.Pixels());
  EXPECT_TRUE(sys.BuildFrom("+OBM_NO_SUCH"));  // no such system bitmap: empty, no error
  EXPECT_EQ(sys.Handle(), nullptr);
  EXPECT_EQ(sys.Width(), 0);

  // The return codes differ by cause: 20 for a null DIB, 4 for a path whose directory does not
  // exist; neither case adds a warning, as the last check shows.
  EXPECT_EQ(SaveDIBFile(nullptr, File("none.bmp").c_str()), 20);
  UI_DibHandle dib = NewDIB(4, 4, 8);
  EXPECT_EQ(SaveDIBFile(dib, (dir_ + "/no/such/dir.bmp").c_str()), 4);
  EXPECT_EQ(DIBWidth(nullptr), 0);
  ReleaseDIB(dib);
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(BitmapTest, ShapesDrawOnBitmapSurfaces) {
  UI_BitmapSurface s(300, 100);
  ASSERT_TRUE(s.IsReady());
  s.SetPen(UI_PenDescriptor(1, UI_Color(3), 1));
  s.SetBrush(UI_BrushDescriptor(UI_Color(3), 2));
  // Colour 3 shows as kRed in the probes; the wedge from 0 to 90 degrees fills the upper right
  // quarter of the circle centred at (50, 50), so (70, 30) is inside and (30, 70) is not.
  ASSERT_TRUE(UI_PieWedge(UI_Rectangle(0, 0, 100, 100), 0, 90 * kDeg).Fill(s));
  s.SetPen(UI_PenDescriptor(1, UI_Color(2), 1));
  s.SetBrush(UI_BrushDescriptor(UI_Color(2), 2));
  // The chord's line runs from (150, 0) to (200, 50), where x - y = 150: (185, 20) gives 165, on
  // the outer side, and is filled, while (160, 40) gives 120, on the centre's side, and stays
  // white.
  ASSERT_TRUE(UI_Chord(UI_Rectangle(100, 0, 100, 100), 0, 90 * kDeg).Fill(s));
  s.SetPen(UI_PenDescriptor(1, UI_Color(1), 1));
  // An arc draws only its outline, in colour 1, which reads back as kGreen, so its interior stays
  // white.
  ASSERT_TRUE(UI_Arc(UI_Rectangle(200, 0, 100, 100), 0, 90 * kDeg).DrawOn(s));
  UI_BitmapData d = Pixels(s, s.DrawingArea());

  struct Probe {
    const char* what;
    long x, y;
    std::uint32_t want;
  } probes[] = {
      {"inside the wedge", 70, 30, kRed},   {"outside the wedge", 30, 70, kWhite},
      {"inside the chord", 185, 20, kBlue}, {"between chord and centre", 160, 40, kWhite},
      {"arc's interior", 260, 40, kWhite},
  };
  for (const auto& p : probes) EXPECT_EQ(At(d, p.x, p.y), p.want) << p.what;
  // The arc runs through the upper right quarter only.
  int upper = 0, lower = 0;
  for (long y = 0; y < 100; ++y)
    for (long x = 200; x < 300; ++x)
      if (At(d, x, y) == kGreen) ++(x >= 245 && y <= 55 ? upper : lower);
  EXPECT_GT(upper, 50);
  EXPECT_EQ(lower, 0);

  struct Panel {
    long style;
    std::uint32_t top_left, bottom_edge;
  } panels[] = {{0, kLight, kBlack}, {1, kDark, kWhite}};
  for (const auto& p : panels) {
    SCOPED_TRACE(p.style);
    UI_BitmapSurface t(60, 30);
    ASSERT_TRUE(UI_ShadowRectangle(10, 5, 40, 20, p.style, 2).DrawOn(t));
    UI_BitmapData q = Pixels(t, t.DrawingArea());
    EXPECT_EQ(At(q, 10, 5), kBlack);  // the frame
    EXPECT_EQ(At(q, 11, 6), p.top_left);
    EXPECT_EQ(At(q, 30, 15), kFace);
    EXPECT_EQ(At(q, 30, 24), p.bottom_edge);
    EXPECT_EQ(At(q, 5, 5), kWhite);  // nothing outside
  }
}

TEST_F(BitmapTest, MaskedDrawingLetsTheSurfaceShowThrough) {
  // Left half red; the right half black, where the mask lets the surface through.
  std::vector<std::uint32_t> px = {kRed, kRed, kBlack, kBlack, kRed, kRed, kBlack, kBlack};
  UI_Bitmap b;
  ASSERT_TRUE(b.BuildFrom(UI_BitmapData(4, 2, 24, 0, nullptr, px.data())));
  // Each mask row takes four bytes, since rows are padded to 32 bits; 0x30 sets the bits of
  // columns 2 and 3, counted from the high bit, and those are the columns where the green surface
  // shows.
  const std::vector<std::uint8_t> mask = {0x30, 0, 0, 0, 0x30, 0, 0, 0};  // 0011 in each row
  UI_BitmapSurface s(10, 10);
  s.SetPen(UI_PenDescriptor(1, UI_Color(1), 1));
  s.SetBrush(UI_BrushDescriptor(UI_Color(1), 2));
  // Fills the whole surface with colour 1, the green expected through the mask.
  s.DrawRectangle(UI_Rectangle(0, 0, 10, 10), 2);
  ASSERT_TRUE(b.DrawOn(s, mask, UI_Point(3, 4)));
  EXPECT_EQ(Pixels(s, UI_Rectangle(3, 4, 4, 2)).Pixels(),
            (std::vector<std::uint32_t>{kRed, kRed, kGreen, kGreen, kRed, kRed, kGreen, kGreen}));
  // A mask too short for the picture: refused, nothing drawn.
  EXPECT_FALSE(b.DrawOn(s, std::vector<std::uint8_t>(7, 0), UI_Point(0, 0)));
  EXPECT_EQ(At(Pixels(s, s.DrawingArea()), 0, 0), kGreen);
}

// Every shape kind, on a white ground.
void Scene(UI_DrawingSurface& s) {
  s.SetPen(UI_PenDescriptor(1, UI_Color(4), 1));
  s.SetBrush(UI_BrushDescriptor(UI_Color(4), 2));
  s.DrawRectangle(UI_Rectangle(0, 0, 240, 110), 2);
  s.SetPen(UI_PenDescriptor(1, UI_Color(3), 1));
  s.SetBrush(UI_BrushDescriptor(UI_Color(3), 2));
  UI_PieWedge(UI_Rectangle(5, 5, 70, 70), 30 * kDeg, 200 * kDeg).Fill(s);
  s.SetPen(UI_PenDescriptor(1, UI_Color(2), 1));
  s.SetBrush(UI_BrushDescriptor(UI_Color(2), 2));
  UI_Chord(UI_Rectangle(80, 5, 70, 70), 300 * kDeg, 160 * kDeg).Fill(s);
  s.SetPen(UI_PenDescriptor(1, UI_Color(1), 1));
  UI_Arc(UI_Rectangle(155, 5, 70, 70), 45 * kDeg, 300 * kDeg).DrawOn(s);
  UI_ShadowRectangle(5, 80, 100, 25, 0, 3).DrawOn(s);
  UI_ShadowRectangle(120, 80, 100, 25, 1, 2).DrawOn(s);
}

// A child table holding nothing but its end record.
const UI_ChildDescriptor kNoChildren[] = {{UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};

TEST_F(BitmapTest, CaptureOfAWindowRegion) {
  UI_CompositeVObject window(nullptr, kNoChildren, false, UI_Rectangle(40, 40, 200, 120), -1,
                             "capture");
  auto* paint =
      new UI_PaintWindow(&window, UI_Rectangle(0, 0, 200, 120), 5, [](UI_DrawingSurface& s) {
        s.SetPen(UI_PenDescriptor(1, UI_Color(1), 1));
        s.SetBrush(UI_BrushDescriptor(UI_Color(1), 2));
        s.DrawRectangle(UI_Rectangle(0, 0, 200, 120), 2);
      });
  ASSERT_TRUE(BuildInterface(window));
  // Lets the paint window paint before it is captured.
  UI_Controller::Instance().FlushEventQueue();

  UI_DibHandle dib = WindowToDIB(paint->WindowHandle(), 2);
  ASSERT_NE(dib, nullptr);
  UI_BitmapData d;
  ASSERT_TRUE(DIBToData(dib, &d));
  ReleaseDIB(dib);
  EXPECT_EQ(d.Width(), 200);
  EXPECT_EQ(d.Height(), 120);
  std::size_t green = 0;
  for (std::uint32_t v : d.Pixels()) green += v == kGreen;
  // Every captured pixel must be the fill colour, so the capture covers exactly the painted area.
  EXPECT_EQ(green, d.Pixels().size());

  // Only the part on the screen is kept: x from -50 to 50 leaves 50 columns, y from -30 to 70
  // leaves 70 rows.
  UI_DibHandle clipped = ScreenRectToDIB(UI_Rectangle(-50, -30, 100, 100));
  EXPECT_EQ(DIBWidth(clipped), 50);
  EXPECT_EQ(DIBHeight(clipped), 70);
  ReleaseDIB(clipped);
  // A zero-width rectangle gives no DIB.
  EXPECT_EQ(ScreenRectToDIB(UI_Rectangle(10, 10, 0, 5)), nullptr);
  EXPECT_EQ(WindowToBitmap(paint->WindowHandle(), 3), nullptr);
  EXPECT_EQ(WindowToDIB(nullptr, 1), nullptr);
}

TEST_F(BitmapTest, ShapesLookTheSameOnWindowsAndBitmaps) {
  UI_CompositeVObject window(nullptr, kNoChildren, false, UI_Rectangle(30, 200, 240, 110), -1,
                             "scene");
  auto* paint = new UI_PaintWindow(&window, UI_Rectangle(0, 0, 240, 110), 5, Scene);
  ASSERT_TRUE(BuildInterface(window));
  UI_Controller::Instance().FlushEventQueue();
  UI_DibHandle dib = WindowToDIB(paint->WindowHandle(), 2);
  UI_BitmapData shown;
  ASSERT_TRUE(DIBToData(dib, &shown));
  ReleaseDIB(dib);

  UI_BitmapSurface b(240, 110);
  Scene(b);
  UI_BitmapData drawn = Pixels(b, b.DrawingArea());
  ASSERT_EQ(shown.Width(), drawn.Width());
  ASSERT_EQ(shown.Height(), drawn.Height());
  // differ counts pixels where window and bitmap disagree; inked counts non-white pixels, so an
  // empty scene on both sides cannot pass.
  long differ = 0, inked = 0;
  for (std::size_t i = 0; i < drawn.Pixels().size(); ++i) {
    differ += shown.Pixels()[i] != drawn.Pixels()[i];
    inked += drawn.Pixels()[i] != kWhite;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(inked, 5000);
}

struct SelectCounter {
  int count = 0;
  // Counts each Event_Select it is bound to and returns true.
  bool On(const UI_Event&) {
    ++count;
    return true;
  }
};

TEST_F(BitmapTest, PictureButtonSelectsOnEveryRelease) {
  std::vector<std::uint32_t> px(16 * 16, kBlue);
  // A plain blue 16x16 picture; the 80x50 button stretches it, so its centre at (40, 25) must be
  // blue.
  UI_BitmapData pic(16, 16, 24, 0, nullptr, px.data());
  const UI_ChildDescriptor table[] = {
      {UI_KindBitmapButton, 40, 10, 10, 80, 50, true, "Picture", &pic},
      {UI_KindPushButton, 41, 100, 10, 80, 26, true, "Other", nullptr},
      {UI_KindEnd, 0, 0, 0, 0, 0, false, nullptr, nullptr}};
  UI_CompositeVObject window(nullptr, table, false, UI_Rectangle(60, 60, 200, 80), -1, "picture");
  ASSERT_TRUE(BuildInterface(window));
  auto* button = dynamic_cast<UI_BitmapPushButton*>(window.Child(40));
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(button->ClassName(), "UI_BitmapPushButton");
  EXPECT_NE(button->Bitmap()->Handle(), nullptr);
  SelectCounter counter;
  button->AddEventBinding(Event_Select,
                          UI_EventBinding1<SelectCounter>(&counter, &SelectCounter::On));
  UI_NativeHandle h = button->WindowHandle();
  auto look = [&] {
    UI_BitmapData d;
    UI_DibHandle dib = WindowToDIB(h, 2);
    EXPECT_TRUE(DIBToData(dib, &d));
    ReleaseDIB(dib);
    return d;
  };
  // Lets the button paint before its first capture.
  UI_Controller::Instance().FlushEventQueue();
  UI_BitmapData up = look();
  EXPECT_EQ(At(up, 1, 1), kLight);   // raised
  EXPECT_EQ(At(up, 40, 25), kBlue);  // the picture, stretched into the middle

  // selects and down are the totals expected after each step, since the steps run in order on the
  // same button.
  struct Step {
    const char* what;
    std::function<void()> act;
    int selects;
    bool down;
  } steps[] = {
      // The user's input comes through the queue, as the loop hands it on.
      {"press", [&] { UI_ProbePost(h, kWmLButtonDown, kMkLButton, Point(5, 5)); }, 0, true},
      {"release on it", [&] { UI_ProbePost(h, kWmLButtonUp, 0, Point(5, 5)); }, 1, false},
      {"press again", [&] { UI_ProbePost(h, kWmLButtonDown, kMkLButton, Point(5, 5)); }, 1, true},
      {"release over another window", [&] { UI_ProbePost(h, kWmLButtonUp, 0, Point(-30, 200)); }, 2,
       false},
      // Every release selects, also one without a press before it.
      {"a release without a press", [&] { UI_ProbePost(h, kWmLButtonUp, 0, Point(5, 5)); }, 3,
       false},
      {"space down", [&] { UI_ProbePost(h, kWmKeyDown, kVkSpace, 1); }, 3, true},
      {"space repeats", [&] { UI_ProbePost(h, kWmKeyDown, kVkSpace, 1 | 1 << 30); }, 3, true},
      {"space up", [&] { UI_ProbePost(h, kWmKeyUp, kVkSpace, 1); }, 4, false},
      {"a click request", [&] { UI_ProbePostClick(h); }, 5, false},
  };
  for (const auto& s : steps) {
    // Each action only posts; the flush that follows delivers the message before the checks.
    s.act();
    UI_Controller::Instance().FlushEventQueue();
    EXPECT_EQ(counter.count, s.selects) << s.what;
    EXPECT_EQ(button->IsDown(), s.down) << s.what;
    // A picture button shows raised (its ShowsRaised), pressed or not.
    EXPECT_EQ(At(look(), 1, 1), kLight) << s.what;
  }
  // After the last step the button still shows raised.
  EXPECT_EQ(At(look(), 1, 1), kLight);
  EXPECT_TRUE(g_warnings.empty());
}

}  // namespace
