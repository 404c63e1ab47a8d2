// The wizard's pictures, drawn once from a few shapes, and the font size rule.
#include "pictures.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tw::install::gui {
namespace {

// The shared palette: the sixteen colours of the standard VGA set.
constexpr std::uint8_t kPalette[16 * 3] = {0,   0,   0,   128, 0, 0,   0, 128, 0,   128, 128, 0,
                                           0,   0,   128, 128, 0, 128, 0, 128, 128, 192, 192, 192,
                                           128, 128, 128, 255, 0, 0,   0, 255, 0,   255, 255, 0,
                                           0,   0,   255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
// Palette indices into kPalette; the canvas stores one of these per pixel, and Data hands that
// index buffer over together with the palette.
enum : std::uint32_t {
  kBlack = 0,
  kDarkRed = 1,
  kDarkGreen = 2,
  kNavy = 4,
  kTeal = 6,
  kSilver = 7,
  kGrey = 8,
  kRed = 9,
  kGreen = 10,
  kYellow = 11,
  kBlue = 12,
  kWhite = 15
};

class Canvas {
 public:
  // Every pixel starts as kSilver, so each picture's background is silver; pixels are kept row by
  // row, kPictureWidth to a row.
  Canvas() : px_(size_t(kPictureWidth) * kPictureHeight, kSilver) {}
  void Fill(int x, int y, int w, int h, std::uint32_t c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Put(i, j, c);
  }
  // Four one-pixel edges lying inside the w x h box; the corners are painted twice.
  void Frame(int x, int y, int w, int h, std::uint32_t c) {
    Fill(x, y, w, 1, c);
    Fill(x, y + h - 1, w, 1, c);
    Fill(x, y, 1, h, c);
    Fill(x + w - 1, y, 1, h, c);
  }
  // A tower computer with its drive slots.
  void Server(int x, int y, std::uint32_t body) {
    // The body is 16 x 30 pixels, so Server(42, 7) covers x 42 to 57 and y 7 to 36; the slots sit
    // at y+4, y+9 and y+14, and the green light at (x+11, y+24).
    Fill(x, y, 16, 30, body);
    Frame(x, y, 16, 30, kBlack);
    for (int k = 0; k < 3; ++k) Fill(x + 3, y + 4 + 5 * k, 10, 2, kGrey);
    Fill(x + 11, y + 24, 2, 2, kGreen);
  }
  // A screen on a foot.
  void Client(int x, int y) {
    Fill(x, y, 26, 18, kGrey);
    Frame(x, y, 26, 18, kBlack);
    Fill(x + 3, y + 3, 20, 12, kTeal);
    Fill(x + 10, y + 18, 6, 4, kGrey);
    Fill(x + 6, y + 22, 14, 3, kBlack);
  }
  void Plus(int x, int y, std::uint32_t c) {
    Fill(x, y + 4, 11, 3, c);
    Fill(x + 4, y, 3, 11, c);
  }
  void Minus(int x, int y, std::uint32_t c) { Fill(x, y + 4, 11, 3, c); }
  // Two diagonals of 2 x 2 squares for k from 0 to 11, so the cross fills a 13 x 13 box from (x,
  // y).
  void Cross(int x, int y, std::uint32_t c) {
    for (int k = 0; k < 12; ++k) {
      Fill(x + k, y + k, 2, 2, c);
      Fill(x + 11 - k, y + k, 2, 2, c);
    }
  }
  // The shaft is 14 long on rows y+4 to y+6; head column k is 11-2k tall from y+k (11, 9, 7, 5, 3,
  // 1), narrowing to a point at x+19 on the shaft's centre row y+5.
  void Arrow(int x, int y, std::uint32_t c) {
    Fill(x, y + 4, 14, 3, c);
    for (int k = 0; k < 6; ++k) Fill(x + 14 + k, y + k, 1, 11 - 2 * k, c);
  }
  UI_BitmapData Data() const {
    return UI_BitmapData(kPictureWidth, kPictureHeight, 4, 16, kPalette, px_.data());
  }

 private:
  // Pixels outside the picture are dropped silently, so a shape may run past an edge without harm.
  void Put(int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < kPictureWidth && y < kPictureHeight)
      px_[size_t(y) * kPictureWidth + size_t(x)] = c;
  }
  std::vector<std::uint32_t> px_;
};

UI_BitmapData Draw(WizardPicture which) {
  Canvas c;
  switch (which) {
    case WizardPicture::newCluster:
      c.Server(6, 7, kSilver);
      c.Server(24, 7, kSilver);
      c.Server(42, 7, kWhite);
      c.Plus(60, 16, kGreen);
      break;
    case WizardPicture::addServer:
      c.Server(20, 7, kWhite);
      c.Plus(44, 16, kGreen);
      break;
    case WizardPicture::addClient:
      c.Client(14, 8);
      c.Plus(48, 16, kGreen);
      break;
    case WizardPicture::removeCluster:
      c.Server(6, 7, kSilver);
      c.Server(24, 7, kSilver);
      c.Server(42, 7, kSilver);
      c.Cross(28, 14, kRed);
      break;
    case WizardPicture::removeServer:
      c.Server(20, 7, kWhite);
      c.Minus(44, 16, kDarkRed);
      break;
    case WizardPicture::removeClient:
      c.Client(14, 8);
      c.Minus(48, 16, kDarkRed);
      break;
    case WizardPicture::migrate:
      c.Fill(6, 12, 18, 22, kYellow);
      c.Frame(6, 12, 18, 22, kBlack);
      c.Arrow(28, 17, kNavy);
      c.Fill(52, 12, 18, 22, kBlue);
      c.Frame(52, 12, 18, 22, kBlack);
      break;
  }
  return c.Data();
}

}  // namespace

