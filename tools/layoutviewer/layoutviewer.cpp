// layoutviewer: shows one layout of the embedded skin as a live window.
//
//   layoutviewer <Layout.xml> [--page N] [--dump <file>] [--exit-after MS]
//
// --page selects the main window's page (0 welcome, 1 custom, 2 progress,
// 3 finished) with that page's background and title buttons, as the
// installer shows them (the progress page part way, at 35%). --dump writes every visible control (name, class,
// rectangle) as UTF-8 lines once the window is placed, after a first line
// "#window<TAB>l,t,r,b" with the window's screen rectangle; --exit-after
// then appends "#final<TAB>l,t,r,b", where the window was at the end. --exit-after closes
// the window after that many milliseconds. Texts the installer fills in at
// run time show placeholders. Exit code 0, or 2 for bad arguments.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "duilib/UIlib.h"
#include "ui/dui_frame.h"
#include "ui/sequence_controls.h"
#include "ui/skin_archive.h"
#include "ui/wnd_shadow.h"
#include "utils/system_library.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace {

constexpr UINT_PTR kExitTimer = 1;
// The dump waits until the window is placed and painted once.
constexpr UINT_PTR kDumpTimer = 2;

struct Options {
  std::wstring layout;
  int page = 0;
  std::wstring dumpPath;
  UINT exitAfter = 0;
};

void DumpControl(DuiLib::CControlUI* control, std::string& out) {
  if (control == nullptr || !control->IsVisible()) return;
  const RECT& rc = control->GetPos();
  char line[160];
  std::snprintf(line, sizeof(line), "\t%ls\t%ld,%ld,%ld,%ld\n", control->GetClass(), rc.left,
                rc.top, rc.right, rc.bottom);
  out += Utils::ToNarrow(control->GetName(), CP_UTF8) + line;
  for (int i = 0; i < control->GetCount(); ++i) DumpControl(control->GetItemAt(i), out);
}

class ViewerWindow : public CDuiFrame {
 public:
  ViewerWindow(const FrameConfig& config, const Options& options)
      : CDuiFrame(config), options_(options) {}

  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    return DuiLib::CreateSequenceControl(name);
  }

 protected:
  void InitWindow() override {
    CDuiFrame::InitWindow();
    ShowPage();
    if (auto* edit = m_PaintManager.FindControl(L"installDirEdit")) {
      edit->SetText(L"C:\\Program Files (x86)\\Lumadeck");
    }
    if (options_.exitAfter > 0) ::SetTimer(m_hWnd, kExitTimer, options_.exitAfter, nullptr);
    if (!options_.dumpPath.empty()) ::SetTimer(m_hWnd, kDumpTimer, 500, nullptr);
  }

  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                              bool& bHandled) override {
    if (uMsg == WM_TIMER && wParam == kExitTimer) {
      ::KillTimer(m_hWnd, kExitTimer);
      AppendFinalRect();
      Close(0);
      bHandled = true;
      return 0;
    }
    if (uMsg == WM_TIMER && wParam == kDumpTimer) {
      ::KillTimer(m_hWnd, kDumpTimer);
      Dump();
      bHandled = true;
      return 0;
    }
    return CDuiFrame::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }

 private:
  template <typename T>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(m_PaintManager.FindControl(name));
  }

  // The page as the installer shows it: background, title page, buttons.
  void ShowPage() {
    auto* mainTab = Find<DuiLib::CTabLayoutUI>(L"mainTabLt");
    if (mainTab == nullptr) return;
    const int page = options_.page;
    mainTab->SelectItem(page, false);
    static const wchar_t* const kBackgrounds[] = {
        L"res\\mainWnd\\bg1.png", L"res\\mainWnd\\bg2.png", L"res\\mainWnd\\bg3.png",
        L"res\\mainWnd\\bg4.png"};
    if (auto* root = m_PaintManager.FindControl(L"winCtn")) {
      root->SetBkImage(kBackgrounds[page]);
    }
    if (auto* title = Find<DuiLib::CTabLayoutUI>(L"titleTabLt")) {
      if (page != 2) title->SelectItem(page == 3 ? 2 : 1, false);
    }
    if (auto* group = m_PaintManager.FindControl(L"titleGrpCtn")) group->SetVisible(page != 2);
    if (auto* back = m_PaintManager.FindControl(L"backBtn")) back->SetVisible(page == 1);
    if (auto* tip = m_PaintManager.FindControl(L"tipLbl")) tip->SetVisible(page == 0);
    // A running installation, part way through.
    if (page == 2) {
      if (auto* bar = Find<DuiLib::CProgressUI>(L"installPrg")) bar->SetValue(35);
      if (auto* text = m_PaintManager.FindControl(L"progressLb")) {
        text->SetText(L"正在安装中:35%，请稍候...");
      }
    }
  }

  void Dump() {
    m_PaintManager.UpdateLayout();
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    char line[96];
    std::snprintf(line, sizeof(line), "#window\t%ld,%ld,%ld,%ld\n", window.left, window.top,
                  window.right, window.bottom);
    std::string text = line;
    DumpControl(m_PaintManager.GetRoot(), text);
    const Utils::unique_hfile file(::CreateFileW(options_.dumpPath.c_str(), GENERIC_WRITE, 0,
                                                 nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  // Where the window ended up (it may have been dragged by its caption).
  void AppendFinalRect() {
    if (options_.dumpPath.empty()) return;
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    char line[96];
    const int length = std::snprintf(line, sizeof(line), "#final\t%ld,%ld,%ld,%ld\n",
                                     window.left, window.top, window.right, window.bottom);
    const Utils::unique_hfile file(::CreateFileW(options_.dumpPath.c_str(), FILE_APPEND_DATA,
                                                 0, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr);
  }

  Options options_;
};

bool ParseOptions(Options& options) {
  int argc = 0;
  const Utils::unique_hlocal<LPWSTR> arguments(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  if (!arguments) return false;
  LPWSTR* argv = arguments.get();
  bool ok = true;
  for (int i = 1; i < argc && ok; ++i) {
    const std::wstring arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == L"--page" && hasValue) {
      options.page = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
      ok = options.page >= 0 && options.page <= 3;
    } else if (arg == L"--dump" && hasValue) {
      options.dumpPath = argv[++i];
    } else if (arg == L"--exit-after" && hasValue) {
      options.exitAfter = static_cast<UINT>(std::wcstoul(argv[++i], nullptr, 10));
    } else if (options.layout.empty() && arg.rfind(L"--", 0) != 0) {
      options.layout = arg;
    } else {
      ok = false;
    }
  }
  return ok && !options.layout.empty();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  Utils::RestrictDllSearchToSystem32();
  Options options;
  if (!ParseOptions(options)) {
    ::MessageBoxW(nullptr,
                  L"layoutviewer <Layout.xml> [--page N] [--dump <file>] [--exit-after MS]",
                  L"layoutviewer", MB_OK);
    return 2;
  }
  DuiLib::CPaintManagerUI::SetInstance(instance);
  Use7zSkin(true);
  CWndShadow::RegisterShadowClass(instance);

  FrameConfig config;
  config.skinFile = options.layout;
  config.windowClassName = options.layout.substr(0, options.layout.rfind(L'.'));
  ViewerWindow window(config, options);
  if (window.Create(nullptr, (L"Layout viewer - " + options.layout).c_str(),
                    WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0) == nullptr)
    return 1;
  window.CenterWindow();
  window.ShowModal();
  return 0;
}
