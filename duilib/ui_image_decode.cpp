#include "duilib/ui_image_decode.h"

#include <spng.h>

#include <cstring>

#include "utils/unique_handle.h"

namespace DuiLib {

namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr size_t kMaxChunkBytes = 16u * 1024u * 1024u;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One RGBA8 pixel as premultiplied BGRA, rounded to nearest as the
// system's imaging codecs round it.
inline DWORD Premultiply(const unsigned char* rgba) {
  const DWORD a = rgba[3];
  const DWORD r = (rgba[0] * a + 127) / 255;
  const DWORD g = (rgba[1] * a + 127) / 255;
  const DWORD b = (rgba[2] * a + 127) / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Where the decoded rows go: the whole image, or the rows and columns the
// stretch to the drawn size shows.
struct RowSink {
  DWORD* pixels = nullptr;
  int width = 0;               // of the DIB
  int height = 0;
  std::vector<int> columns;    // source column of each DIB column; empty: 1:1
  std::vector<int> rows;       // source row of each DIB row; empty: 1:1
  int nextRow = 0;             // first DIB row not yet written

  void Take(const unsigned char* rgba, int sourceRow) {
    if (rows.empty()) {
      Convert(rgba, pixels + static_cast<size_t>(sourceRow) * width);
      return;
    }
    while (nextRow < height && rows[nextRow] == sourceRow) {
      Convert(rgba, pixels + static_cast<size_t>(nextRow) * width);
      ++nextRow;
    }
  }

  void Convert(const unsigned char* rgba, DWORD* out) const {
    if (columns.empty()) {
      for (int x = 0; x < width; ++x) out[x] = Premultiply(rgba + 4 * x);
    } else {
      for (int x = 0; x < width; ++x) out[x] = Premultiply(rgba + 4 * columns[x]);
    }
  }
};

bool IsNonDecreasing(const std::vector<int>& indexes) {
  for (size_t i = 1; i < indexes.size(); ++i) {
    if (indexes[i] < indexes[i - 1]) return false;
  }
  return true;
}

// Sets up `sink` for a decode to `drawn`, or to the natural size when the
// image is not drawn smaller or the platform gives no stretch to copy.
void PlanSink(uint32_t width, uint32_t height, SIZE drawn, RowSink& sink) {
  sink.width = static_cast<int>(width);
  sink.height = static_cast<int>(height);
  const bool shrinks = drawn.cx > 0 && drawn.cy > 0 && drawn.cx <= sink.width &&
                       drawn.cy <= sink.height &&
                       (drawn.cx < sink.width || drawn.cy < sink.height);
  if (!shrinks) return;
  std::vector<int> columns;
  if (drawn.cx < sink.width) {
    columns = StretchSourceIndexes(sink.width, drawn.cx, false);
    if (columns.empty()) return;
  }
  std::vector<int> rows;
  if (drawn.cy < sink.height) {
    rows = StretchSourceIndexes(sink.height, drawn.cy, true);
    // Rows arrive in order: each must be placed as it goes by.
    if (rows.empty() || !IsNonDecreasing(rows)) return;
  }
  sink.columns = std::move(columns);
  sink.rows = std::move(rows);
  sink.width = drawn.cx;
  sink.height = drawn.cy;
}

// Non-interlaced images: one row buffer, whatever the image's size.
bool DecodeRows(spng_ctx* ctx, uint32_t width, uint32_t height, RowSink& sink) {
  if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
    return false;
  std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const int result = spng_decode_row(ctx, row.data(), row.size());
    const bool last = y + 1 == height;
    if (result != 0 && !(last && result == SPNG_EOI)) return false;
    sink.Take(row.data(), static_cast<int>(y));
  }
  return true;
}

// Interlaced images arrive in seven passes: the whole image first.
bool DecodeWhole(spng_ctx* ctx, uint32_t width, uint32_t height, RowSink& sink) {
  size_t size = 0;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0) return false;
  std::vector<unsigned char> image(size);
  if (spng_decode_image(ctx, image.data(), image.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
    return false;
  const size_t stride = static_cast<size_t>(width) * 4;
  for (uint32_t y = 0; y < height; ++y) sink.Take(image.data() + y * stride, static_cast<int>(y));
  return true;
}

// The pixels of a one-pixel-thick DIB section of `length` pixels.
struct Strip {
  Utils::unique_hbitmap bitmap;
  DWORD* pixels = nullptr;
};

Strip MakeStrip(int length, bool vertical) {
  Strip strip;
  void* bits = nullptr;
  strip.bitmap.reset(vertical ? CreateTopDownDib(1, length, &bits)
                              : CreateTopDownDib(length, 1, &bits));
  strip.pixels = static_cast<DWORD*>(bits);
  return strip;
}

}  // namespace

bool IsPng(const unsigned char* bytes, size_t length) {
  return bytes != nullptr && length >= sizeof(kPngSignature) &&
         std::memcmp(bytes, kPngSignature, sizeof(kPngSignature)) == 0;
}

std::unique_ptr<TImageInfo> DecodePng(const unsigned char* bytes, size_t length,
                                      bool hasMask, DWORD mask, SIZE drawn) {
  if (!IsPng(bytes, length)) return nullptr;
  const Utils::unique_spng ctx(spng_ctx_new(0));
  if (!ctx) return nullptr;
  spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide);
  spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkBytes);
  if (spng_set_png_buffer(ctx.get(), bytes, length) != 0) return nullptr;
  spng_ihdr header = {};
  if (spng_get_ihdr(ctx.get(), &header) != 0 || header.width == 0 || header.height == 0)
    return nullptr;

  RowSink sink;
  PlanSink(header.width, header.height, drawn, sink);
  void* bits = nullptr;
  Utils::unique_hbitmap bitmap(CreateTopDownDib(sink.width, sink.height, &bits));
  if (!bitmap) return nullptr;
  sink.pixels = static_cast<DWORD*>(bits);
  const bool decoded = header.interlace_method == SPNG_INTERLACE_NONE
                           ? DecodeRows(ctx.get(), header.width, header.height, sink)
                           : DecodeWhole(ctx.get(), header.width, header.height, sink);
  if (!decoded) return nullptr;

  auto image = std::make_unique<TImageInfo>();
  image->alphaChannel = KeyOutMask(sink.pixels, static_cast<size_t>(sink.width) * sink.height,
                                   hasMask, mask);
  image->hBitmap = std::move(bitmap);
  image->nX = sink.width;
  image->nY = sink.height;
  image->scaledDown = !sink.rows.empty() || !sink.columns.empty();
  return image;
}

