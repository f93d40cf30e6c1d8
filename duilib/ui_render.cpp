/*
 * Decodes image bytes into GDI bitmaps and paints images, plain colours, borders and text into a
 * device context. An image string is parsed into a TDrawInfo, the manager supplies the decoded
 * image for it, and DrawImage cuts that into nine pieces which pass through BlendPiece to Blend,
 * where the GDI copy or blend happens. The alphaChannel flag set at decoding travels along and
 * decides there between a plain copy and an alpha blend. Guards hold the GDI handles, and their
 * order of declaration matters because they are destroyed in reverse.
 */
#include "duilib/ui_render.h"

#include <initguid.h>  // defines the WIC GUIDs used below in this file
#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "duilib/ui_dpi.h"
#include "duilib/ui_image_decode.h"
#include "duilib/ui_manager.h"

namespace DuiLib {

// The caller owns the returned bitmap, and `bits` points into it, so the pointer dies with the
// handle. GDI pads each row to four bytes: a 24-bit row of 5 pixels takes 16 bytes, not 15. Null
// is returned when GDI cannot create the section.
HBITMAP CreateTopDownDib(int cx, int cy, void** bits, WORD bitCount) {
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = cx;
  // A negative height makes the first row in memory the top row; with a positive one the pictures
  // would come out upside down.
  bmi.bmiHeader.biHeight = -cy;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = bitCount;
  bmi.bmiHeader.biCompression = BI_RGB;
  return ::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, bits, nullptr, 0);
}

HBITMAP CreateTopDownPaletteDib(int cx, int cy, const RGBQUAD (&colours)[256], void** bits) {
  // BITMAPINFO has room for just one palette entry, so this struct puts 256 directly behind the
  // header. The layout is otherwise the same, which is what makes the cast in the call below work.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } bmi = {};
  bmi.header.biSize = sizeof(BITMAPINFOHEADER);
  bmi.header.biWidth = cx;
  bmi.header.biHeight = -cy;
  bmi.header.biPlanes = 1;
  bmi.header.biBitCount = 8;
  bmi.header.biCompression = BI_RGB;
  bmi.header.biClrUsed = 256;
  std::memcpy(bmi.colours, colours, sizeof(bmi.colours));
  return ::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&bmi), DIB_RGB_COLORS,
                            bits, nullptr, 0);
}

// The first frame of `bytes` as premultiplied BGRA; null when WIC cannot
// decode it.
static Utils::unique_com<IWICFormatConverter> DecodeFirstFrame(const unsigned char* bytes,
                                                               size_t length) {
  // The empty result for each early return. Whatever was created up to that point is released by
  // its own holder.
  Utils::unique_com<IWICFormatConverter> none;
  Utils::unique_com<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
    return none;
  Utils::unique_com<IWICStream> stream;
  if (FAILED(factory.get()->CreateStream(&stream))) return none;
  // The stream reads `bytes` in place without copying them, and the pixels are decoded only when
  // CopyPixels asks for them. The caller must therefore keep `bytes` alive until it has finished
  // with the converter.
  if (FAILED(stream.get()->InitializeFromMemory(const_cast<BYTE*>(bytes),
                                                static_cast<DWORD>(length))))
    return none;
  Utils::unique_com<IWICBitmapDecoder> decoder;
  if (FAILED(factory.get()->CreateDecoderFromStream(
          stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
    return none;
  Utils::unique_com<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder.get()->GetFrame(0, &frame))) return none;
  Utils::unique_com<IWICFormatConverter> converter;
  if (FAILED(factory.get()->CreateFormatConverter(&converter))) return none;
  // Whatever format the frame has, the converter delivers four bytes a pixel with the colours
  // already multiplied by alpha, the form AC_SRC_ALPHA blending requires.
  if (FAILED(converter.get()->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                         WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom)))
    return none;
  return converter;
}

