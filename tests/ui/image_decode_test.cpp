// The toolkit's PNG decoder: the same pixels as the system's imaging codecs
// for every skin image, images drawn smaller decoded at that size exactly as
// the platform stretches the whole image, and damaged bytes refused.
#include <windows.h>
#include <initguid.h>  // the WIC GUIDs of the reference decoder below
#include <wincodec.h>

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "duilib/ui_image_decode.h"
#include "duilib/ui_manager.h"
#include "utils/unique_handle.h"

namespace {

using DuiLib::DecodePng;
using DuiLib::TImageInfo;

// A missing or unreadable file gives an empty vector, which the tests notice when decoding yields
// no image.
std::vector<unsigned char> ReadAll(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  bytes.resize(::GetFileSize(file.get(), nullptr));
  DWORD read = 0;
  if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    bytes.clear();
  return bytes;
}

// Walks the subfolders too and appends to `out`, so one vector collects the whole tree. The ending
// is compared with its case, and a file named just ".png" is left out by the length check.
void ListPngs(const std::wstring& folder, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW found;
  Utils::unique_hfind find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    // Without this the walk would enter the same folder again and again through ".".
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListPngs(folder + L"\\" + name, out);
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, L".png") == 0) {
      out.push_back(folder + L"\\" + name);
    }
  } while (::FindNextFileW(find.get(), &found));
}

// The pixels as premultiplied BGRA; a 24-bit or 8-bit DIB's as opaque ones.
std::vector<DWORD> PixelsOf(const TImageInfo& image) {
  DIBSECTION dib = {};
  if (::GetObjectW(image.hBitmap.get(), sizeof(dib), &dib) == 0) return {};
  // Rows of 32-bit pixels need no padding, so the bits are one unbroken run of nX * nY values and
  // can be copied at once.
  if (dib.dsBm.bmBitsPixel == 32) {
    const auto* bits = static_cast<const DWORD*>(dib.dsBm.bmBits);
    return std::vector<DWORD>(bits, bits + static_cast<size_t>(image.nX) * image.nY);
  }
  const int bytes = dib.dsBm.bmBitsPixel / 8;
  RGBQUAD table[256] = {};
  if (bytes == 1) {
    // A DIB's colour table can be read only through a device context that has the bitmap selected.
    Utils::unique_hdc dc(::CreateCompatibleDC(nullptr));
    const Utils::unique_selection selected = Utils::SelectInto(dc.get(), image.hBitmap.get());
    if (::GetDIBColorTable(dc.get(), 0, 256, table) != 256) return {};
  }
  std::vector<DWORD> pixels;
  // DIB rows are padded to a multiple of 4 bytes: 37 pixels of 3 bytes are 111 bytes, so the next
  // row starts at 112.
  const size_t stride = (static_cast<size_t>(image.nX) * bytes + 3) & ~size_t{3};
  for (int y = 0; y < image.nY; ++y) {
    const auto* row = static_cast<const unsigned char*>(dib.dsBm.bmBits) + y * stride;
    for (int x = 0; x < image.nX; ++x, row += bytes) {
      // For 24-bit pixels this reads an unused zero entry; row[0] is a byte, so the index stays
      // inside the 256 entries.
      const RGBQUAD& c = table[row[0]];
      // Both forms end as 0xFFRRGGBB. A 24-bit DIB stores blue first, so row[0] goes lowest and
      // row[2] becomes the red byte.
      pixels.push_back(bytes == 1 ? 0xFF000000u | c.rgbBlue | (c.rgbGreen << 8) | (c.rgbRed << 16)
                                  : 0xFF000000u | row[0] | (row[1] << 8) | (row[2] << 16));
    }
  }
  return pixels;
}

// Gives 0 when the bitmap cannot be read, which matches none of the expected depths.
int BitsPerPixel(const TImageInfo& image) {
  BITMAP bm = {};
  return ::GetObjectW(image.hBitmap.get(), sizeof(bm), &bm) != 0 ? bm.bmBitsPixel : 0;
}