std::vector<int> StretchSourceIndexes(int from, int to, bool vertical) {
  std::vector<int> indexes;
  if (from <= 0 || to <= 0 || static_cast<uint32_t>(from) > kMaxSide) return indexes;
  // Each source pixel carries its own index, fully opaque, so the blend
  // copies it unchanged onto the transparent destination.
  Strip source = MakeStrip(from, vertical);
  Strip target = MakeStrip(to, vertical);
  if (!source.bitmap || !target.bitmap) return indexes;
  for (int i = 0; i < from; ++i) source.pixels[i] = 0xFF000000u | static_cast<DWORD>(i);
  const Utils::unique_hdc sourceDc(::CreateCompatibleDC(nullptr));
  const Utils::unique_hdc targetDc(::CreateCompatibleDC(nullptr));
  if (!sourceDc || !targetDc) return indexes;
  const Utils::unique_selection sourceSelected = Utils::SelectInto(sourceDc.get(), source.bitmap.get());
  const Utils::unique_selection targetSelected = Utils::SelectInto(targetDc.get(), target.bitmap.get());
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const int sw = vertical ? 1 : from, sh = vertical ? from : 1;
  const int dw = vertical ? 1 : to, dh = vertical ? to : 1;
  if (!::GdiAlphaBlend(targetDc.get(), 0, 0, dw, dh, sourceDc.get(), 0, 0, sw, sh, blend))
    return indexes;
  ::GdiFlush();
  indexes.resize(static_cast<size_t>(to));
  for (int i = 0; i < to; ++i) {
    const DWORD pixel = target.pixels[i];
    const int index = static_cast<int>(pixel & 0x00FFFFFFu);
    if ((pixel >> 24) != 0xFF || index >= from) return std::vector<int>();
    indexes[static_cast<size_t>(i)] = index;
  }
  return indexes;
}

bool KeyOutMask(DWORD* pixels, size_t count, bool hasMask, DWORD mask) {
  bool alpha = false;
  const DWORD key = mask & 0x00FFFFFF;
  for (size_t i = 0; i < count; ++i) {
    if (hasMask && (pixels[i] >> 24) == 0xFF && (pixels[i] & 0x00FFFFFF) == key) pixels[i] = 0;
    if ((pixels[i] >> 24) != 0xFF) alpha = true;
  }
  return alpha;
}

}  // namespace DuiLib