std::unique_ptr<TImageInfo> CRenderEngine::LoadImageFromMemory(const unsigned char* bytes,
                                                               size_t length,
                                                               bool hasMask, DWORD mask,
                                                               SIZE drawn) {
  // The upper limit keeps the length within the DWORD that the WIC stream takes.
  if (bytes == nullptr || length == 0 || length > 0x7FFFFFFF) return nullptr;
  if (IsPng(bytes, length)) return DecodePng(bytes, length, hasMask, mask, drawn);
  // COM is set up by the window's manager; the factory lives per decode.
  const Utils::unique_com<IWICFormatConverter> converter = DecodeFirstFrame(bytes, length);
  if (!converter) return nullptr;
  UINT cx = 0;
  UINT cy = 0;
  // The 16384 limit also protects the arithmetic below: 16384 * 16384 * 4 is 1,073,741,824, which
  // still fits a UINT, so cx * cy * 4 cannot wrap around.
  if (FAILED(converter.get()->GetSize(&cx, &cy)) || cx == 0 || cy == 0 || cx > 16384 ||
      cy > 16384)
    return nullptr;
  void* bits = nullptr;
  Utils::unique_hbitmap bitmap(CreateTopDownDib(static_cast<int>(cx), static_cast<int>(cy), &bits));
  if (!bitmap) return nullptr;
  // At 32 bits a pixel a row needs no padding, so cx * 4 is exactly the row length of the DIB
  // section and WIC can write straight into it.
  if (FAILED(converter.get()->CopyPixels(nullptr, cx * 4, cx * cy * 4,
                                         static_cast<BYTE*>(bits))))
    return nullptr;
  auto result = std::make_unique<TImageInfo>();
  // KeyOutMask works on the pixels in place, and its result becomes the flag that makes Blend use
  // per-pixel alpha. `bits` stays valid after the move below, since only the ownership of the
  // handle changes.
  result->alphaChannel =
      KeyOutMask(static_cast<DWORD*>(bits), static_cast<size_t>(cx) * cy, hasMask, mask);
  result->hBitmap = std::move(bitmap);
  result->nX = static_cast<int>(cx);
  result->nY = static_cast<int>(cy);
  return result;
}

// Value of key='value' in an image string; returns the position after it.
bool CRenderEngine::ParseDrawInfo(const CDuiString& text, TDrawInfo& out) {
  // Resetting `out` first means a reused struct carries nothing over from an earlier string. Text
  // without '=' is taken whole as the path, so a path that itself contains '=' has to be written
  // as file='...'.
  out = TDrawInfo();
  if (text.find(L'=') == CDuiString::npos) {
    out.sFile = text;
    return !text.empty();
  }
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == L' ') ++pos;
    const size_t eq = text.find(L'=', pos);
    // Broken text, such as a key without a value or a quote left open, ends the parsing here or
    // below. Items read before it are kept, and the result still depends only on whether a file
    // was named.
    if (eq == CDuiString::npos) break;
    const CDuiString key = text.substr(pos, eq - pos);
    size_t valueStart = eq + 1;
    if (valueStart >= text.size()) break;
    const wchar_t quote = text[valueStart];
    CDuiString value;
    // A quoted value ends at the same kind of quote that opened it, so it may hold spaces and the
    // other kind. An unquoted value ends at the next space.
    if (quote == L'\'' || quote == L'"') {
      const size_t close = text.find(quote, valueStart + 1);
      if (close == CDuiString::npos) break;
      value = text.substr(valueStart + 1, close - valueStart - 1);
      pos = close + 1;
    } else {
      size_t end = text.find(L' ', valueStart);
      if (end == CDuiString::npos) end = text.size();
      value = text.substr(valueStart, end - valueStart);
      pos = end;
    }
    const wchar_t* v = value.c_str();
    // An unknown key matches no branch and is skipped together with its value, because `pos` has
    // already moved past it.
    if (key == L"file" || key == L"res") {
      out.sFile = value;
    } else if (key == L"dest") {
      ParseRect(v, out.rcDest);
    } else if (key == L"source") {
      ParseRect(v, out.rcSource);
    } else if (key == L"corner") {
      ParseRect(v, out.rcCorner);
    } else if (key == L"mask") {
      out.hasMask = ParseColor(v, out.dwMask);
    } else if (key == L"fade") {
      // Clamping before the cast matters: '300' becomes 255, while a bare cast would give 44. Text
      // without digits reads as 0, which makes the image invisible.
      out.uFade = static_cast<BYTE>(std::clamp(std::wcstol(v, nullptr, 10), 0L, 255L));
    } else if (key == L"hole") {
      out.bHole = ParseBool(v);
    } else if (key == L"xtiled") {
      out.bTiledX = ParseBool(v);
    } else if (key == L"ytiled") {
      out.bTiledY = ParseBool(v);
    }
  }
  return !out.sFile.empty();
}

