// The skin package as embedded (resource ZIPRES 147, Chinese Simplified):
// every layout and every image at its size and format, and the toolkit
// reading it through the 7z reader, decoded once for all windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "app/res/resource.h"
#include "duilib/archive_reader.h"
#include "duilib/ui_manager.h"
#include "ui/skin_archive.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Both failures, a missing resource and a null lock, come back as an empty vector, so a caller has
// one thing to test. The search is in the running program itself, which therefore has to carry the
// resource.
Bytes SkinResource() {
  HMODULE module = GetModuleHandleW(nullptr);
  // FindResourceExW takes the type before the name, and the language is passed explicitly instead
  // of being left to the thread's locale.
  HRSRC info = FindResourceExW(module, L"ZIPRES", MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE),
                               MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  if (info == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(loaded));
  if (bytes == nullptr) return {};
  // LockResource points into the loaded module, not at a buffer to free, so the bytes are copied
  // and nothing is released.
  return Bytes(bytes, bytes + size);
}

// Filled by position in the braces below, so the order of the fields matters. Paths use forward
// slashes.
struct ImageSpec {
  std::wstring path;
  std::uint32_t width;
  std::uint32_t height;
  int colourType;  // PNG: 6 RGBA, 3 palette, 2 RGB (nothing see-through)
};

std::vector<ImageSpec> TableOfImages() {
  std::vector<ImageSpec> images;
  // Both ends are included: stem "res/mainWnd/Cb" with 1, 2, 15, 14 adds Cb1.png and Cb2.png, each
  // 15x14 and, by default, RGBA.
  auto states = [&](const std::wstring& stem, int first, int last, std::uint32_t w,
                    std::uint32_t h, int colourType = 6) {
    for (int i = first; i <= last; ++i) {
      images.push_back({stem + std::to_wstring(i) + L".png", w, h, colourType});
    }
  };
  // Opaque and of few colours: a palette, kept at one byte a pixel.
  states(L"res/mainWnd/bg", 1, 4, 1200, 800, 3);
  images.push_back({L"res/mainWnd/logo.png", 600, 58, 6});
  states(L"res/mainWnd/installBtn", 1, 3, 200, 46);
  states(L"res/mainWnd/experienceBtn", 1, 3, 200, 46);
  states(L"res/mainWnd/chDirBtn", 1, 3, 81, 36);
  states(L"res/mainWnd/backBtn", 1, 3, 64, 30);
  states(L"res/mainWnd/Cb", 1, 2, 15, 14);
  images.push_back({L"res/mainWnd/customeBtn1.png", 16, 16, 3});
  images.push_back({L"res/mainWnd/customeBtn2.png", 16, 16, 3});
  images.push_back({L"res/mainWnd/tipLbl.png", 120, 36, 6});
  images.push_back({L"res/mainWnd/installDirEdit.png", 340, 36, 6});
  images.push_back({L"res/mainWnd/installPrg1.png", 410, 8, 6});
  images.push_back({L"res/mainWnd/installPrg2.png", 520, 8, 6});
  images.push_back({L"res/mainWnd/finished.png", 80, 80, 6});
  for (int i = 0; i < 25; ++i) {
    wchar_t name[64];
    // Zero-padded to three digits, 000.png to 024.png, the same names the next test builds from
    // the layouts' "%.3d".
    swprintf(name, 64, L"res/mainWnd/installBtnAnimate/%03d.png", i);
    images.push_back({name, 160, 160, 6});
  }
  states(L"res/common/minbtn", 1, 3, 24, 24);
  states(L"res/common/closebtn", 1, 3, 24, 24);
  states(L"res/common/closebtnM_", 1, 3, 24, 24);
  images.push_back({L"res/MessageBoxWnd/icoNetwork.png", 40, 40, 6});
  images.push_back({L"res/MessageBoxWnd/icoQuest.png", 40, 40, 6});
  images.push_back({L"res/MessageBoxWnd/icoWarn.png", 40, 40, 6});
  // Drawn at twice the size for screens above 100 %, as "name@2x.png": all
  // but the backgrounds (already twice the window) and the animation frames.
  const size_t single = images.size();
  // The bound was taken before the loop, since the loop appends to the vector it walks and would
  // otherwise double its own results.
  for (size_t i = 0; i < single; ++i) {
    const ImageSpec& image = images[i];
    if (image.path.find(L"/bg") != std::wstring::npos ||
        image.path.find(L"installBtnAnimate") != std::wstring::npos)
      continue;
    images.push_back({image.path.substr(0, image.path.size() - 4) + L"@2x.png", image.width * 2,
                      image.height * 2, image.colourType});
  }
  return images;
}

