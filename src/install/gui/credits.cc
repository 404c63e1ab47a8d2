// The hidden credits: a modal dialog over the wizard whose three reels of the wizard's
// pictures spin up, run and slow to a stop, one after the other. Closing it leaves the
// wizard as it was.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pictures.h"
#include "setup_wizard.h"
#include "twcl/ui/win32/native.h"

namespace tw::install::gui {
namespace {

constexpr int kReels = 3;
constexpr UINT_PTR kTimer = 1;
constexpr UINT kTickMs = 30;
// Ticks at full speed before the first reel slows; each next reel runs this much longer.
constexpr int kRunTicks = 70, kReelLag = 20;
constexpr int kReelX = 24, kReelGap = 24, kReelY = 16;
constexpr WizardPicture kStrip[] = {WizardPicture::newCluster,   WizardPicture::addServer,
                                    WizardPicture::addClient,    WizardPicture::removeCluster,
                                    WizardPicture::removeServer, WizardPicture::removeClient,
                                    WizardPicture::migrate};
constexpr int kStripCount = int(sizeof kStrip / sizeof kStrip[0]);
constexpr int kStripHeight = kStripCount * kPictureHeight;

struct Reels {
  int tick = 0;
  int offset[kReels] = {0, kPictureHeight * 2, kPictureHeight * 4};
  bool stopped[kReels] = {};
  std::vector<std::vector<std::uint8_t>> bmp;  // the strip's pictures as BMP files
};

RECT ReelRect(int r) {
  const int x = kReelX + r * (kPictureWidth + kReelGap);
  return RECT{x, kReelY, x + kPictureWidth, kReelY + kPictureHeight};
}

void DrawPicture(HDC dc, const std::vector<std::uint8_t>& file, int x, int y) {
  // The file header's fourteen bytes, then the info header, the palette and the pixels.
  if (file.size() < 14 + sizeof(BITMAPINFOHEADER)) return;
  auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + 14);
  std::uint32_t bits = 0;
  std::memcpy(&bits, file.data() + 10, sizeof bits);
  if (bits >= file.size()) return;
  SetDIBitsToDevice(dc, x, y, kPictureWidth, kPictureHeight, 0, 0, 0, kPictureHeight,
                    file.data() + bits, info, DIB_RGB_COLORS);
}

void Paint(HWND h, Reels& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  for (int r = 0; r < kReels; ++r) {
    const RECT box = ReelRect(r);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    // The picture at the window's top and the one after it fill the window.
    const int first = s.offset[r] / kPictureHeight, within = s.offset[r] % kPictureHeight;
    for (int k = 0; k < 2; ++k)
      DrawPicture(dc, s.bmp[size_t((first + k) % kStripCount)], box.left,
                  box.top - within + k * kPictureHeight);
    RestoreDC(dc, saved);
    FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  SetBkMode(dc, TRANSPARENT);
  RECT text = {0, kReelY + kPictureHeight + 12, 0, 0};
  RECT client;
  GetClientRect(h, &client);
  text.right = client.right;
  text.bottom = text.top + 60;
  DrawTextW(dc, L"Quendal Tarnway Release 2.0\nThe Tarnway team", -1, &text,
            DT_CENTER | DT_NOPREFIX);
  EndPaint(h, &ps);
}

void Tick(HWND h, Reels& s) {
  bool moving = false;
  for (int r = 0; r < kReels; ++r) {
    if (s.stopped[r]) continue;
    const int step = CreditsReelStep(s.tick, kRunTicks + r * kReelLag, s.offset[r]);
    if (step == 0 && s.tick >= kRunTicks) {
      s.stopped[r] = true;
      continue;
    }
    s.offset[r] = ((s.offset[r] + step) % kStripHeight + kStripHeight) % kStripHeight;
    const RECT box = ReelRect(r);
    InvalidateRect(h, &box, FALSE);
    moving = true;
  }
  ++s.tick;
  if (!moving) KillTimer(h, kTimer);
}

INT_PTR CALLBACK CreditsProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = reinterpret_cast<Reels*>(GetWindowLongPtrW(h, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(h, DWLP_USER, lp);
      SetTimer(h, kTimer, kTickMs, nullptr);
      return TRUE;
    case WM_TIMER:
      if (s && wp == kTimer) Tick(h, *s);
      return TRUE;
    case WM_PAINT:
      if (!s) return FALSE;
      Paint(h, *s);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        KillTimer(h, kTimer);
        EndDialog(h, LOWORD(wp));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// An in-memory dialog template: the dialog titled "Credits" and its one OK button.
class CreditsTemplate {
 public:
  CreditsTemplate() {
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    Dword(style);
    Dword(0);
    Word(1);  // one control
    Word(0), Word(0), Word(180), Word(110);
    Word(0), Word(0);  // no menu, the standard class
    Text(L"Credits");
    Align();
    Dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    Dword(0);
    Word(65), Word(88), Word(50), Word(14);
    Word(IDOK);
    Word(0xFFFF), Word(0x0080);  // a button
    Text(L"OK");
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(std::uint16_t w) { words_.push_back(w); }
  void Dword(std::uint32_t d) {
    Word(std::uint16_t(d & 0xFFFF));
    Word(std::uint16_t(d >> 16));
  }
  void Text(const wchar_t* t) {
    for (; *t; ++t) Word(std::uint16_t(*t));
    Word(0);
  }
  void Align() {
    if (words_.size() % 2) Word(0);
  }
  std::vector<std::uint16_t> words_;
};

}  // namespace

void SetupWizard::OpenCredits() {
  Reels reels;
  for (WizardPicture p : kStrip) reels.bmp.push_back(WizardPictureData(p).ToBmp());
  static const CreditsTemplate dialog;
  HWND owner = WindowHandle() ? twui::Hwnd(WindowHandle()) : nullptr;
  (void)DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), owner, CreditsProc,
                                reinterpret_cast<LPARAM>(&reels));
}

}  // namespace tw::install::gui