// What the toolkit decoded before: WIC's first frame as premultiplied BGRA.
std::vector<DWORD> DecodeWithWic(const std::vector<unsigned char>& bytes, UINT& cx, UINT& cy) {
  // The COM objects are released in reverse order of declaration, on the early return as well.
  Utils::unique_com<IWICImagingFactory> factory;
  Utils::unique_com<IWICStream> stream;
  Utils::unique_com<IWICBitmapDecoder> decoder;
  Utils::unique_com<IWICBitmapFrameDecode> frame;
  Utils::unique_com<IWICFormatConverter> converter;
  std::vector<DWORD> pixels;
  // The steps are joined by ||, so the first failure skips the rest and returns no pixels. COM
  // must already be initialised on this thread, which the fixture sees to.
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) ||
      FAILED(factory.get()->CreateStream(&stream)) ||
      FAILED(stream.get()->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                                static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory.get()->CreateDecoderFromStream(stream.get(), nullptr,
                                                    WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder.get()->GetFrame(0, &frame)) ||
      FAILED(factory.get()->CreateFormatConverter(&converter)) ||
      FAILED(converter.get()->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                         WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom)) ||
      FAILED(converter.get()->GetSize(&cx, &cy)))
    return pixels;
  pixels.resize(static_cast<size_t>(cx) * cy);
  // The converter writes rows of cx * 4 bytes without gaps, the layout PixelsOf gives, so the two
  // vectors compare index by index.
  if (FAILED(converter.get()->CopyPixels(nullptr, cx * 4, cx * cy * 4,
                                         reinterpret_cast<BYTE*>(pixels.data()))))
    pixels.clear();
  return pixels;
}

// An RGBA image with every kind of pixel: opaque, see-through, transparent,
// and colours that change from one pixel to the next in both directions.
std::vector<unsigned char> TestPixels(int cx, int cy) {
  std::vector<unsigned char> rgba(static_cast<size_t>(cx) * cy * 4);
  for (int y = 0; y < cy; ++y) {
    for (int x = 0; x < cx; ++x) {
      unsigned char* p = &rgba[(static_cast<size_t>(y) * cx + x) * 4];
      // The casts wrap at 256, which keeps neighbouring pixels different even in the 1200-pixel
      // wide images.
      p[0] = static_cast<unsigned char>(x * 7 + y);
      p[1] = static_cast<unsigned char>(y * 5 + (x >> 3));
      p[2] = static_cast<unsigned char>((x ^ y) * 3);
      // The first test wins. Pixel (0,0) has the sum 0 and is transparent; (1,1) has the sum 2 and
      // 3 + 1 = 4, so it is opaque; (1,0) passes neither test and gets its sum, 1, as alpha.
      p[3] = (x + y) % 5 == 0 ? 0 : ((x * 3 + y) % 4 == 0 ? 255 : static_cast<unsigned char>(x + y));
    }
  }
  return rgba;
}

// `pixels` as RGBA, as RGB for SPNG_COLOR_TYPE_TRUECOLOR, or as indices
// into `plte` for SPNG_COLOR_TYPE_INDEXED.
std::vector<unsigned char> EncodePng(int cx, int cy, const std::vector<unsigned char>& pixels,
                                     bool interlaced,
                                     uint8_t colorType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                                     const spng_trns* trns = nullptr,
                                     const spng_plte* plte = nullptr) {
  Utils::unique_spng ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  // Makes the encoder keep its output in memory; spng_get_png_buffer below depends on it.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header = {};
  header.width = static_cast<uint32_t>(cx);
  header.height = static_cast<uint32_t>(cy);
  header.bit_depth = 8;
  header.color_type = colorType;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx.get(), &header);
  // spng's setters take non-const pointers, hence the casts here and on the next line.
  if (plte != nullptr) spng_set_plte(ctx.get(), const_cast<spng_plte*>(plte));
  if (trns != nullptr) spng_set_trns(ctx.get(), const_cast<spng_trns*>(trns));
  std::vector<unsigned char> png;
  // SPNG_FMT_PNG says the pixels are already in the header's own format, so `pixels` must hold
  // exactly 4, 3 or 1 bytes a pixel to suit `colorType`. On failure the vector returned is empty.
  if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0)
    return png;
  size_t length = 0;
  int error = 0;
  // The buffer now belongs to the caller and came from malloc, so it is copied and then released
  // with free.
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr) return png;
  png.assign(static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + length);
  std::free(buffer);
  return png;
}

