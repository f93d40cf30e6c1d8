// The digest of a package's contents, of the kind its URL names: the URL's
// digest segment (GetUrlMd5, download/md5.h) is MD5 when it is 32 characters
// long and SHA-256 when it is 64; any other length names no digest. A digest
// text is lower-case hex, and the URL's must equal it exactly.
//
// MD5 is computed in the program (download/md5.h); SHA-256 by the platform's
// CNG (bcrypt.dll, loaded from the system directory only). When CNG is
// unavailable or fails, the SHA-256 text is "": the package is then never
// accepted by its digest. One thread uses an object at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "download/md5.h"

namespace Download {

enum class DigestKind { kNone, kMd5, kSha256 };

// kMd5 for 32 characters, kSha256 for 64, else kNone (the characters are
// not looked at: a wrong one is a mismatch, not a missing digest).
DigestKind DigestKindOfLength(size_t length);
// The kind the URL's digest segment names.
DigestKind DigestKindOfUrl(const std::string& url);

class ContentDigest {
 public:
  explicit ContentDigest(DigestKind kind = DigestKind::kNone);
  ~ContentDigest();
  ContentDigest(ContentDigest&& other) noexcept;
  ContentDigest& operator=(ContentDigest&& other) noexcept;
  ContentDigest(const ContentDigest&) = delete;
  ContentDigest& operator=(const ContentDigest&) = delete;

  DigestKind Kind() const { return kind_; }
  // Forgets what was hashed and starts a digest of `kind`.
  void Restart(DigestKind kind);
  void Restart() { Restart(kind_); }
  void Update(const void* data, size_t length);
  // The text of what was hashed so far (the digest goes on); "" for kNone
  // or when the platform's hash failed.
  std::string Text() const;

 private:
  class Sha256;
  DigestKind kind_ = DigestKind::kNone;
  MD5_CTX md5_{};
  std::unique_ptr<Sha256> sha256_;
};

// The digest text of a file's contents; "" when it cannot be read.
std::string GetFileDigest(const std::wstring& path, DigestKind kind);

// Fills `data` with `length` bytes of the system's random generator (CNG);
// false when it gave none.
bool SystemRandom(void* data, size_t length);

}  // namespace Download