const UI_BitmapData& WizardPictureData(WizardPicture which) {
  // A function-local static, drawn on the first call in enum order; the lookup by size_t(which)
  // depends on the enumerators staying 0 to 6 in that order.
  static const std::array<UI_BitmapData, 7> pictures = {
      Draw(WizardPicture::newCluster),   Draw(WizardPicture::addServer),
      Draw(WizardPicture::addClient),    Draw(WizardPicture::removeCluster),
      Draw(WizardPicture::removeServer), Draw(WizardPicture::removeClient),
      Draw(WizardPicture::migrate)};
  return pictures[size_t(which)];
}

short WizardFontSize(const std::function<long(short)>& widthAt) {
  long width = 0;
  short size = 2;
  // Example: when widthAt(9) is the first to reach 415, the loop ends with size 10 and the answer
  // is 8.
  while (width < 415 && size < 24) {
    width = widthAt(size);
    ++size;
  }
  // A size of 24 here means the loop ran out of sizes, and the answer is 0.
  return size < 24 ? short(size - 2) : 0;
}

int CreditsReelStep(int tick, int stopTick, int offset) {
  static constexpr int kSpinUp[] = {-1, -1, -2, -1, -1, 0, 1, 3, 7, 10, 15, 20, 25, 29};
  static constexpr int kSlowing[] = {9, 4, 2, 1};
  constexpr int spinUp = int(sizeof kSpinUp / sizeof kSpinUp[0]);
  // The spin-up table is checked first, so a stopTick below 14 still gets all fourteen steps
  // before slowing.
  if (tick < spinUp) return kSpinUp[tick];
  if (tick < stopTick) return kSpinUp[spinUp - 1];
  // Example with stopTick 20: ticks 20 to 23 move 9, 4, 2 and 1 pixels.
  if (tick - stopTick < 4) return kSlowing[tick - stopTick];
  // Example: offset 90 moves 1 more pixel, and offset 88 (two pictures of 44) stops the reel.
  return offset % kPictureHeight != 0 ? 1 : 0;
}

}  // namespace tw::install::gui
