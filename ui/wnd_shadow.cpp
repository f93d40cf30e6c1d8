#include "ui/wnd_shadow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "duilib/ui_dpi.h"
#include "utils/log.h"
#include "utils/system_library.h"
#include "utils/unique_handle.h"

namespace {

using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC,
                                            POINT*, COLORREF, BLENDFUNCTION*,
                                            DWORD);

const wchar_t kShadowClass[] = L"DuiShadowWnd";

// Doubles as the "class is registered" flag: it is set last in RegisterShadowClass, and
// CreateShadow does nothing while it is null.
UpdateLayeredWindowFn g_updateLayeredWindow = nullptr;
HINSTANCE g_instance = nullptr;

// Parent window -> its shadow. Few windows live at once: a list will do.
std::vector<std::pair<HWND, CWndShadow*>>& ShadowRegistry() {
  static std::vector<std::pair<HWND, CWndShadow*>> registry;
  return registry;
}

// Null means no shadow is attached (any more); ShadowParentProc relies on that to fall back to the
// default procedure.
CWndShadow* FindShadow(HWND parent) {
  for (const auto& entry : ShadowRegistry()) {
    if (entry.first == parent) return entry.second;
  }
  return nullptr;
}

// Matches the shadow as well as the window, so one shadow leaving cannot drop another's entry. No
// match is harmless.
void RemoveFromRegistry(HWND parent, const CWndShadow* shadow) {
  auto& registry = ShadowRegistry();
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [&](const std::pair<HWND, CWndShadow*>& e) {
                                  return e.first == parent &&
                                         e.second == shadow;
                                }),
                 registry.end());
}

LRESULT CALLBACK ShadowWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
  // Clicks fall through (WS_EX_TRANSPARENT); the shadow never takes focus.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Turns a COLORREF (0x00BBGGRR) into a DIB pixel (0xAARRGGBB) with each channel scaled by the
// alpha, as AC_SRC_ALPHA blending needs. `factor` is 0 to 255 and the divisions round down:
// RGB(255, 128, 0) at 100 gives alpha 100, red 100, green 50, blue 0, that is 0x64643200.
std::uint32_t Premultiplied(COLORREF color, unsigned factor) {
  const unsigned red = (color & 0xFF) * factor / 255;
  const unsigned green = ((color >> 8) & 0xFF) * factor / 255;
  const unsigned blue = ((color >> 16) & 0xFF) * factor / 255;
  return (static_cast<std::uint32_t>(factor) << 24) | (red << 16) |
         (green << 8) | blue;
}

}  // namespace

CWndShadow::~CWndShadow() {
  if (parent_ != nullptr) {
    // The frame died before its window: hand the window its procedure back
    // so that no message reaches a shadow that no longer exists.
    if (IsWindow(parent_) &&
        GetWindowLongPtrW(parent_, GWLP_WNDPROC) ==
            reinterpret_cast<LONG_PTR>(&ShadowParentProc)) {
      // Restored only while our procedure is still the one installed; writing it back over a later
      // subclass would cut that one off.
      SetWindowLongPtrW(parent_, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(previousWndProc_));
    }
    RemoveFromRegistry(parent_, this);
  }
  if (shadowWindow_ != nullptr && IsWindow(shadowWindow_)) {
    // Posted, so the popup closes when its queue is next served, possibly after this object is
    // gone. That works because ShadowWindowProc never touches a CWndShadow; the default WM_CLOSE
    // handling destroys the window.
    PostMessageW(shadowWindow_, WM_CLOSE, 0, 0);
  }
}

bool CWndShadow::RegisterShadowClass(HINSTANCE instance) {
  if (g_updateLayeredWindow != nullptr) return false;
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return false;
  auto update = Utils::ModuleFunction<UpdateLayeredWindowFn>(user32, "UpdateLayeredWindow");
  if (update == nullptr) {
    LOG_LINE(L"no UpdateLayeredWindow: windows get no shadow");
    return false;
  }
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ShadowWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kShadowClass;
  if (RegisterClassExW(&wc) == 0) {
    LOG_LINE(L"RegisterClassExW failed (%lu)", GetLastError());
    return false;
  }
  g_updateLayeredWindow = update;
  g_instance = instance;
  return true;
}

