#include "duilib/ui_image_decode.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "utils/unique_handle.h"

namespace DuiLib {

namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr size_t kMaxChunkBytes = 16u * 1024u * 1024u;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Bytes a row of a DIB takes: rows start on four-byte boundaries.
size_t DibStride(int width, int bytesPerPixel) {
  return (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
}

// One RGBA8 pixel as premultiplied BGRA, rounded to nearest as the
// system's imaging codecs round it.
inline DWORD Premultiply(const unsigned char* rgba) {
  const DWORD a = rgba[3];
  const DWORD r = (rgba[0] * a + 127) / 255;
  const DWORD g = (rgba[1] * a + 127) / 255;
  const DWORD b = (rgba[2] * a + 127) / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// How an image is kept: premultiplied BGRA (32 bits), BGR for an opaque
// one (24), or the palette's indices for an opaque palette image (8, its
// palette the DIB's colour table).
enum class Layout { kBgra, kBgr, kIndexed };

// Where the decoded rows go: the whole image, or the rows and columns the
// stretch to the drawn size shows.
struct RowSink {
  unsigned char* pixels = nullptr;
  int width = 0;               // of the DIB
  int height = 0;
  Layout layout = Layout::kBgra;  // rows of RGBA8, RGB8 or palette indices
  std::vector<int> columns;    // source column of each DIB column; empty: 1:1
  std::vector<int> rows;       // source row of each DIB row; empty: 1:1
  int nextRow = 0;             // first DIB row not yet written

  int SourceBytesPerPixel() const {
    return layout == Layout::kBgra ? 4 : (layout == Layout::kBgr ? 3 : 1);
  }
  int Format() const {
    return layout == Layout::kBgra ? SPNG_FMT_RGBA8
                                   : (layout == Layout::kBgr ? SPNG_FMT_RGB8 : SPNG_FMT_RAW);
  }
  size_t Stride() const { return DibStride(width, SourceBytesPerPixel()); }

  void Take(const unsigned char* source, int sourceRow) {
    if (rows.empty()) {
      Convert(source, pixels + static_cast<size_t>(sourceRow) * Stride());
      return;
    }
    while (nextRow < height && rows[nextRow] == sourceRow) {
      Convert(source, pixels + static_cast<size_t>(nextRow) * Stride());
      ++nextRow;
    }
  }

  void Convert(const unsigned char* source, unsigned char* out) const {
    const int bpp = SourceBytesPerPixel();
    for (int x = 0; x < width; ++x) {
      const unsigned char* in = source + bpp * (columns.empty() ? x : columns[x]);
      if (layout == Layout::kIndexed) {
        out[x] = in[0];
      } else if (layout == Layout::kBgr) {
        out[3 * x] = in[2];
        out[3 * x + 1] = in[1];
        out[3 * x + 2] = in[0];
      } else {
        reinterpret_cast<DWORD*>(out)[x] = Premultiply(in);
      }
    }
  }
};

// Truecolour without a transparency chunk, and no colour to key out: every
// pixel is opaque, so three bytes a pixel hold it; a palette image of eight
// bits a pixel without one is kept as its indices, one byte a pixel.
Layout LayoutOf(spng_ctx* ctx, const spng_ihdr& header, bool hasMask) {
  spng_trns trns = {};
  if (hasMask || spng_get_trns(ctx, &trns) != SPNG_ECHUNKAVAIL) return Layout::kBgra;
  if (header.color_type == SPNG_COLOR_TYPE_TRUECOLOR) return Layout::kBgr;
  if (header.color_type == SPNG_COLOR_TYPE_INDEXED && header.bit_depth == 8)
    return Layout::kIndexed;
  return Layout::kBgra;
}

// The palette as a DIB's colour table; entries the image lacks are black.
bool ReadColourTable(spng_ctx* ctx, RGBQUAD (&table)[256]) {
  spng_plte plte = {};
  if (spng_get_plte(ctx, &plte) != 0) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    table[i] = RGBQUAD{};
    if (i >= plte.n_entries) continue;
    table[i].rgbRed = plte.entries[i].red;
    table[i].rgbGreen = plte.entries[i].green;
    table[i].rgbBlue = plte.entries[i].blue;
  }
  return true;
}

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
  if (spng_decode_image(ctx, nullptr, 0, sink.Format(),
                        SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
    return false;
  std::vector<unsigned char> row(static_cast<size_t>(width) * sink.SourceBytesPerPixel());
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
  const int format = sink.Format();
  size_t size = 0;
  if (spng_decoded_image_size(ctx, format, &size) != 0) return false;
  std::vector<unsigned char> image(size);
  if (spng_decode_image(ctx, image.data(), image.size(), format, SPNG_DECODE_TRNS) != 0)
    return false;
  const size_t stride = static_cast<size_t>(width) * sink.SourceBytesPerPixel();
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
  sink.layout = LayoutOf(ctx.get(), header, hasMask);
  RGBQUAD colours[256];
  if (sink.layout == Layout::kIndexed && !ReadColourTable(ctx.get(), colours)) return nullptr;
  PlanSink(header.width, header.height, drawn, sink);
  void* bits = nullptr;
  Utils::unique_hbitmap bitmap(
      sink.layout == Layout::kIndexed
          ? CreateTopDownPaletteDib(sink.width, sink.height, colours, &bits)
          : CreateTopDownDib(sink.width, sink.height, &bits,
                             sink.layout == Layout::kBgr ? 24 : 32));
  if (!bitmap) return nullptr;
  sink.pixels = static_cast<unsigned char*>(bits);
  const bool decoded = header.interlace_method == SPNG_INTERLACE_NONE
                           ? DecodeRows(ctx.get(), header.width, header.height, sink)
                           : DecodeWhole(ctx.get(), header.width, header.height, sink);
  if (!decoded) return nullptr;

  auto image = std::make_unique<TImageInfo>();
  image->alphaChannel =
      sink.layout == Layout::kBgra && KeyOutMask(reinterpret_cast<DWORD*>(sink.pixels),
                                 static_cast<size_t>(sink.width) * sink.height, hasMask, mask);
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

namespace {

// The source pixels one drawn pixel takes along one direction, and their
// weights (fixed point, summing to 1 << 14).
struct Taps {
  std::vector<int> first;   // per drawn pixel: index into index/weight
  std::vector<int> count;
  std::vector<int> index;
  std::vector<int> weight;
};

// The colour table of an 8-bit DIB section as opaque BGRA; empty when it
// cannot be read.
std::vector<DWORD> OpaqueColourTable(HBITMAP bitmap) {
  const Utils::unique_hdc dc(::CreateCompatibleDC(nullptr));
  if (!dc) return {};
  const Utils::unique_selection selected = Utils::SelectInto(dc.get(), bitmap);
  RGBQUAD table[256] = {};
  if (::GetDIBColorTable(dc.get(), 0, 256, table) != 256) return {};
  std::vector<DWORD> colours(256);
  for (int i = 0; i < 256; ++i)
    colours[static_cast<size_t>(i)] = 0xFF000000u | (DWORD{table[i].rgbRed} << 16) |
                                      (DWORD{table[i].rgbGreen} << 8) | table[i].rgbBlue;
  return colours;
}

Taps PlanTaps(int from, int to) {
  Taps taps;
  taps.first.resize(static_cast<size_t>(to));
  taps.count.resize(static_cast<size_t>(to));
  const double ratio = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    std::vector<std::pair<int, double>> parts;
    if (to < from) {
      // Box: the share of each source pixel inside [i, i + 1) drawn.
      const double lo = i * ratio;
      const double hi = (i + 1) * ratio;
      for (int j = static_cast<int>(lo); j < from && j < hi; ++j) {
        const double cover = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
        if (cover > 0) parts.emplace_back(j, cover / ratio);
      }
    } else {
      // Tent: the two source pixels around the drawn pixel's centre.
      double centre = (i + 0.5) * ratio - 0.5;
      centre = std::max(0.0, std::min<double>(centre, from - 1));
      const int j = static_cast<int>(centre);
      const double f = centre - j;
      parts.emplace_back(j, 1.0 - f);
      if (f > 0 && j + 1 < from) parts.emplace_back(j + 1, f);
    }
    taps.first[static_cast<size_t>(i)] = static_cast<int>(taps.index.size());
    taps.count[static_cast<size_t>(i)] = static_cast<int>(parts.size());
    int left = 1 << 14;
    for (size_t k = 0; k < parts.size(); ++k) {
      const int w = k + 1 == parts.size() ? left : static_cast<int>(parts[k].second * (1 << 14) + 0.5);
      taps.index.push_back(parts[k].first);
      taps.weight.push_back(w);
      left -= w;
    }
  }
  return taps;
}

}  // namespace

std::unique_ptr<TImageInfo> ResampleImage(std::unique_ptr<TImageInfo> image, int width,
                                          int height) {
  if (!image || width <= 0 || height <= 0 || width > static_cast<int>(kMaxSide) ||
      height > static_cast<int>(kMaxSide))
    return nullptr;
  if (width == image->nX && height == image->nY) return image;
  BITMAP bm = {};
  if (::GetObjectW(image->hBitmap.get(), sizeof(bm), &bm) == 0 || bm.bmBits == nullptr)
    return nullptr;
  const auto* base = static_cast<const unsigned char*>(bm.bmBits);
  const int bytesPerPixel = bm.bmBitsPixel / 8;
  if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return nullptr;
  const std::vector<DWORD> colours = bytesPerPixel == 1 ? OpaqueColourTable(image->hBitmap.get())
                                                        : std::vector<DWORD>();
  if (bytesPerPixel == 1 && colours.size() != 256) return nullptr;
  const int sw = image->nX;
  const int sh = image->nY;
  void* bits = nullptr;
  Utils::unique_hbitmap bitmap(CreateTopDownDib(width, height, &bits));
  if (!bitmap) return nullptr;
  auto* out = static_cast<DWORD*>(bits);
  // An opaque source's row, three bytes or a palette index a pixel, is read
  // as BGRA.
  std::vector<DWORD> expanded(bytesPerPixel != 4 ? static_cast<size_t>(sw) : 0);
  auto sourceRow = [&](int y) -> const DWORD* {
    if (bytesPerPixel == 4) return reinterpret_cast<const DWORD*>(base) + static_cast<size_t>(y) * sw;
    const unsigned char* in = base + static_cast<size_t>(y) * DibStride(sw, bytesPerPixel);
    for (int x = 0; x < sw; ++x, in += bytesPerPixel)
      expanded[static_cast<size_t>(x)] =
          bytesPerPixel == 1 ? colours[in[0]] : 0xFF000000u | in[0] | (in[1] << 8) | (in[2] << 16);
    return expanded.data();
  };
  const Taps across = PlanTaps(sw, width);
  const Taps down = PlanTaps(sh, height);
  // Across first, each source row once, when the first drawn row needs it;
  // a row is dropped once no later drawn row takes it (taps only move down),
  // so a few rows are held at a time. Channels keep 8 extra bits for the
  // second pass; weights of 1 << 14 keep both passes in 32 bits.
  std::vector<std::vector<uint32_t>> across_rows(static_cast<size_t>(sh));
  auto rowAcross = [&](int y) -> const std::vector<uint32_t>& {
    std::vector<uint32_t>& to = across_rows[static_cast<size_t>(y)];
    if (!to.empty()) return to;
    to.resize(static_cast<size_t>(width) * 4);
    const DWORD* in = sourceRow(y);
    for (int x = 0; x < width; ++x) {
      uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
      const int first = across.first[static_cast<size_t>(x)];
      const int count = across.count[static_cast<size_t>(x)];
      for (int k = 0; k < count; ++k) {
        const DWORD p = in[across.index[static_cast<size_t>(first + k)]];
        const uint32_t w = static_cast<uint32_t>(across.weight[static_cast<size_t>(first + k)]);
        c0 += (p & 0xFF) * w;
        c1 += ((p >> 8) & 0xFF) * w;
        c2 += ((p >> 16) & 0xFF) * w;
        c3 += (p >> 24) * w;
      }
      uint32_t* px = to.data() + static_cast<size_t>(x) * 4;
      px[0] = (c0 + 32) >> 6;
      px[1] = (c1 + 32) >> 6;
      px[2] = (c2 + 32) >> 6;
      px[3] = (c3 + 32) >> 6;
    }
    return to;
  };
  int dropped = 0;
  for (int y = 0; y < height; ++y) {
    DWORD* to = out + static_cast<size_t>(y) * width;
    const int first = down.first[static_cast<size_t>(y)];
    const int count = down.count[static_cast<size_t>(y)];
    std::vector<const uint32_t*> rowsIn(static_cast<size_t>(count));
    std::vector<uint32_t> weights(static_cast<size_t>(count));
    const int taps = count;
    for (int k = 0; k < taps; ++k) {
      rowsIn[static_cast<size_t>(k)] = rowAcross(down.index[static_cast<size_t>(first + k)]).data();
      weights[static_cast<size_t>(k)] = static_cast<uint32_t>(down.weight[static_cast<size_t>(first + k)]);
    }
    for (int x = 0; x < width; ++x) {
      uint32_t c[4] = {0, 0, 0, 0};
      for (int k = 0; k < taps; ++k) {
        const uint32_t* p = rowsIn[static_cast<size_t>(k)] + static_cast<size_t>(x) * 4;
        const uint32_t w = weights[static_cast<size_t>(k)];
        c[0] += p[0] * w;
        c[1] += p[1] * w;
        c[2] += p[2] * w;
        c[3] += p[3] * w;
      }
      DWORD v[4];
      for (int ch = 0; ch < 4; ++ch) v[ch] = std::min<uint32_t>(255, (c[ch] + (1u << 21)) >> 22);
      // Premultiplied: no channel above its alpha.
      for (int ch = 0; ch < 3; ++ch) v[ch] = std::min(v[ch], v[3]);
      to[x] = v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24);
    }
    const int keep = y + 1 < height ? down.index[static_cast<size_t>(down.first[static_cast<size_t>(y + 1)])] : sh;
    for (; dropped < keep; ++dropped) std::vector<uint32_t>().swap(across_rows[static_cast<size_t>(dropped)]);
  }
  auto result = std::make_unique<TImageInfo>();
  result->hBitmap = std::move(bitmap);
  result->nX = width;
  result->nY = height;
  result->alphaChannel = image->alphaChannel;
  result->scaledDown = width < sw || height < sh;
  return result;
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
