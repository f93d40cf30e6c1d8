// The soft drop shadow around a borderless window.
//
// CWndShadow owns a click-through, never-activated, per-pixel-alpha popup
// ("DuiShadowWnd") owned by its parent. The shadow image is computed from the
// parent's window region, so a parent without a region casts no shadow. The
// parent is subclassed: its moves, sizes, showing and hiding keep the shadow
// in step, and destroying the parent destroys the shadow window.
//
// Everything here runs on the user-interface thread; the registry of shadowed
// windows and the process-wide values are not locked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

class CWndShadow {
 public:
  // Bits of shadowStatus.
  enum : std::uint8_t {
    kStatusEnabled = 1,
    kStatusShown = 2,
    kStatusParentVisible = 4,
  };

  CWndShadow() = default;
  CWndShadow(const CWndShadow&) = delete;
  CWndShadow& operator=(const CWndShadow&) = delete;
  // Posts WM_CLOSE to a shadow window that still exists. If the parent still
  // lives, its window procedure is given back first.
  virtual ~CWndShadow();

  // Once per process, before the first CreateShadow. False when it already
  // ran or when USER32 has no UpdateLayeredWindow (no shadows then).
  static bool RegisterShadowClass(HINSTANCE instance);

  // Creates the shadow window for `parent` and subclasses the parent. The
  // shadow shows at once when the parent is visible and neither minimised nor
  // maximised, else when the parent is next shown. Does nothing when
  // RegisterShadowClass did not succeed.
  void CreateShadow(HWND parent);

  // Setters: false, with nothing changed, for a value out of range (size and
  // offsets -20..20, sharpness 0..20, darkness 0..255). A shown shadow is
  // rebuilt at once.
  bool SetShadowSize(int size);
  bool SetShadowSharpness(int sharpness);
  bool SetShadowDarkness(int darkness);
  bool SetShadowPosition(int x, int y);
  // Lowest byte red, then green, then blue; the top byte is ignored.
  bool SetShadowColor(COLORREF color);

  // The parent's DPI: the size, sharpness and offsets above are for 96 DPI
  // and scale with it (ScaleForDpi). A shown shadow is rebuilt at once. The
  // parent's WM_DPICHANGED sets it too.
  void SetDpi(int dpi);
  int GetDpi() const { return dpi_; }

  int GetShadowSize() const { return size_; }
  int GetShadowSharpness() const { return sharpness_; }
  int GetShadowDarkness() const { return darkness_; }
  int GetShadowOffsetX() const { return xOffset_; }
  int GetShadowOffsetY() const { return yOffset_; }
  COLORREF GetShadowColor() const { return color_; }
  std::uint8_t GetShadowStatus() const { return shadowStatus_; }
  // The layered popup, or null before CreateShadow / after it was destroyed.
  HWND GetShadowWindow() const { return shadowWindow_; }

  // Per parent row: first x inside the region and one past the last one;
  // (width, 0) for a row with no point inside. No region: every row empty.
  struct RowSpan {
    int start;
    int end;
  };
  static std::vector<RowSpan> ReadRegionSpans(HWND parent, int width,
                                              int height);

  // The shadow image, with the present settings at the present DPI, of a
  // parent of `width` x `height` whose rows are `rows` (one per parent row):
  // premultiplied BGRA, bottom-up, (width + 2 size) x (height + 2 size)
  // pixels, size scaled. Empty when that
  // size is not positive.
  std::vector<std::uint32_t> ComputeShadowBitmap(
      const std::vector<RowSpan>& rows, int width, int height) const;

 private:
  static LRESULT CALLBACK ShadowParentProc(HWND hwnd, UINT message,
                                           WPARAM wParam, LPARAM lParam);
  void UpdateShadow(HWND parent);
  // Fills `pixels` (already zeroed, shadow-sized, bottom-up).
  void BuildShadowBitmap(std::uint32_t* pixels, HWND parent,
                         const RECT& parentRect) const;
  void ShowShadowWindow();
  void HideShadowWindow();
  void ForgetParent();
  // The settings at the parent's DPI.
  int ScaledSize() const;
  int ScaledSharpness() const;
  int ScaledOffsetX() const;
  int ScaledOffsetY() const;

  HWND shadowWindow_ = nullptr;
  HWND parent_ = nullptr;
  WNDPROC previousWndProc_ = nullptr;
  std::uint8_t shadowStatus_ = 0;
  std::uint8_t darkness_ = 150;
  std::uint8_t sharpness_ = 5;
  std::int8_t size_ = 0;
  std::int8_t xOffset_ = 5;
  std::int8_t yOffset_ = 5;
  std::uint32_t lastParentSize_ = 0;
  bool updatePending_ = false;
  COLORREF color_ = 0;
  int dpi_ = 96;
};