// `image` drawn by the toolkit into `dest` of a grey 32-bit canvas.
std::vector<DWORD> Drawn(const TImageInfo& image, SIZE canvas, const RECT& dest) {
  void* bits = nullptr;
  Utils::unique_hbitmap bitmap(DuiLib::CreateTopDownDib(canvas.cx, canvas.cy, &bits));
  auto* pixels = static_cast<DWORD*>(bits);
  // An opaque mid-grey shows both a pixel drawn too dark and one too light, and reveals where
  // see-through pixels were blended.
  for (LONG i = 0; i < canvas.cx * canvas.cy; ++i) pixels[i] = 0xFF808080u;
  Utils::unique_hdc dc(::CreateCompatibleDC(nullptr));
  {
    // The inner block puts the old bitmap back into the context before the context goes. GdiFlush
    // is needed because GDI may still hold the drawing in a batch while the bits are read
    // directly.
    const Utils::unique_selection selected = Utils::SelectInto(dc.get(), bitmap.get());
    const RECT all = {0, 0, canvas.cx, canvas.cy};
    const RECT source = {0, 0, image.nX, image.nY};
    const RECT none = {0, 0, 0, 0};
    DuiLib::CRenderEngine::DrawImage(dc.get(), image, dest, all, source, none, 255, false,
                                     false, false);
    ::GdiFlush();
  }
  // The pixels are copied here because `bits` belongs to the bitmap, which is deleted on return.
  return std::vector<DWORD>(pixels, pixels + canvas.cx * canvas.cy);
}

size_t CountDifferent(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
  // Different sizes count as wholly different: 4 pixels against none give 4, never 0.
  if (a.size() != b.size()) return a.size() + b.size();
  size_t different = 0;
  for (size_t i = 0; i < a.size(); ++i) different += a[i] != b[i];
  return different;
}

class PngDecode : public ::testing::Test {
 protected:
  // The WIC factory needs COM, so the apartment is held in a member for the whole test.
  void SetUp() override { com_ = Utils::InitializeComApartment(); }
  Utils::unique_com_apartment com_;
};

TEST_F(PngDecode, EverySkinImageGivesThePixelsOfTheSystemCodecs) {
  std::vector<std::wstring> files;
  ListPngs(std::wstring(LUMADECK_TEST_SKIN_DIR) + L"\\res", files);
  // A wrong folder would give an empty list and a loop that passes without checking anything.
  ASSERT_GT(files.size(), 50u);
  for (const std::wstring& file : files) {
    SCOPED_TRACE(std::string(file.begin(), file.end()));
    const std::vector<unsigned char> bytes = ReadAll(file);
    UINT cx = 0, cy = 0;
    const std::vector<DWORD> expected = DecodeWithWic(bytes, cx, cy);
    ASSERT_FALSE(expected.empty());
    // The third and fourth arguments are the transparent-colour mask, here off, and its colour; a
    // drawn size of {0, 0} asks for the image at its own size.
    const auto image = DecodePng(bytes.data(), bytes.size(), false, 0, {0, 0});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->nX, static_cast<int>(cx));
    EXPECT_EQ(image->nY, static_cast<int>(cy));
    EXPECT_EQ(CountDifferent(PixelsOf(*image), expected), 0u);
  }
}