void CWndShadow::CreateShadow(HWND parent) {
  if (g_updateLayeredWindow == nullptr || parent == nullptr) return;
  if (parent_ != nullptr) return;  // one parent per shadow
  // An owned popup stays above its owner in the z-order, which is why ComputeShadowBitmap has to
  // cut the window's area out of the shadow. It starts with no size; UpdateShadow gives it one.
  HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT,
                                kShadowClass, nullptr, WS_POPUPWINDOW, 0, 0,
                                0, 0, parent, nullptr, g_instance, nullptr);
  if (window == nullptr) {
    LOG_LINE(L"shadow window not created (%lu)", GetLastError());
    return;
  }
  // Listed before the parent's procedure is replaced below: ShadowParentProc finds its shadow, and
  // through it the previous procedure, only by this list.
  ShadowRegistry().emplace_back(parent, this);
  parent_ = parent;
  shadowWindow_ = window;

  // The first status follows the parent's present state. A hidden parent gets its shadow from
  // WM_SHOWWINDOW later; a maximized or minimized one counts as visible, so the WM_SIZE of its
  // restoring brings the shadow up.
  const LONG_PTR style = GetWindowLongPtrW(parent, GWL_STYLE);
  if (!(style & WS_VISIBLE)) {
    shadowStatus_ = kStatusEnabled;
  } else if (style & (WS_MAXIMIZE | WS_MINIMIZE)) {
    shadowStatus_ = kStatusEnabled | kStatusParentVisible;
  } else {
    shadowStatus_ = kStatusEnabled | kStatusShown | kStatusParentVisible;
    ShowWindow(shadowWindow_, SW_SHOWNOACTIVATE);
    UpdateShadow(parent);
  }

  previousWndProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ShadowParentProc)));
}

// In pixels before DPI scaling; a negative size makes the shadow smaller than the window. Out of
// range changes nothing, and while the shadow is hidden the value is only stored for the next
// redraw. The setters below work the same way.
bool CWndShadow::SetShadowSize(int size) {
  if (size < -20 || size > 20) return false;
  size_ = static_cast<std::int8_t>(size);
  if (shadowStatus_ & kStatusShown) UpdateShadow(parent_);
  return true;
}

// The width of the fade at the edge: a larger value spreads the fall from full darkness over more
// pixels.
bool CWndShadow::SetShadowSharpness(int sharpness) {
  if (sharpness < 0 || sharpness > 20) return false;
  sharpness_ = static_cast<std::uint8_t>(sharpness);
  if (shadowStatus_ & kStatusShown) UpdateShadow(parent_);
  return true;
}

// The alpha of the solid part: 0 is invisible, 255 opaque.
bool CWndShadow::SetShadowDarkness(int darkness) {
  if (darkness < 0 || darkness > 255) return false;
  darkness_ = static_cast<std::uint8_t>(darkness);
  if (shadowStatus_ & kStatusShown) UpdateShadow(parent_);
  return true;
}

// Both offsets are checked before either is stored, so a refused pair leaves the old position
// whole.
bool CWndShadow::SetShadowPosition(int x, int y) {
  if (x < -20 || x > 20 || y < -20 || y > 20) return false;
  xOffset_ = static_cast<std::int8_t>(x);
  yOffset_ = static_cast<std::int8_t>(y);
  if (shadowStatus_ & kStatusShown) UpdateShadow(parent_);
  return true;
}

bool CWndShadow::SetShadowColor(COLORREF color) {
  color_ = color;
  if (shadowStatus_ & kStatusShown) UpdateShadow(parent_);
  return true;
}

void CWndShadow::SetDpi(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  if (shadowStatus_ & kStatusShown) UpdateShadow(parent_);
}

// Scaled on each use from the unscaled settings, so a DPI change has only dpi_ to update and
// rounding errors do not add up.
int CWndShadow::ScaledSize() const { return DuiLib::ScaleForDpi(size_, dpi_); }
int CWndShadow::ScaledSharpness() const { return DuiLib::ScaleForDpi(sharpness_, dpi_); }
int CWndShadow::ScaledOffsetX() const { return DuiLib::ScaleForDpi(xOffset_, dpi_); }
int CWndShadow::ScaledOffsetY() const { return DuiLib::ScaleForDpi(yOffset_, dpi_); }

void CWndShadow::ShowShadowWindow() {
  ShowWindow(shadowWindow_, SW_SHOWNOACTIVATE);
  shadowStatus_ |= kStatusShown;
}

// Leaves kStatusParentVisible set, unlike the hiding in WM_SHOWWINDOW: a maximized or minimized
// parent must get its shadow back when restored.
void CWndShadow::HideShadowWindow() {
  ShowWindow(shadowWindow_, SW_HIDE);
  shadowStatus_ &= static_cast<std::uint8_t>(~kStatusShown);
}

// The list entry goes first, as parent_ is its key. The null afterwards tells the destructor that
// there is no window procedure left to restore.
void CWndShadow::ForgetParent() {
  RemoveFromRegistry(parent_, this);
  parent_ = nullptr;
}

