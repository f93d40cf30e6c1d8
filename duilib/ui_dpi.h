// Screen scaling. Layouts are written at 96 DPI (100 %); a window shown at
// another DPI multiplies every length of its layout by dpi / 96 with
// ScaleForDpi, the one rounding rule of the toolkit. Any thread.
#pragma once

#include <windows.h>

namespace DuiLib {

constexpr int kLayoutDpi = 96;

// `value`, a length at 96 DPI, at `dpi`, rounded to nearest (halves away
// from zero). The identity at 96.
inline int ScaleForDpi(int value, int dpi) { return ::MulDiv(value, dpi, kLayoutDpi); }
inline SIZE ScaleForDpi(SIZE size, int dpi) {
  return {ScaleForDpi(size.cx, dpi), ScaleForDpi(size.cy, dpi)};
}
inline RECT ScaleForDpi(const RECT& rc, int dpi) {
  return {ScaleForDpi(rc.left, dpi), ScaleForDpi(rc.top, dpi), ScaleForDpi(rc.right, dpi),
          ScaleForDpi(rc.bottom, dpi)};
}
// A font's pixel height at `dpi`, rounded down: layouts fit their boxes to
// the text at 96 DPI, and a font rounded up (14 px at 125 % is 17.5) would
// outgrow a box that its scaled length only just holds.
inline int ScaleFontForDpi(int height, int dpi) {
  return static_cast<int>(static_cast<long long>(height) * dpi / kLayoutDpi);
}
// The smallest 96-DPI length that ScaleForDpi takes to at least `pixels`
// (a measured text width kept in a layout).
inline int UnscaleForDpiCeil(int pixels, int dpi) {
  if (dpi <= 0 || dpi == kLayoutDpi || pixels <= 0) return pixels;
  return static_cast<int>((static_cast<long long>(pixels) * kLayoutDpi + dpi - 1) / dpi);
}

// The DPI `window` is shown at: its own (Windows 10 1607 and later), else its
// monitor's (Windows 8.1), else the system's. 96 when none answers.
int GetWindowDpi(HWND window);

}  // namespace DuiLib
