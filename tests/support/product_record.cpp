/*
 * Copies the values of the product's key into memory and deletes the key on construction, then
 * deletes what the test left there and writes the copies back on destruction. Two flags taken
 * before the first deletion tell the destructor whether to recreate the key or to remove the
 * vendor key too.
 */
#include "tests/support/product_record.h"

#include "utils/unique_handle.h"

namespace TestSupport {

namespace {

constexpr wchar_t kVendorKey[] = L"Software\\PelkoSoft";
constexpr wchar_t kRecordKey[] = L"Software\\PelkoSoft\\Lumadeck";

bool KeyExists(const wchar_t* path) {
  Utils::unique_hkey probe;
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, probe.put()) == ERROR_SUCCESS;
}

}  // namespace

ProductRecordAside::ProductRecordAside()
    : recordExisted_(KeyExists(kRecordKey)), vendorExisted_(KeyExists(kVendorKey)) {
  Utils::unique_hkey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
    // Each value takes two calls: the first, without a buffer, gives name, type and size, the
    // second reads the data.
    for (DWORD index = 0;; ++index) {
      wchar_t name[16384];
      DWORD nameLength = ARRAYSIZE(name);
      DWORD type = 0;
      DWORD bytes = 0;
      if (::RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, nullptr, &bytes) !=
          ERROR_SUCCESS) {
        break;
      }
      Value value{std::wstring(name, nameLength), type, std::vector<BYTE>(bytes)};
      // The first call replaced the capacity with the length found, 4 for "Path", which leaves no
      // room for the terminator, so it is set again.
      nameLength = ARRAYSIZE(name);
      if (::RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &value.type,
                          value.data.data(), &bytes) == ERROR_SUCCESS) {
        value.data.resize(bytes);
        saved_.push_back(std::move(value));
      }
    }
  }
  // Closed before the key it refers to is deleted.
  key.reset();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kRecordKey);
}

ProductRecordAside::~ProductRecordAside() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kRecordKey);
  // Without an earlier record nothing is written back, and the vendor key goes only if it was not
  // there at the start.
  if (recordExisted_) {
    Utils::unique_hkey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                          key.put(), nullptr) == ERROR_SUCCESS) {
      for (const Value& value : saved_) {
        ::RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                         static_cast<DWORD>(value.data.size()));
      }
    }
  } else if (!vendorExisted_) {
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kVendorKey);
  }
}

}  // namespace TestSupport