// Reversed rectangles count as empty too. DrawImage can produce them when the corners are larger
// than the space, and Blend relies on this test before it divides by the width and height.
static bool IsEmptyRect(const RECT& rc) {
  return rc.right <= rc.left || rc.bottom <= rc.top;
}

static void Blend(HDC hDC, HDC hSrc, const RECT& dst, const RECT& src,
                  const RECT& rcPaint, BYTE fade, bool alpha) {
  if (IsEmptyRect(dst) || IsEmptyRect(src)) return;
  RECT visible;
  if (!::IntersectRect(&visible, &dst, &rcPaint)) return;
  RECT d = dst;
  RECT s = src;
  // Blend only the part being repainted (a 24 ms animation repaints a small
  // area over a large stretched background), when that part maps onto whole
  // source pixels; otherwise the clip region does the cutting.
  const long long dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  // The 64-bit types keep the products below from overflowing a 32-bit LONG.
  const long long sw = src.right - src.left, sh = src.bottom - src.top;
  // Each edge of the visible part is scaled to the source before dividing. With a source 100 wide
  // drawn 200 wide, visible offsets 50 to 150 give 5000 and 15000; both divide by 200, so source
  // columns 25 to 75 are used. An offset of 51 gives 5100, which leaves a remainder, and the whole
  // piece is drawn instead. Rounding there would shift the picture between a partial and a full
  // repaint.
  const long long l = (visible.left - dst.left) * sw, r = (visible.right - dst.left) * sw;
  const long long t = (visible.top - dst.top) * sh, b = (visible.bottom - dst.top) * sh;
  if (l % dw == 0 && r % dw == 0 && t % dh == 0 && b % dh == 0) {
    d = visible;
    s = {static_cast<LONG>(src.left + l / dw), static_cast<LONG>(src.top + t / dh),
         static_cast<LONG>(src.left + r / dw), static_cast<LONG>(src.top + b / dh)};
  }
  if (!alpha && fade == 255) {
    // Opaque and unfaded: a copy, straight from a 24-bit image too, which a
    // blend would first convert to 32 bits. COLORONCOLOR is how the blend
    // stretches, so a stretched copy shows the same pixels.
    const int mode = ::SetStretchBltMode(hDC, COLORONCOLOR);
    ::StretchBlt(hDC, d.left, d.top, d.right - d.left, d.bottom - d.top, hSrc, s.left, s.top,
                 s.right - s.left, s.bottom - s.top, SRCCOPY);
    if (mode != 0) ::SetStretchBltMode(hDC, mode);
    return;
  }
  // `fade` weights the whole piece. With AC_SRC_ALPHA it is applied on top of each pixel's own
  // alpha; without it the fade alone decides the mix.
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, fade, static_cast<BYTE>(alpha ? AC_SRC_ALPHA : 0)};
  ::GdiAlphaBlend(hDC, d.left, d.top, d.right - d.left, d.bottom - d.top, hSrc, s.left,
                  s.top, s.right - s.left, s.bottom - s.top, bf);
}

