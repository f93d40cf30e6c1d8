// Test helper: trusts a CA certificate in the prefix's LocalMachine Root
// store for the life of the object, and takes it out again.
//
// The certificate goes straight into the store's registry key, written at
// once: under Wine the system "Root" store is a copy made once per process,
// so adding to it reaches no chain engine. A process sees the new root only
// if it has built no certificate chain before.
#pragma once

#include <string>

namespace TestSupport {

class TrustedRoot {
 public:
  // `derPath`: the CA certificate in DER form.
  explicit TrustedRoot(const std::wstring& derPath);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string der_;
  bool ok_ = false;
};

}  // namespace TestSupport