// 37 by 23 leaves cut-off blocks at both edges of Adam7's 8 by 8 pattern (5 columns and 7 rows
// over), where a mistake in the size of a pass would show.
TEST_F(PngDecode, InterlacedImagesGiveThePixelsOfTheirPlainTwin) {
  const std::vector<unsigned char> rgba = TestPixels(37, 23);
  const std::vector<unsigned char> plain = EncodePng(37, 23, rgba, false);
  const std::vector<unsigned char> interlaced = EncodePng(37, 23, rgba, true);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(interlaced.empty());
  UINT cx = 0, cy = 0;
  const std::vector<DWORD> expected = DecodeWithWic(plain, cx, cy);
  // The second size takes the interlaced image through the reduced decode as well.
  for (SIZE drawn : {SIZE{0, 0}, SIZE{20, 11}}) {
    const auto a = DecodePng(plain.data(), plain.size(), false, 0, drawn);
    const auto b = DecodePng(interlaced.data(), interlaced.size(), false, 0, drawn);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CountDifferent(PixelsOf(*a), PixelsOf(*b)), 0u);
    // The WIC reference has the full size, so it can be compared only with the decode at full
    // size.
    if (drawn.cx == 0) {
      EXPECT_EQ(CountDifferent(PixelsOf(*a), expected), 0u);
    }
  }
}

TEST_F(PngDecode, AnImageDrawnSmallerLooksAsTheWholeImageStretched) {
  struct Case {
    int cx, cy, drawnX, drawnY;
  };
  // The main window's background, odd ratios, one direction only, one pixel.
  for (const Case& c : {Case{1200, 800, 600, 400}, Case{1200, 800, 601, 399},
                        Case{37, 23, 20, 11}, Case{100, 100, 100, 50}, Case{9, 7, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy << " to " << c.drawnX << "x"
                                    << c.drawnY);
    const std::vector<unsigned char> png = EncodePng(c.cx, c.cy, TestPixels(c.cx, c.cy), false);
    const auto whole = DecodePng(png.data(), png.size(), false, 0, {0, 0});
    const auto scaled = DecodePng(png.data(), png.size(), false, 0, {c.drawnX, c.drawnY});
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->nX, c.drawnX);
    EXPECT_EQ(scaled->nY, c.drawnY);
    // The margin of 3 pixels left and right and 2 above and below makes drawing outside `dest`
    // count as a difference. For 20 by 11 the canvas is 26 by 15 and `dest` runs from (3,2) to
    // (23,13).
    const SIZE canvas = {c.drawnX + 6, c.drawnY + 4};
    const RECT dest = {3, 2, 3 + c.drawnX, 2 + c.drawnY};
    // `whole` is stretched while it is drawn, whereas `scaled` already has the size of `dest`.
    // Equal canvases show that reducing during the decode changes nothing on screen.
    EXPECT_EQ(CountDifferent(Drawn(*whole, canvas, dest), Drawn(*scaled, canvas, dest)), 0u);
  }
  // Larger than the image: decoded at its own size, stretched as before.
  const std::vector<unsigned char> png = EncodePng(9, 7, TestPixels(9, 7), false);
  // {18, 5} is wider but lower than the image: being larger in one direction is enough to keep the
  // image's own size.
  for (SIZE drawn : {SIZE{9, 7}, SIZE{18, 14}, SIZE{18, 5}}) {
    const auto image = DecodePng(png.data(), png.size(), false, 0, drawn);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->nX, 9);
    EXPECT_EQ(image->nY, 7);
  }
}

// Clears the alpha byte, so that canvases can be compared by colour alone.
std::vector<DWORD> Colours(std::vector<DWORD> pixels) {
  for (DWORD& pixel : pixels) pixel &= 0x00FFFFFFu;
  return pixels;
}

