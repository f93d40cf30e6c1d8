// Test helper: the current user's Internet settings as Windows' settings page
// writes them (the binary DefaultConnectionSettings value, the one Wine's
// WinHTTP reads), for the life of the object; the value as it was comes
// back afterwards. Run only in a prefix of the test's own
// (tests/download/proxy_run.sh): every libcurl and WinHTTP request of the
// prefix would see the setting.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "utils/unique_handle.h"

namespace TestSupport {

struct InternetSettings {
  std::string proxy;   // fixed proxy, "host:port" or "http=...;https=..."
  std::string bypass;  // its bypass list
  std::string script;  // automatic configuration URL
  bool autoDetect = false;
};

class UserProxySetting {
 public:
  explicit UserProxySetting(const InternetSettings& settings) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          &disposition) != ERROR_SUCCESS) {
      return;
    }
    key_.reset(key);
    createdKey_ = disposition == REG_CREATED_NEW_KEY;
    DWORD size = 0;
    DWORD type = 0;
    if (::RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        size <= 64 * 1024) {
      saved_.resize(size);
      hadValue_ = ::RegQueryValueExW(key, kValue, nullptr, &type, saved_.data(), &size) ==
                  ERROR_SUCCESS;
    }
    // Version, change counter, flags (1 direct, 2 fixed proxy, 4 script,
    // 8 detection), then the length-prefixed proxy, bypass list and script
    // URL, and fields this setting leaves at zero.
    std::vector<BYTE> blob;
    auto word = [&](DWORD v) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto text = [&](const std::string& s) {
      word(static_cast<DWORD>(s.size()));
      blob.insert(blob.end(), s.begin(), s.end());
    };
    word(0x46);
    word(1);
    word(1 | (settings.proxy.empty() ? 0 : 2) | (settings.script.empty() ? 0 : 4) |
         (settings.autoDetect ? 8 : 0));
    text(settings.proxy);
    text(settings.bypass);
    text(settings.script);
    blob.resize(blob.size() + 32, 0);
    ok_ = ::RegSetValueExW(key, kValue, 0, REG_BINARY, blob.data(),
                           static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  }
  ~UserProxySetting() {
    if (!key_) return;
    if (hadValue_) {
      ::RegSetValueExW(key_.get(), kValue, 0, REG_BINARY, saved_.data(),
                       static_cast<DWORD>(saved_.size()));
    } else {
      ::RegDeleteValueW(key_.get(), kValue);
    }
    key_.reset();
    if (createdKey_) ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }
  UserProxySetting(const UserProxySetting&) = delete;
  UserProxySetting& operator=(const UserProxySetting&) = delete;
  bool ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
  Utils::unique_hkey key_;
  bool createdKey_ = false;
  bool hadValue_ = false;
  bool ok_ = false;
  std::vector<BYTE> saved_;
};

// The machine's WinHTTP proxy (what `netsh winhttp set proxy` writes) for
// the life of the object; the configuration as it was comes back
// afterwards. The same caveat as above: a prefix of the test's own.
class MachineProxySetting {
 public:
  MachineProxySetting(const std::string& proxy, const std::string& bypass) {
    WINHTTP_PROXY_INFO saved = {};
    if (!::WinHttpGetDefaultProxyConfiguration(&saved)) return;
    savedType_ = saved.dwAccessType;
    savedProxy_ = Take(saved.lpszProxy);
    savedBypass_ = Take(saved.lpszProxyBypass);
    saved_ = true;
    ok_ = Set(WINHTTP_ACCESS_TYPE_NAMED_PROXY, Wide(proxy), Wide(bypass));
  }
  ~MachineProxySetting() {
    if (saved_) Set(savedType_, savedProxy_, savedBypass_);
  }
  MachineProxySetting(const MachineProxySetting&) = delete;
  MachineProxySetting& operator=(const MachineProxySetting&) = delete;
  bool ok() const { return ok_; }

 private:
  static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
  static std::wstring Take(wchar_t* text) {
    if (text == nullptr) return L"";
    std::wstring copy = text;
    ::GlobalFree(text);
    return copy;
  }
  static bool Set(DWORD type, const std::wstring& proxy, const std::wstring& bypass) {
    WINHTTP_PROXY_INFO info = {};
    info.dwAccessType = type;
    info.lpszProxy = proxy.empty() ? nullptr : const_cast<wchar_t*>(proxy.c_str());
    info.lpszProxyBypass = bypass.empty() ? nullptr : const_cast<wchar_t*>(bypass.c_str());
    return ::WinHttpSetDefaultProxyConfiguration(&info) != FALSE;
  }

  bool saved_ = false;
  bool ok_ = false;
  DWORD savedType_ = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring savedProxy_;
  std::wstring savedBypass_;
};

}  // namespace TestSupport