// Fills `dst` with `src`, tiled along the axes asked for, else stretched.
static void BlendPiece(HDC hDC, HDC hSrc, const RECT& dst, const RECT& src,
                       const RECT& rcPaint, BYTE fade, bool alpha, bool tiledX,
                       bool tiledY) {
  if (!tiledX && !tiledY) {
    Blend(hDC, hSrc, dst, src, rcPaint, fade, alpha);
    return;
  }
  const int sw = src.right - src.left;
  const int sh = src.bottom - src.top;
  // An empty source would make a step of zero, and the loops below would never end.
  if (sw <= 0 || sh <= 0) return;
  // An axis that is not tiled steps over its full length, so its loop runs once and the source is
  // stretched along it.
  const int stepX = tiledX ? sw : dst.right - dst.left;
  const int stepY = tiledY ? sh : dst.bottom - dst.top;
  if (stepX <= 0 || stepY <= 0) return;
  for (int y = dst.top; y < dst.bottom; y += stepY) {
    for (int x = dst.left; x < dst.right; x += stepX) {
      // The last tile is cut, not squeezed. A source 10 wide over 25 pixels gives tiles of 10, 10
      // and 5, and the last one also reads only 5 source columns.
      const int w = std::min(stepX, static_cast<int>(dst.right) - x);
      const int h = std::min(stepY, static_cast<int>(dst.bottom) - y);
      RECT d = {x, y, x + w, y + h};
      RECT s = src;
      if (tiledX) s.right = s.left + w;
      if (tiledY) s.bottom = s.top + h;
      Blend(hDC, hSrc, d, s, rcPaint, fade, alpha);
    }
  }
}