// The RGB channels of TestPixels, and the same image with every pixel opaque.
std::vector<unsigned char> RgbOf(const std::vector<unsigned char>& rgba) {
  // The colours are not premultiplied here; dropping the alpha leaves them as they were, so RgbOf
  // and Opaque keep the same three channels.
  std::vector<unsigned char> rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  return rgb;
}
std::vector<unsigned char> Opaque(std::vector<unsigned char> rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// A palette of 256 colours and an image of indices into it that changes
// from one pixel to the next in both directions, as RGBA too.
spng_plte TestPalette() {
  spng_plte plte = {};
  plte.n_entries = 256;
  for (int i = 0; i < 256; ++i) {
    // Red equals the index, so no two entries are alike and a wrong index shows as a wrong colour.
    // Green and blue wrap: entry 100 has 500 - 256 = 244 and 255 - 300 + 256 = 211.
    plte.entries[i].red = static_cast<uint8_t>(i);
    plte.entries[i].green = static_cast<uint8_t>(i * 5);
    plte.entries[i].blue = static_cast<uint8_t>(255 - i * 3);
  }
  return plte;
}
// The values wrap at 256, so they stay valid indices into the full palette: x 30 and y 20 give
// 270, stored as 14.
std::vector<unsigned char> TestIndices(int cx, int cy) {
  std::vector<unsigned char> indices(static_cast<size_t>(cx) * cy);
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      indices[static_cast<size_t>(y) * cx + x] = static_cast<unsigned char>(x * 7 + y * 3);
  return indices;
}
// Alpha is 255 throughout, as TestPalette carries no transparency.
std::vector<unsigned char> RgbaOf(const std::vector<unsigned char>& indices, const spng_plte& plte) {
  std::vector<unsigned char> rgba;
  for (unsigned char i : indices)
    rgba.insert(rgba.end(), {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, 255});
  return rgba;
}

// An RGB image is kept at three bytes a pixel, an 8-bit palette image
// without transparency at one, and either draws as its opaque RGBA twin
// does: whole, decoded at a smaller drawn size, stretched larger, with rows
// that need padding, and scaled for a window above 100 %.
TEST_F(PngDecode, AnOpaqueImageTakesThreeBytesAPixelOrOneAndDrawsAsItsRgbaTwin) {
  struct Case {
    int cx, cy, drawnX, drawnY;
    bool interlaced;
    bool palette;
  };
  for (const Case& c : {Case{1200, 800, 600, 400, false, false}, Case{37, 23, 0, 0, false, false},
                        Case{37, 23, 20, 11, true, false}, Case{9, 7, 1, 1, false, false},
                        Case{9, 7, 18, 14, false, false}, Case{1200, 800, 600, 400, false, true},
                        Case{1200, 800, 900, 600, false, true}, Case{37, 23, 0, 0, false, true},
                        Case{37, 23, 20, 11, true, true}, Case{9, 7, 1, 1, false, true},
                        Case{9, 7, 18, 14, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy << " to " << c.drawnX << "x"
                                    << c.drawnY << (c.interlaced ? " interlaced" : "")
                                    << (c.palette ? " palette" : " RGB"));
    const spng_plte plte = TestPalette();
    const std::vector<unsigned char> indices = TestIndices(c.cx, c.cy);
    // Both branches yield opaque pixels, from which the RGBA twin is encoded; the compact image
    // below holds the same colours as indices or RGB.
    const std::vector<unsigned char> rgba =
        c.palette ? RgbaOf(indices, plte) : Opaque(TestPixels(c.cx, c.cy));
    const std::vector<unsigned char> rgbPng =
        c.palette ? EncodePng(c.cx, c.cy, indices, c.interlaced, SPNG_COLOR_TYPE_INDEXED, nullptr,
                              &plte)
                  : EncodePng(c.cx, c.cy, RgbOf(rgba), c.interlaced, SPNG_COLOR_TYPE_TRUECOLOR);
    const std::vector<unsigned char> rgbaPng = EncodePng(c.cx, c.cy, rgba, c.interlaced);
    const auto rgb = DecodePng(rgbPng.data(), rgbPng.size(), false, 0, {c.drawnX, c.drawnY});
    const auto twin = DecodePng(rgbaPng.data(), rgbaPng.size(), false, 0, {c.drawnX, c.drawnY});
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(twin, nullptr);
    // The depth is expected after a reduced decode too: a palette image drawn at half its size
    // must still take one byte a pixel.
    EXPECT_EQ(BitsPerPixel(*rgb), c.palette ? 8 : 24);
    EXPECT_FALSE(rgb->alphaChannel);
    EXPECT_EQ(CountDifferent(PixelsOf(*rgb), PixelsOf(*twin)), 0u);
    // A drawn size of 0 stands for the image's own size, which the canvas and `dest` need as real
    // numbers.
    const SIZE shown = c.drawnX > 0 ? SIZE{c.drawnX, c.drawnY} : SIZE{c.cx, c.cy};
    const SIZE canvas = {shown.cx + 6, shown.cy + 4};
    const RECT dest = {3, 2, 3 + shown.cx, 2 + shown.cy};
    // A copy leaves the canvas's alpha byte as GDI's own drawing (text, fills)
    // does; only the colours count in a window.
    EXPECT_EQ(CountDifferent(Colours(Drawn(*rgb, canvas, dest)),
                             Colours(Drawn(*twin, canvas, dest))),
              0u);
    // Half as large again plus one, from the decoded size: 37 by 23 becomes 56 by 35, and the
    // added pixel keeps the ratio from being even.
    const SIZE larger = {rgb->nX * 3 / 2 + 1, rgb->nY * 3 / 2 + 1};
    // Decoded afresh so that ResampleImage gets an image of its own; `rgb` and `twin` stay as they
    // are.
    const auto scaled = DuiLib::ResampleImage(
        DecodePng(rgbPng.data(), rgbPng.size(), false, 0, {c.drawnX, c.drawnY}), larger.cx,
        larger.cy);
    const auto scaledTwin = DuiLib::ResampleImage(
        DecodePng(rgbaPng.data(), rgbaPng.size(), false, 0, {c.drawnX, c.drawnY}), larger.cx,
        larger.cy);
    ASSERT_NE(scaled, nullptr);
    ASSERT_NE(scaledTwin, nullptr);
    EXPECT_EQ(CountDifferent(PixelsOf(*scaled), PixelsOf(*scaledTwin)), 0u);
  }
}

// A transparent colour, by chunk or by mask, keeps the image at 32 bits.
TEST_F(PngDecode, AnRgbImageWithATransparentColourKeepsItsAlpha) {
  const std::vector<unsigned char> rgb = RgbOf(TestPixels(9, 7));
  // The key is the colour of the first pixel, so that pixel is known to become transparent.
  spng_trns trns = {};
  trns.red = rgb[0];
  trns.green = rgb[1];
  trns.blue = rgb[2];
  const std::vector<unsigned char> keyed =
      EncodePng(9, 7, rgb, false, SPNG_COLOR_TYPE_TRUECOLOR, &trns);
  const std::vector<unsigned char> plain = EncodePng(9, 7, rgb, false, SPNG_COLOR_TYPE_TRUECOLOR);
  // The mask colour is written 0xRRGGBB. The first test pixel is 0, 0, 0, so `first` is 0 and it
  // is the `true` argument below that turns the mask on.
  const DWORD first = (DWORD{rgb[0]} << 16) | (DWORD{rgb[1]} << 8) | rgb[2];
  for (const auto& image : {DecodePng(keyed.data(), keyed.size(), false, 0, {0, 0}),
                            DecodePng(plain.data(), plain.size(), true, first, {0, 0})}) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(BitsPerPixel(*image), 32);
    EXPECT_TRUE(image->alphaChannel);
    // Premultiplied, a transparent pixel is 0 in all four bytes; had the key been ignored, this
    // one would be opaque black, 0xFF000000.
    EXPECT_EQ(PixelsOf(*image)[0], 0u);
  }
}

TEST_F(PngDecode, DamagedOrOversizedBytesGiveNoImage) {
  const std::vector<unsigned char> good = EncodePng(40, 30, TestPixels(40, 30), false);
  // The undamaged bytes must decode, or the refusals below would prove nothing.
  ASSERT_NE(DecodePng(good.data(), good.size(), false, 0, {0, 0}), nullptr);
  auto truncated = good;
  // The signature and header survive, so the decoder meets the damage only in the image data.
  truncated.resize(good.size() / 2);
  auto flipped = good;
  flipped[good.size() / 2] ^= 0x40;  // inside the image data: its CRC no longer holds
  auto huge = good;  // 20000 wide, with the header's CRC made right again
  // The width is four big-endian bytes at 16, after 8 of signature, 4 of length and 4 of chunk
  // type; 0x4E20 is 20000.
  huge[16] = 0x00, huge[17] = 0x00, huge[18] = 0x4E, huge[19] = 0x20;
  // The CRC covers the chunk type and the 13 header bytes, 17 from offset 12, and is stored right
  // after them at 29, high byte first. With it valid, the image must be refused for another reason
  // than a bad checksum.
  const uLong crc = crc32(0, huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  const std::vector<unsigned char> signatureOnly(good.begin(), good.begin() + 8);
  const std::vector<unsigned char> notPng = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<unsigned char>* damaged[] = {&truncated, &flipped, &huge, &signatureOnly,
                                                 &notPng};
  for (const std::vector<unsigned char>* bytes : damaged) {
    // Both the full and the reduced decode must refuse the bytes.
    for (SIZE drawn : {SIZE{0, 0}, SIZE{20, 15}}) {
      EXPECT_EQ(DecodePng(bytes->data(), bytes->size(), false, 0, drawn), nullptr);
    }
  }
}

TEST_F(PngDecode, TheWindowCacheKeepsOneImagePerDrawnSize) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
  {
    // The manager lives in an inner block so that it is gone before its window is destroyed.
    DuiLib::CPaintManagerUI manager;
    manager.Init(window);
    const std::wstring skin = std::wstring(LUMADECK_TEST_SKIN_DIR) + L"\\res\\mainWnd\\";
    const std::wstring background = skin + L"bg1.png";
    const TImageInfo* half = manager.GetImageEx(background, false, 0, {600, 400});
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->nX, 600);
    // The same pointer, not just equal pixels, shows that the second request came from the cache.
    EXPECT_EQ(manager.GetImageEx(background, false, 0, {600, 400}), half);
    const TImageInfo* whole = manager.GetImageEx(background);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->nX, 1200);
    // Drawn at its own size or larger: the one decode at its own size.
    EXPECT_EQ(manager.GetImageEx(background, false, 0, {1300, 900}), whole);
    const std::wstring button = skin + L"installBtn1.png";
    const TImageInfo* drawn = manager.GetImageEx(button, false, 0, {200, 46});
    ASSERT_NE(drawn, nullptr);
    // The request with a drawn size and the one without share one entry, so the button is not
    // decoded twice.
    EXPECT_EQ(manager.GetImageEx(button), drawn);
    EXPECT_EQ(manager.GetImageEx(skin + L"none.png", false, 0, {10, 10}), nullptr);
  }
  ::DestroyWindow(window);
}

