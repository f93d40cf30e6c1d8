// PNG decoding for the toolkit's image cache, with libspng: the rows go
// straight into a top-down premultiplied BGRA DIB section (BGR for an RGB
// image without a transparent colour, the palette's indices over its colour
// table for such an 8-bit palette image), one at a time, so an image is never
// held twice, and none of the system's imaging DLLs is loaded. An image
// drawn smaller than it is can be decoded at that size:
// each drawn pixel is the one the platform's own stretch (GdiAlphaBlend,
// which always stretches as COLORONCOLOR) would have shown, so the window
// looks exactly as when the full image is stretched at every paint.
// Any thread; nothing is shared.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "duilib/ui_render.h"

namespace DuiLib {

// True when `bytes` start with the PNG signature.
bool IsPng(const unsigned char* bytes, size_t length);

// Decodes PNG bytes. `drawn` {0, 0} keeps the image's own size; a size no
// larger than the image in either direction and smaller in one gives the
// image as the platform would stretch it to that size. Pixels equal to
// `mask` (RGB, fully opaque) become transparent when `hasMask`. Null for
// bytes that are not a whole, valid PNG or an image over 16384 pixels a side.
std::unique_ptr<TImageInfo> DecodePng(const unsigned char* bytes, size_t length,
                                      bool hasMask, DWORD mask, SIZE drawn);

// For each of `to` pixels along one direction, the index of the one of `from`
// pixels that GdiAlphaBlend shows there when it stretches `from` to `to`
// (`vertical`: along a column). Empty when the platform gives no answer.
std::vector<int> StretchSourceIndexes(int from, int to, bool vertical);

// `image` at `width` x `height` for a window above 96 DPI: each pixel
// averages the source pixels it covers when the image shrinks and blends the
// two nearest when it grows, along each direction (premultiplied BGRA, so
// the averages are right at soft edges). Null for a size that is not
// positive or over 16384 pixels a side; `image` itself for its own size.
std::unique_ptr<TImageInfo> ResampleImage(std::unique_ptr<TImageInfo> image, int width,
                                          int height);

// Keys out `mask` (when `hasMask`) in premultiplied BGRA pixels and tells
// whether any pixel is then not fully opaque.
bool KeyOutMask(DWORD* pixels, size_t count, bool hasMask, DWORD mask);

}  // namespace DuiLib