void CRenderEngine::DrawImage(HDC hDC, const TImageInfo& image,
                              const RECT& rcDest, const RECT& rcPaint,
                              const RECT& rcSource, const RECT& rcCorner,
                              BYTE fade, bool hole, bool tiledX, bool tiledY) {
  const Utils::unique_hdc source(::CreateCompatibleDC(hDC));
  if (!source) return;
  const HDC hSrc = source.get();
  // Declared after `source`, so it is destroyed before the DC is.
  const Utils::unique_selection selected = Utils::SelectInto(hSrc, image.hBitmap.get());
  const RECT& d = rcDest;
  const RECT& s = rcSource;
  const RECT& c = rcCorner;
  // Nine pieces: corners kept at their size, edges and centre scaled.
  const LONG dx[4] = {d.left, d.left + c.left, d.right - c.right, d.right};
  const LONG dy[4] = {d.top, d.top + c.top, d.bottom - c.bottom, d.bottom};
  // Both sets of lines use the same corner sizes, so corners map one to one. With corners of 5, a
  // source 20 wide is cut at 0, 5, 15, 20 and a target 100 wide at 0, 5, 95, 100: only the middle
  // 10 pixels stretch, to 90. With all corners zero the outer pieces are empty and the centre is
  // the whole image.
  const LONG sx[4] = {s.left, s.left + c.left, s.right - c.right, s.right};
  const LONG sy[4] = {s.top, s.top + c.top, s.bottom - c.bottom, s.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const bool centre = row == 1 && col == 1;
      // A hole leaves what is already painted behind the centre untouched.
      if (centre && hole) continue;
      const RECT dst = {dx[col], dy[row], dx[col + 1], dy[row + 1]};
      const RECT src = {sx[col], sy[row], sx[col + 1], sy[row + 1]};
      BlendPiece(hDC, hSrc, dst, src, rcPaint, fade, image.alphaChannel,
                 tiledX && (row == 1 || centre),
                 tiledY && (col == 1 || centre));
    }
  }
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* manager,
                                    const RECT& rcItem, const RECT& rcPaint,
                                    const CDuiString& text) {
  if (manager == nullptr || text.empty()) return false;
  TDrawInfo info;
  if (!ParseDrawInfo(text, info)) return false;
  // Above 96 DPI the image comes at the window's scale (see GetImageEx), so
  // its source rectangle and corners scale as the layout's lengths do.
  const int dpi = manager->GetDpi();
  RECT dest = rcItem;
  if (!IsEmptyRect(info.rcDest)) {
    const RECT d = ScaleForDpi(info.rcDest, dpi);
    dest = {rcItem.left + d.left, rcItem.top + d.top, rcItem.left + d.right,
            rcItem.top + d.bottom};
    // The target is shrunk to the item, not cut, so the picture is squeezed into what remains. In
    // an item 50 wide, a target from 10 to 80 becomes 10 to 50, and the full source width is drawn
    // into those 40 pixels.
    dest.right = std::min(dest.right, rcItem.right);
    dest.bottom = std::min(dest.bottom, rcItem.bottom);
  }
  // A whole image stretched as one piece may be decoded at the drawn size.
  const RECT& c = info.rcCorner;
  // Source rectangles, corners and tiles are measured in the pixels of the full image, so a copy
  // decoded at another size would put them in the wrong place. Those cases leave `drawn` at {0,
  // 0}.
  const bool onePiece = IsEmptyRect(info.rcSource) && !info.bTiledX && !info.bTiledY &&
                        c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0;
  SIZE drawn = {0, 0};
  if (onePiece && !IsEmptyRect(dest)) drawn = {dest.right - dest.left, dest.bottom - dest.top};
  const TImageInfo* image = manager->GetImageEx(info.sFile, info.hasMask, info.dwMask, drawn);
  if (image == nullptr) return false;
  RECT source = ScaleForDpi(info.rcSource, dpi);
  const RECT corner = ScaleForDpi(info.rcCorner, dpi);
  // The size has to come from the image itself, after the lookup, because the image may have been
  // decoded at the drawn size.
  if (IsEmptyRect(source)) {
    source = {0, 0, image->nX, image->nY};
  } else {
    // The blend fails when the source rectangle reaches outside the bitmap, so it is cut to the
    // image.
    source.right = std::min<LONG>(source.right, image->nX);
    source.bottom = std::min<LONG>(source.bottom, image->nY);
  }
  RECT clip;
  // Nothing to repaint still counts as success, because the image exists; false is kept for a bad
  // string or a missing image.
  if (!::IntersectRect(&clip, &rcItem, &rcPaint)) return true;
  DrawImage(hDC, *image, dest, clip, source, corner, info.uFade,
            info.bHole, info.bTiledX, info.bTiledY);
  return true;
}

