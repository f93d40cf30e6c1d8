// Test helper: the product's registry record, the key
// HKCU\Software\PelkoSoft\Lumadeck that the demo and a real installation
// leave in the prefix, is put aside for the life of the object and given back
// afterwards, so a test starts without an earlier installation and leaves the
// prefix as found.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace TestSupport {

class ProductRecordAside {
 public:
  ProductRecordAside();
  ~ProductRecordAside();
  ProductRecordAside(const ProductRecordAside&) = delete;
  ProductRecordAside& operator=(const ProductRecordAside&) = delete;

 private:
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };
  bool recordExisted_ = false;
  bool vendorExisted_ = false;
  std::vector<Value> saved_;
};

}  // namespace TestSupport