LRESULT CALLBACK CWndShadow::ShadowParentProc(HWND hwnd, UINT message,
                                              WPARAM wParam, LPARAM lParam) {
  CWndShadow* self = FindShadow(hwnd);
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Kept before acting: the frame (and this shadow with it) may be deleted
  // while the previous procedure handles the final message.
  const WNDPROC previous = self->previousWndProc_;

  switch (message) {
    case WM_DESTROY:
      if (self->shadowWindow_ != nullptr) {
        DestroyWindow(self->shadowWindow_);
        self->shadowWindow_ = nullptr;
      }
      break;
    case WM_MOVE:
      if (self->shadowStatus_ & kStatusShown) {
        RECT rect;
        GetWindowRect(hwnd, &rect);
        SetWindowPos(self->shadowWindow_, nullptr,
                     rect.left + self->ScaledOffsetX() - self->ScaledSize(),
                     rect.top + self->ScaledOffsetY() - self->ScaledSize(), 0, 0,
                     SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
      }
      break;
    case WM_SIZE:
      if (self->shadowStatus_ & kStatusEnabled) {
        if (wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
          self->HideShadowWindow();
        } else if (self->shadowStatus_ & kStatusParentVisible) {
          const unsigned width = LOWORD(lParam);
          const unsigned height = HIWORD(lParam);
          // Growing: wait for the paint, the size may still change.
          if (width > LOWORD(self->lastParentSize_) ||
              height > HIWORD(self->lastParentSize_)) {
            self->updatePending_ = true;
          } else {
            self->UpdateShadow(hwnd);
          }
          if (!(self->shadowStatus_ & kStatusShown)) self->ShowShadowWindow();
        }
        self->lastParentSize_ = static_cast<std::uint32_t>(lParam);
      }
      break;
    case WM_PAINT:
      if (self->updatePending_) {
        self->UpdateShadow(hwnd);
        self->updatePending_ = false;
      }
      break;
    case WM_ACTIVATE:
    case WM_EXITSIZEMOVE:
      // A rebuild already waiting for the next paint is left to it: a
      // window being shown is activated just before its first paint, and
      // under Wine the bitmap pushed then does not show anyway.
      if ((self->shadowStatus_ & kStatusShown) && !self->updatePending_)
        self->UpdateShadow(hwnd);
      break;
    case WM_SHOWWINDOW:
      if (self->shadowStatus_ & kStatusEnabled) {
        if (!wParam) {
          ShowWindow(self->shadowWindow_, SW_HIDE);
          self->shadowStatus_ &= static_cast<std::uint8_t>(
              ~(kStatusShown | kStatusParentVisible));
        } else if (!(self->shadowStatus_ & kStatusParentVisible)) {
          self->updatePending_ = true;
          ShowWindow(self->shadowWindow_, SW_SHOWNOACTIVATE);
          self->shadowStatus_ |= kStatusShown | kStatusParentVisible;
        }
      }
      break;
    case WM_DPICHANGED:
      // Rebuilt for the new DPI once the window has its new size.
      self->dpi_ = HIWORD(wParam);
      self->updatePending_ = true;
      break;
    case WM_NCDESTROY:
      self->ForgetParent();
      // The window is gone: nothing of ours may run for it any more.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(previous));
      break;
    default:
      break;
  }
  return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

void CWndShadow::UpdateShadow(HWND parent) {
  if (shadowWindow_ == nullptr || !IsWindow(shadowWindow_)) return;
  RECT rect;
  if (!GetWindowRect(parent, &rect)) return;
  const int size = ScaledSize();
  const int width = rect.right - rect.left + 2 * size;
  const int height = rect.bottom - rect.top + 2 * size;
  if (width <= 0 || height <= 0) return;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * height * 4;
  void* bits = nullptr;
  Utils::unique_hbitmap bitmap(
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return;
  Utils::unique_hdc dc(CreateCompatibleDC(nullptr));
  if (!dc) return;

  std::uint32_t* pixels = static_cast<std::uint32_t*>(bits);
  std::fill(pixels, pixels + static_cast<std::size_t>(width) * height, 0u);
  BuildShadowBitmap(pixels, parent, rect);
  const Utils::unique_selection selected = Utils::SelectInto(dc.get(), bitmap.get());

  POINT position = {rect.left + ScaledOffsetX() - size, rect.top + ScaledOffsetY() - size};
  SetWindowPos(shadowWindow_, nullptr, position.x, position.y, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  POINT source = {0, 0};
  SIZE extent = {width, height};
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  g_updateLayeredWindow(shadowWindow_, nullptr, &position, &extent, dc.get(),
                        &source, 0, &blend, ULW_ALPHA);
  // The shadow fits the window as it is now: a rebuild waiting for the next
  // paint (the window being shown activates it first) would only redo it.
  updatePending_ = false;
}

// Reduces the parent's window region to one span per row, from the first to the last column inside
// it, the end exclusive; a gap within a row counts as filled. Columns 5 to 94 give {5, 95}. A row
// with nothing in it keeps {width, 0}, whose start is not below its end, the sign of emptiness
// used throughout.
std::vector<CWndShadow::RowSpan> CWndShadow::ReadRegionSpans(HWND parent,
                                                             int width,
                                                             int height) {
  std::vector<RowSpan> rows(height > 0 ? height : 0, RowSpan{width, 0});
  Utils::unique_hrgn region(CreateRectRgn(0, 0, 0, 0));
  if (!region) return rows;
  HRGN hrgn = region.get();
  if (GetWindowRgn(parent, hrgn) == ERROR) return rows;  // no shape, no shadow
  for (int y = 0; y < height; ++y) {
    int start = 0;
    while (start < width && !PtInRegion(hrgn, start, y)) ++start;
    if (start == width) continue;
    int last = width - 1;
    while (last > start && !PtInRegion(hrgn, last, y)) --last;
    rows[y] = RowSpan{start, last + 1};
  }
  return rows;
}

// `pixels` must hold the bitmap UpdateShadow sized from the same rectangle and ScaledSize(); the
// image computed here has exactly that many pixels or none.
void CWndShadow::BuildShadowBitmap(std::uint32_t* pixels, HWND parent,
                                   const RECT& parentRect) const {
  const int width = parentRect.right - parentRect.left;
  const int height = parentRect.bottom - parentRect.top;
  const std::vector<std::uint32_t> image =
      ComputeShadowBitmap(ReadRegionSpans(parent, width, height), width, height);
  std::copy(image.begin(), image.end(), pixels);
}

// Works in shadow coordinates, where the parent's column 0 is column S. The spans are shifted
// there and narrowed if the fade is wider than the margin, a round soft brush is stamped along
// their outline, the inside is filled solid, and the window's own area is cleared last.
std::vector<std::uint32_t> CWndShadow::ComputeShadowBitmap(
    const std::vector<RowSpan>& rows, int W, int H) const {
  const int S = ScaledSize();
  const int P = ScaledSharpness();
  const int D = darkness_;
  const int SW = W + 2 * S;
  const int SH = H + 2 * S;
  if (SW <= 0 || SH <= 0 || W <= 0 || H <= 0 ||
      rows.size() != static_cast<std::size_t>(H)) {
    return {};
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(SW) * SH, 0u);

  // Anchor table: guard rows at both ends, S empty rows around the parent's
  // rows when the shadow is larger than the window.
  const int tableRows = std::max(SH, H) + 2;
  const RowSpan empty{W, 0};
  std::vector<RowSpan> table(tableRows, empty);
  const int firstParentRow = 1 + std::max(S, 0);
  // With H = 600 and S = 10 the table has 622 rows and the parent's lie in 11 to 610. With S = -5
  // it has 602, the parent's start at 1, and row() below skips the first five.
  for (int y = 0; y < H; ++y) {
    table[firstParentRow + y] = RowSpan{rows[y].start + S, rows[y].end + S};
  }

  // Erosion: each pass narrows every row by the tightest of its neighbours.
  for (int pass = 0; pass < P - S; ++pass) {
    // Each pass reads a copy, since narrowing in place would carry one row's change on into all
    // the rows below it. P - S passes make room for the brush: its radius is then P, and a span
    // pulled in by P - S lets it reach just S beyond the window. With P <= S nothing is narrowed.
    const std::vector<RowSpan> before = table;
    for (int j = 1; j < tableRows - 1; ++j) {
      // An empty neighbour makes this row empty too, so the shape also loses a row at its top and
      // bottom per pass.
      table[j].start = std::max({before[j - 1].start, before[j].start,
                                 before[j + 1].start}) + 1;
      table[j].end = std::min({before[j - 1].end, before[j].end,
                               before[j + 1].end}) - 1;
    }
  }
  // Shadow row i (may be -1 or SH for the guards).
  const int rowBase = 1 + std::max(-S, 0);
  auto row = [&](int i) -> const RowSpan& { return table[rowBase + i]; };

  // The soft-edge kernel.
  const int K = std::max(P, S);
  // C is the radius of the brush's fully dark core. S = 10 and P = 4 give K = 10 and C = 6.
  const int C = S > P ? S - P : 0;
  const int side = 2 * K + 1;
  std::vector<std::uint32_t> kernel(static_cast<std::size_t>(side) * side, 0u);
  const std::uint32_t full = Premultiplied(color_, D);
  for (int dy = -K; dy <= K; ++dy) {
    for (int dx = -K; dx <= K; ++dx) {
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      std::uint32_t value = 0;
      if (d < C) {
        value = full;
      } else if (d <= K) {
        // Falls in a straight line from D at distance C. With those values and D = 100, distance 8
        // gives (1 - 2/5) * 100 = 60. Dividing by P + 1 keeps the outermost ring above zero before
        // rounding and avoids a division by zero at P = 0.
        const int f = static_cast<int>((1.0 - (d - C) / (P + 1)) * D);
        value = f > 0 ? Premultiplied(color_, static_cast<unsigned>(f)) : 0u;
      }
      kernel[(dy + K) * side + (dx + K)] = value;
    }
  }

  // Shadow row y is stored bottom-up.
  auto pixel = [&](int x, int y) -> std::uint32_t& {
    return pixels[static_cast<std::size_t>(SH - 1 - y) * SW + x];
  };
  // Overlapping stamps keep the darker pixel instead of adding up. Comparing the packed values
  // works because all share one colour and the alpha is in the top byte.
  auto stamp = [&](int cx, int cy) {
    for (int dy = -K; dy <= K; ++dy) {
      const int y = cy + dy;
      if (y < 0 || y >= SH) continue;
      for (int dx = -K; dx <= K; ++dx) {
        const int x = cx + dx;
        if (x < 0 || x >= SW) continue;
        std::uint32_t& p = pixel(x, y);
        p = std::max(p, kernel[(dy + K) * side + (dx + K)]);
      }
    }
  };
  // Overwrites columns `from` up to but not including `to`, clipped to the bitmap; a reversed
  // range writes nothing. The row is not checked, so callers must keep y within 0 to SH - 1.
  auto fill = [&](int y, int from, int to, std::uint32_t value) {
    from = std::max(from, 0);
    to = std::min(to, SW);
    for (int x = from; x < to; ++x) pixel(x, y) = value;
  };

  // Soft border along both ends of every row.
  for (int i = K; i < SH - K; ++i) {
    const RowSpan& r = row(i);
    if (r.start >= r.end) continue;
    // Stamps as far as the neighbouring rows are set back, so a slanted or rounded edge leaves no
    // gaps: a start of 10 between starts of 14 and 8 stamps 10 to 14, a straight side a single
    // pixel. A row beside an empty one is stamped from end to end, which makes the top and bottom
    // borders.
    const int leftEnd =
        std::min(std::max(row(i - 1).start, row(i + 1).start) + 1, r.end);
    int j = r.start;
    for (; j < leftEnd; ++j) stamp(j, i);
    // Never starts before the left part ended, so no column is stamped twice.
    for (j = std::max(j, std::min(row(i - 1).end, row(i + 1).end) - 1);
         j < r.end; ++j) {
      stamp(j, i);
    }
  }

  // Solid inside, cut out where the (offset) window covers the shadow.
  const int X = ScaledOffsetX();
  const int Y = ScaledOffsetY();
  // The rows must take in both the solid shape and every row the window covers, whose first is S -
  // Y. H = 600, S = 10, K = 10 and Y = 5 give rows 5 to 609: 5 to 9 only have border to clear, and
  // 605 to 609 lie below the window.
  const int firstRow = std::min(K, std::max(S - Y, 0));
  const int lastRow = std::max(SH - K, std::min(H + S - Y, H + 2 * S));
  for (int i = firstRow; i < lastRow && i < SH; ++i) {
    const RowSpan& r = row(i);
    const int parentRow = i - S + Y;
    if (parentRow < 0 || parentRow >= H) {
      fill(i, r.start, r.end, full);
      continue;
    }
    // The parent's column x is shadow column x + S - X. With S = 10 and X = 4, a window 800 wide
    // covers columns 6 to 805.
    const int cutStart = rows[parentRow].start + S - X;
    const int cutEnd = rows[parentRow].end + S - X;
    fill(i, r.start, std::min(cutStart, r.end), full);
    // Clears the stamped border here too, not just the solid part; what remained would darken the
    // window beneath the popup. For an empty parent row this range is reversed and nothing is
    // cleared.
    fill(i, std::max(cutStart, 0), std::min(cutEnd, SW), 0u);
    fill(i, std::max(cutEnd, r.start), r.end, full);
  }
  return pixels;
}