// A one-row image of premultiplied white at the given opacities.
std::unique_ptr<TImageInfo> WhiteRow(const std::vector<DWORD>& alphas) {
  // Built by hand, so the size and alpha flag that the decoder would set are filled in here.
  auto image = std::make_unique<TImageInfo>();
  void* bits = nullptr;
  image->hBitmap.reset(DuiLib::CreateTopDownDib(static_cast<int>(alphas.size()), 1, &bits));
  // The multiplication copies the opacity into all four bytes: 128 gives 0x80808080. It must not
  // exceed 255, or it would carry into the next byte.
  for (size_t i = 0; i < alphas.size(); ++i)
    static_cast<DWORD*>(bits)[i] = alphas[i] * 0x01010101u;
  image->nX = static_cast<int>(alphas.size());
  image->nY = 1;
  image->alphaChannel = true;
  return image;
}

TEST_F(PngDecode, ScaledImagesAverageWhatTheyCoverAndBlendWhatTheyStretch) {
  // Halving 255 and 0 averages to 127.5, expected as 128. In the doubled row the middle pixels lie
  // a quarter and three quarters of the way from 0 to 255, so they are 63.75 and 191.25, expected
  // as 64 and 191.
  struct Case {
    std::vector<DWORD> from;
    std::vector<DWORD> to;
  } cases[] = {
      {{255, 0, 255, 0}, {128, 128}},        // halved: each pair averaged
      {{0, 255}, {0, 64, 191, 255}},         // doubled: a ramp, not steps
      {{255, 255, 255}, {255, 255}},         // opaque stays opaque
      {{10, 20, 30}, {10, 20, 30}},          // its own size: untouched
  };
  for (const Case& c : cases) {
    const auto scaled = DuiLib::ResampleImage(WhiteRow(c.from), static_cast<int>(c.to.size()), 1);
    ASSERT_NE(scaled, nullptr);
    const std::vector<DWORD> pixels = PixelsOf(*scaled);
    // Must hold before the loop, which indexes `c.to` by the pixels' count.
    ASSERT_EQ(pixels.size(), c.to.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
      // One step of tolerance allows for rounding; the channels of a pixel must still agree
      // exactly with each other.
      EXPECT_NEAR(static_cast<int>(pixels[i] >> 24), static_cast<int>(c.to[i]), 1) << i;
      // Premultiplied white: every channel equals the opacity.
      EXPECT_EQ(pixels[i] & 0xFF, pixels[i] >> 24) << i;
    }
  }
  // A width of zero gives no image instead of an empty one.
  EXPECT_EQ(DuiLib::ResampleImage(WhiteRow({1, 2}), 0, 1), nullptr);
}

