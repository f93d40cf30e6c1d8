/*
 * Asks Wine's kernel32 for the Unix form of a path and starts the Unix ln to make a symbolic link,
 * then polls until the link shows. Elsewhere that function is missing, UnixPath gives an empty
 * string and MakeUnixLink fails before it starts anything. Hard links go straight to the Windows
 * call.
 */
#include "tests/support/unix_link.h"

#include <windows.h>

#include "utils/system_library.h"
#include "utils/text.h"
#include "utils/unique_handle.h"

namespace TestSupport {

std::string UnixPath(const std::wstring& path) {
  using Convert = char*(__cdecl*)(const wchar_t*);
  const auto convert = Utils::ModuleFunction<Convert>(::GetModuleHandleW(L"kernel32.dll"),
                                                     "wine_get_unix_file_name");
  if (convert == nullptr) return std::string();
  char* unix = convert(path.c_str());
  if (unix == nullptr) return std::string();
  // Copied first, because the buffer Wine returned is on the process heap and is freed next.
  std::string result = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

namespace {

// Listed in its folder: a dangling link has no attributes to wait for.
bool Listed(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const Utils::unique_hfind find(::FindFirstFileW(path.c_str(), &found));
  return static_cast<bool>(find);
}

}  // namespace

// With -f ln replaces an entry of that name; with -n it does not follow an existing link to a
// folder and put the new one inside.
bool MakeUnixLink(const std::wstring& target, const std::wstring& link) {
  const std::string unixTarget = UnixPath(target);
  const std::string unixLink = UnixPath(link);
  if (unixTarget.empty() || unixLink.empty()) return false;
  // A Unix child cannot be waited for: the link is watched for instead.
  std::wstring line =
      Utils::ToWide("/bin/ln -sfn \"" + unixTarget + "\" \"" + unixLink + "\"", CP_UTF8);
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
  // constant.
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return false;
  }
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  // 200 tries of 50 ms give ln about 10 s.
  for (int i = 0; i < 200; ++i) {
    if (Listed(link)) return true;
    ::Sleep(50);
  }
  return false;
}

bool MakeHardLink(const std::wstring& target, const std::wstring& link) {
  return ::CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != 0;
}

}  // namespace TestSupport