// Picks the cheapest way by alpha: nothing for 0, a solid brush for 255, and a blend for the
// values between, which a brush cannot express.
void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD argb) {
  const BYTE alpha = static_cast<BYTE>(argb >> 24);
  if (alpha == 0 || IsEmptyRect(rc)) return;
  if (alpha == 0xFF) {
    const Utils::unique_hbrush brush(::CreateSolidBrush(ArgbToColorRef(argb)));
    ::FillRect(hDC, &rc, brush.get());
    return;
  }
  void* bits = nullptr;
  // One pixel is enough, as the blend stretches it over the whole rectangle.
  const Utils::unique_hbitmap pixel(CreateTopDownDib(1, 1, &bits));
  if (!pixel) return;
  // The colours must be premultiplied for AC_SRC_ALPHA. For 0x80FF0000 alpha is 128 and red
  // becomes 255 * 128 / 255 = 128, so the pixel stored is 0x80800000.
  const DWORD r = ((argb >> 16) & 0xFF) * alpha / 255;
  const DWORD g = ((argb >> 8) & 0xFF) * alpha / 255;
  const DWORD b = (argb & 0xFF) * alpha / 255;
  *static_cast<DWORD*>(bits) = (DWORD{alpha} << 24) | (r << 16) | (g << 8) | b;
  const Utils::unique_hdc source(::CreateCompatibleDC(hDC));
  const Utils::unique_selection selected = Utils::SelectInto(source.get(), pixel.get());
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::GdiAlphaBlend(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                  source.get(), 0, 0, 1, 1, bf);
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int size, DWORD argb) {
  DrawRoundRect(hDC, rc, size, 0, 0, argb);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int size, int width,
                                  int height, DWORD argb) {
  // A GDI pen has no alpha. The top byte of `argb` only decides whether the border is drawn at
  // all; a half-transparent colour gives a solid line.
  if (size <= 0 || (argb >> 24) == 0) return;
  // PS_INSIDEFRAME keeps a thick line within `rc`. A plain solid pen would centre it on the edge,
  // and half the width would spill outside.
  const Utils::unique_hpen pen(
      ::CreatePen(PS_SOLID | PS_INSIDEFRAME, size, ArgbToColorRef(argb)));
  const Utils::unique_selection penSelected = Utils::SelectInto(hDC, pen.get());
  // The hollow brush keeps the inside of the rectangle from being filled.
  const Utils::unique_selection brushSelected =
      Utils::SelectInto(hDC, ::GetStockObject(HOLLOW_BRUSH));
  if (width > 0 || height > 0) {
    ::RoundRect(hDC, rc.left, rc.top, rc.right, rc.bottom, width, height);
  } else {
    ::Rectangle(hDC, rc.left, rc.top, rc.right, rc.bottom);
  }
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* manager, RECT& rc,
                             const CDuiString& text, DWORD argb, int font,
                             UINT style) {
  if (manager == nullptr || text.empty() || IsEmptyRect(rc)) return;
  ::SetBkMode(hDC, TRANSPARENT);
  ::SetTextColor(hDC, ArgbToColorRef(argb));
  const Utils::unique_selection fontSelected = Utils::SelectInto(hDC, manager->GetFont(font));
  UINT flags = style | DT_NOPREFIX;
  // The text is positioned on a copy, so the caller's `rc` stays unchanged although it is passed
  // by reference.
  RECT target = rc;
  if ((flags & DT_SINGLELINE) == 0) {
    // DrawText centres only single lines; centre wrapped text by measuring.
    flags |= DT_WORDBREAK | DT_EDITCONTROL;
    if ((flags & (DT_VCENTER | DT_BOTTOM)) != 0) {
      // DT_CALCRECT draws nothing; it keeps the width for wrapping and writes the height needed
      // into the rectangle.
      RECT measure = rc;
      ::DrawTextW(hDC, text.c_str(), -1, &measure,
                  (flags & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
      const int h = measure.bottom - measure.top;
      const int room = rc.bottom - rc.top;
      // With 100 pixels of room and text 40 high, centring moves the top down by 30 and bottom
      // alignment by 60. Text higher than the room stays at the top, so its first lines remain
      // visible.
      if (h < room) {
        target.top += (flags & DT_BOTTOM) ? room - h : (room - h) / 2;
      }
    }
    flags &= ~(DT_VCENTER | DT_BOTTOM);
  }
  ::DrawTextW(hDC, text.c_str(), -1, &target, flags);
}

SIZE CRenderEngine::GetTextSize(HDC hDC, CPaintManagerUI* manager,
                                const CDuiString& text, int font, UINT style) {
  SIZE size = {0, 0};
  if (manager == nullptr || text.empty()) return size;
  // The box is practically unlimited, and no word break flag is added as DrawText does. Text is
  // therefore measured at its natural width unless `style` asks for wrapping.
  RECT rc = {0, 0, 0x7FFF, 0x7FFF};
  {
    const Utils::unique_selection fontSelected =
        Utils::SelectInto(hDC, manager->GetFont(font));
    ::DrawTextW(hDC, text.c_str(), -1, &rc, style | DT_CALCRECT | DT_NOPREFIX);
  }
  size.cx = rc.right - rc.left;
  size.cy = rc.bottom - rc.top;
  return size;
}

}  // namespace DuiLib