// Above 96 DPI the window takes "name@2x.png" where there is one, at the
// drawn size or at its own size scaled; without one the 1x image is scaled.
TEST_F(PngDecode, AboveOneHundredPercentTheDoubleSizeImageIsTaken) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
  const std::wstring skin = std::wstring(LUMADECK_TEST_SKIN_DIR) + L"\\res\\mainWnd\\";
  // Decodes the named file at its own size, without the manager, its cache or its DPI, as the
  // source of the reference.
  auto decoded = [&](const std::wstring& file) {
    const std::vector<unsigned char> bytes = ReadAll(skin + file);
    return DecodePng(bytes.data(), bytes.size(), false, 0, {0, 0});
  };
  {
    DuiLib::CPaintManagerUI manager;
    manager.Init(window);
    // 96 DPI is 100 %, so the 1x file is taken and keeps its 15 pixels of width.
    manager.SetDpi(96);
    const TImageInfo* own = manager.GetImageEx(skin + L"Cb2.png");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->nX, 15);
    // Without a drawn size, the 1x size grows by dpi / 96 and halves round up: 15 by 14 gives 22.5
    // by 21, so 23 by 21, at 144, and 18.75 by 17.5, so 19 by 18, at 120. A given drawn size is
    // used as it is. The last row has no double-size file and is scaled from its 1x image.
    struct Case {
      int dpi;
      const wchar_t* file;
      SIZE drawn;
      const wchar_t* source;
      SIZE expected;
    } cases[] = {
        {144, L"Cb2.png", {0, 0}, L"Cb2@2x.png", {23, 21}},
        {144, L"Cb2.png", {45, 42}, L"Cb2@2x.png", {45, 42}},
        {120, L"Cb2.png", {0, 0}, L"Cb2@2x.png", {19, 18}},
        {192, L"Cb2.png", {0, 0}, L"Cb2@2x.png", {30, 28}},
        {144, L"installBtnAnimate\\000.png", {240, 240}, L"installBtnAnimate\\000.png", {240, 240}},
    };
    for (const Case& c : cases) {
      // One manager serves all the cases, so an image cached for an earlier DPI must not be
      // returned for the next.
      manager.SetDpi(c.dpi);
      const TImageInfo* image = manager.GetImageEx(skin + c.file, false, 0, c.drawn);
      ASSERT_NE(image, nullptr) << c.file;
      EXPECT_EQ(image->nX, c.expected.cx) << c.dpi << " " << c.file;
      EXPECT_EQ(image->nY, c.expected.cy) << c.dpi << " " << c.file;
      // The expected pixels come from the full decode of the source file followed by one
      // resampling, so taking the wrong file or scaling twice shows as a difference.
      const auto reference = DuiLib::ResampleImage(decoded(c.source), c.expected.cx, c.expected.cy);
      ASSERT_NE(reference, nullptr);
      EXPECT_EQ(PixelsOf(*image), PixelsOf(*reference)) << c.dpi << " " << c.file;
    }
  }
  ::DestroyWindow(window);
}

}  // namespace
