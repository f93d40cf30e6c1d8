// Test fixture: an archive reader that serves the skin's loose files from
// the source tree, so windows can be built through the toolkit's archive
// path (resource "ZIPRES" 147 in the test program, then the reader) before
// and independently of the real 7z reader. Counts how often it is opened.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "ui/dui_frame.h"
#include "ui/sequence_controls.h"

namespace UiTest {

class LooseSkinReader : public DuiLib::IArchiveReader {
 public:
  void* Open(const unsigned char*, std::size_t length) override {
    ++opens;
    return length > 0 ? this : nullptr;
  }
  bool Read(void*, const std::wstring& name, std::vector<unsigned char>& out) override {
    std::wstring path = std::wstring(LUMADECK_TEST_SKIN_DIR) + L"/" + name;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = ::GetFileSize(file, nullptr);
    out.resize(size);
    DWORD read = 0;
    const bool ok = ::ReadFile(file, out.data(), size, &read, nullptr) && read == size;
    ::CloseHandle(file);
    return ok;
  }
  void Close(void*) override {}
  int opens = 0;
};

inline FrameConfig ConfigFor(const std::wstring& layout) {
  FrameConfig config;
  config.skinFile = layout;
  config.windowClassName = layout.substr(0, layout.rfind(L'.'));
  return config;
}

// A frame whose builder makes the animation controls, as the installer's
// windows do.
class TestFrame : public CDuiFrame {
 public:
  explicit TestFrame(const FrameConfig& config) : CDuiFrame(config) {}
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    return DuiLib::CreateSequenceControl(name);
  }
  using CDuiFrame::m_PaintManager;
};

// Handles the thread's pending messages for about `ms` milliseconds.
inline void PumpFor(DWORD ms) {
  const DWORD start = ::GetTickCount();
  MSG msg;
  while (::GetTickCount() - start < ms) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (DuiLib::CPaintManagerUI::TranslateMessage(&msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(5);
  }
}

}  // namespace UiTest
