// Drawing primitives of the toolkit: decoded images (premultiplied BGRA DIB
// sections; PNG by libspng, other formats by WIC), image strings, colours,
// text and borders. All drawing goes into the window's 32-bit back buffer.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "duilib/ui_defs.h"
#include "utils/unique_handle.h"

namespace DuiLib {

class CPaintManagerUI;

// One decoded image. The bitmap is a top-down 32-bit DIB section holding
// premultiplied BGRA, or, for an image without see-through pixels, a 24-bit
// (BGR) or 8-bit (palette) one; owned by the image cache of one window.
struct TImageInfo {
  Utils::unique_hbitmap hBitmap;
  int nX = 0;
  int nY = 0;
  bool alphaChannel = false;
  bool scaledDown = false;  // decoded at the smaller size it is drawn at
};

// An image string parsed: a bare path or key='value' items.
struct TDrawInfo {
  CDuiString sFile;
  RECT rcDest = {0, 0, 0, 0};    // relative to the control; empty = whole
  RECT rcSource = {0, 0, 0, 0};  // empty = whole image
  RECT rcCorner = {0, 0, 0, 0};
  DWORD dwMask = 0;
  bool hasMask = false;
  BYTE uFade = 255;
  bool bHole = false;
  bool bTiledX = false;
  bool bTiledY = false;
};

// A top-down DIB section, `bits` receiving its pixels: 32 bits a pixel
// (BGRA), or 24 (BGR, rows padded to four bytes) for an opaque image.
HBITMAP CreateTopDownDib(int cx, int cy, void** bits, WORD bitCount = 32);
// A top-down 8-bit DIB section of indices into `colours` (rows padded to
// four bytes), for an opaque palette image.
HBITMAP CreateTopDownPaletteDib(int cx, int cy, const RGBQUAD (&colours)[256], void** bits);

class CRenderEngine {
 public:
  // Decodes PNG (or any WIC format) bytes. Pixels equal to `mask` (RGB) are
  // made transparent when hasMask. A PNG may come at the smaller size
  // `drawn` it is stretched to (see DecodePng); {0, 0}: its own size. WIC
  // needs COM on the calling thread; PNG does not. Null when the bytes do
  // not decode.
  static std::unique_ptr<TImageInfo> LoadImageFromMemory(const unsigned char* bytes,
                                                         size_t length, bool hasMask,
                                                         DWORD mask, SIZE drawn = {0, 0});

  static bool ParseDrawInfo(const CDuiString& text, TDrawInfo& out);

  // Draws the image string `image` inside `rcItem`, clipped to `rcPaint`.
  // False when the image is missing (nothing is drawn).
  static bool DrawImageString(HDC hDC, CPaintManagerUI* manager,
                              const RECT& rcItem, const RECT& rcPaint,
                              const CDuiString& image);
  static void DrawImage(HDC hDC, const TImageInfo& image, const RECT& rcDest,
                        const RECT& rcPaint, const RECT& rcSource,
                        const RECT& rcCorner, BYTE fade, bool hole,
                        bool tiledX, bool tiledY);

  static void DrawColor(HDC hDC, const RECT& rc, DWORD argb);
  static void DrawRect(HDC hDC, const RECT& rc, int size, DWORD argb);
  static void DrawRoundRect(HDC hDC, const RECT& rc, int size, int width,
                            int height, DWORD argb);
  // `style` takes DT_ flags; DT_VCENTER also centres multi-line text.
  static void DrawText(HDC hDC, CPaintManagerUI* manager, RECT& rc,
                       const CDuiString& text, DWORD argb, int font,
                       UINT style);
  static SIZE GetTextSize(HDC hDC, CPaintManagerUI* manager,
                          const CDuiString& text, int font, UINT style);
};

}  // namespace DuiLib