// PNG stores its numbers high byte first: 00 00 04 B0 gives 0x4B0 = 1200. The casts come before
// the shifts because a byte promotes to signed int, where a high byte of 0x80 or more would not
// fit after << 24.
std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
         (std::uint32_t(p[2]) << 8) | p[3];
}

TEST(SkinPackage, HoldsTheLayoutsAndEveryImageAtItsSizeAndFormat) {
  const Bytes resource = SkinResource();
  ASSERT_FALSE(resource.empty()) << "ZIPRES 147 (2052) is missing";
  SkinArchive* archive = OpenFromMemory(resource.data(), resource.size());
  ASSERT_NE(nullptr, archive);

  for (const wchar_t* layout :
       {L"MainWnd.xml", L"ExitTipWnd.xml", L"MessageBox1Wnd.xml", L"MessageBox2Wnd.xml",
        L"NetworkTipWnd.xml", L"InstalledPathTipWnd.xml"}) {
    std::uint32_t index = 0;
    std::uint64_t size = 0;
    EXPECT_EQ(kSkinOk, FindEntry(archive, layout, &index, &size)) << layout;
    EXPECT_GT(size, 0u) << layout;
  }

  const std::vector<ImageSpec> images = TableOfImages();
  // Checks the table itself before it is used: of the 63 single-size images, 4 backgrounds and 25
  // frames have no double, which leaves 34.
  ASSERT_EQ(63u + 34u, images.size());
  for (const ImageSpec& image : images) {
    std::uint32_t index = 0;
    std::uint64_t size = 0;
    ASSERT_EQ(kSkinOk, FindEntry(archive, image.path.c_str(), &index, &size)) << image.path;
    // Signature (8 bytes) and IHDR chunk (25) make 33, so a longer entry keeps every header read
    // below, up to offset 25, inside the buffer.
    ASSERT_GT(size, 33u) << image.path;
    // ExtractEntry is given no buffer length, so the buffer must already have the size FindEntry
    // reported.
    Bytes png(static_cast<std::size_t>(size));
    ASSERT_EQ(kSkinOk, ExtractEntry(archive, index, png.data()));
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_EQ(0, memcmp(png.data(), signature, 8)) << image.path;
    // The chunk type follows the signature and a 4-byte length, hence offset 12. The IHDR data
    // starts at 16 with width, height, bit depth and colour type.
    ASSERT_EQ(0, memcmp(png.data() + 12, "IHDR", 4)) << image.path;
    EXPECT_EQ(image.width, BigEndian32(png.data() + 16)) << image.path;
    EXPECT_EQ(image.height, BigEndian32(png.data() + 20)) << image.path;
    EXPECT_EQ(8, png[24]) << image.path << ": bit depth";
    EXPECT_EQ(image.colourType, png[25]) << image.path << ": colour type";
  }
  // Nothing else: six layouts and the images of the table.
  EXPECT_EQ(6u + 97u, archive->entries.size());
  CloseArchive(archive);
}

