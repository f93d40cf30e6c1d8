#include "download/signer_pins.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>

namespace Download {

namespace {

constexpr size_t kHexDigits = 64;

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool FromHex(const std::wstring& text, KeyDigest& key) {
  if (text.size() != kHexDigits) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

bool IsBase64Text(const std::wstring& text) {
  const size_t padding = text.find(L'=');
  const bool paddedAtEnd =
      padding == std::wstring::npos || text.find_first_not_of(L'=', padding) == std::wstring::npos;
  return paddedAtEnd && std::all_of(text.begin(), text.begin() + std::min(padding, text.size()),
                                    [](wchar_t c) {
                                      return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                                             (c >= L'0' && c <= L'9') || c == L'+' || c == L'/';
                                    });
}

bool FromBase64(const std::wstring& text, KeyDigest& key) {
  // The platform's decoder skips blanks and other noise: only plain base64
  // counts as a pin.
  if (text.empty() || !IsBase64Text(text)) return false;
  BYTE decoded[64] = {};
  DWORD size = sizeof(decoded);
  if (!::CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              decoded, &size, nullptr, nullptr) ||
      size != key.size()) {
    return false;
  }
  std::copy(decoded, decoded + key.size(), key.begin());
  return true;
}

}  // namespace

SignerPins SignerPins::Parse(const std::wstring& text) {
  SignerPins pins;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(L';', start), text.size());
    const std::wstring entry = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    pins.required_ = true;
    KeyDigest key{};
    if (FromHex(entry, key) || FromBase64(entry, key)) {
      pins.keys_.push_back(key);
    } else {
      pins.unreadable_.push_back(entry);
    }
  }
  return pins;
}

bool SignerPins::Contains(const KeyDigest& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

std::wstring SignerPins::Describe() const {
  std::wstring text;
  for (const KeyDigest& key : keys_) text += (text.empty() ? L"" : L";") + KeyDigestBase64(key);
  for (const std::wstring& entry : unreadable_) {
    text += (text.empty() ? L"" : L";") + (L"unreadable: " + entry);
  }
  return text;
}

std::wstring KeyDigestBase64(const KeyDigest& key) {
  wchar_t text[64] = {};
  DWORD chars = 64;
  if (!::CryptBinaryToStringW(key.data(), static_cast<DWORD>(key.size()),
                              CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &chars)) {
    return std::wstring();
  }
  return std::wstring(text, chars);
}

}  // namespace Download