// Every image a layout names (either separator, the animation's "%.3d"
// pattern expanded) is in the package: layouts and artwork come from two
// hands and must meet.
TEST(SkinPackage, EveryImageNamedByALayoutIsPacked) {
  const Bytes resource = SkinResource();
  SkinArchive* archive = OpenFromMemory(resource.data(), resource.size());
  ASSERT_NE(nullptr, archive);
  // '%' and '.' are in the set so that the animation pattern matches too. Quotes and spaces are
  // not, so a match cannot run past the end of a quoted attribute.
  const std::regex imagePath(R"(res[\\/][A-Za-z0-9_\\/%.]+\.png)");
  int named = 0;
  for (const SkinEntry& entry : archive->entries) {
    if (entry.name.find(L'/') != std::wstring::npos) continue;  // layouts sit at the root
    // A named string, because the regex iterator keeps iterators into it for the whole loop.
    const std::string text(entry.data.begin(), entry.data.end());
    for (std::sregex_iterator it(text.begin(), text.end(), imagePath), end; it != end; ++it) {
      std::string name = it->str();
      std::vector<std::string> names;
      const std::size_t pattern = name.find("%.3d");
      if (pattern == std::string::npos) {
        names.push_back(name);
      } else {
        // Has to agree with the frame count in TableOfImages.
        for (int i = 0; i < 25; ++i) {
          char frame[4];
          snprintf(frame, sizeof(frame), "%03d", i);
          // "%.3d" is four characters long, hence pattern + 4: for i = 7, "%.3d.png" becomes
          // "007.png".
          names.push_back(name.substr(0, pattern) + frame + name.substr(pattern + 4));
        }
      }
      for (const std::string& one : names) {
        ++named;
        // Widening byte by byte is enough, as the expression only lets ASCII through.
        const std::wstring wide(one.begin(), one.end());
        std::uint32_t index = 0;
        std::uint64_t size = 0;
        // The name goes in with the separator the layout used. EXPECT rather than ASSERT lets one
        // run report every missing image.
        EXPECT_EQ(kSkinOk, FindEntry(archive, wide.c_str(), &index, &size))
            << one << " named by " << std::string(entry.name.begin(), entry.name.end());
      }
    }
  }
  // Without this the test would pass if the expression matched nothing. One animation pattern
  // alone counts as 25.
  EXPECT_GT(named, 60);
  CloseArchive(archive);
}

// Through the toolkit: every window attaches the resource, only the first
// decodes it; layouts and images come out with either separator.
TEST(SkinPackage, ToolkitDecodesTheSkinOnceForAllWindows) {
  // An archive still cached from earlier would spare the first attach its decoding, and the count
  // below would not rise by one.
  DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
  Use7zSkin(true);
  ASSERT_NE(nullptr, DuiLib::GetArchiveReader());
  // The counter is compared by difference, so opens made earlier in the process do not matter.
  const std::uint32_t before = SkinArchiveOpenCountForTesting();
  HINSTANCE module = GetModuleHandleW(nullptr);
  ASSERT_TRUE(DuiLib::CPaintManagerUI::AttachArchiveFromResource(module, MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE)));
  ASSERT_TRUE(DuiLib::CPaintManagerUI::AttachArchiveFromResource(module, MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE)));
  ASSERT_TRUE(DuiLib::CPaintManagerUI::AttachArchiveFromResource(module, MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE)));
  EXPECT_EQ(before + 1, SkinArchiveOpenCountForTesting());

  std::vector<unsigned char> slash, backslash, layout;
  ASSERT_TRUE(DuiLib::CPaintManagerUI::ReadArchiveEntry(L"res/mainWnd/chDirBtn1.png", slash));
  ASSERT_TRUE(DuiLib::CPaintManagerUI::ReadArchiveEntry(L"res\\mainWnd\\chDirBtn1.png", backslash));
  EXPECT_EQ(slash, backslash);
  ASSERT_TRUE(DuiLib::CPaintManagerUI::ReadArchiveEntry(L"MainWnd.xml", layout));
  EXPECT_NE(std::string::npos,
            std::string(layout.begin(), layout.end()).find("<Window"));
  // TableOfImages has only installPrg1 and installPrg2, so this read must fail. Only the return
  // value is checked; the vector is just reused.
  EXPECT_FALSE(DuiLib::CPaintManagerUI::ReadArchiveEntry(L"res\\mainWnd\\installPrg3.png", layout));

  // The cache is dropped while the 7z reader is still installed, then the reader goes, so later
  // tests start with neither.
  DuiLib::CPaintManagerUI::ReleaseCachedArchiveForTesting();
  Use7zSkin(false);
  EXPECT_EQ(nullptr, DuiLib::GetArchiveReader());
}

}  // namespace
