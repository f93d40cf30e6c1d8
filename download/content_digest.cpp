/*
 * Bytes go through Update() to either the program's MD5 or a CNG hash object, and Text() finishes
 * a copy of that state, so a digest can be read midway and then go on. CNG is reached through one
 * table of function pointers, filled at first use by TheCng() and kept from then on. A missing
 * library, hash function or provider leaves the table's SHA-256 handle null; a hash object made
 * then starts out failed and gives an empty text. SystemRandom() uses the same table but needs
 * only one function of it.
 */
#include "download/content_digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <new>
#include <utility>

#include "utils/log.h"
#include "utils/system_library.h"
#include "utils/unique_handle.h"

namespace Download {

namespace {

constexpr size_t kMd5TextLength = 32;
constexpr size_t kSha256TextLength = 64;
constexpr size_t kSha256Bytes = 32;
constexpr size_t kFileBlock = 1024 * 1024;

// The few CNG functions a SHA-256 needs, from the system's bcrypt.dll (not
// a known DLL on every Windows: never the one beside the installer).
struct Cng {
  using OpenFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
  using CreateFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR,
                                     ULONG, ULONG);
  using DataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using DuplicateFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG,
                                        ULONG);
  using FinishFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using DestroyFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
  using RandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

  Utils::unique_hmodule module;
  BCRYPT_ALG_HANDLE sha256 = nullptr;  // for the process's life
  CreateFn create = nullptr;
  DataFn data = nullptr;
  DuplicateFn duplicate = nullptr;
  FinishFn finish = nullptr;
  DestroyFn destroy = nullptr;
  RandomFn random = nullptr;  // may stay null alone

  template <typename Fn>
  bool Find(Fn& fn, const char* name) {
    return Utils::FindModuleFunction(module.get(), name, fn);
  }

  Cng() : module(Utils::LoadSystemLibrary(L"bcrypt.dll")) {
    OpenFn open = nullptr;
    // Looked up before the chain below, which stops at the first missing name, so random numbers
    // do not depend on the SHA-256 functions.
    if (module) Find(random, "BCryptGenRandom");
    if (!module || !Find(open, "BCryptOpenAlgorithmProvider") ||
        !Find(create, "BCryptCreateHash") || !Find(data, "BCryptHashData") ||
        !Find(duplicate, "BCryptDuplicateHash") || !Find(finish, "BCryptFinishHash") ||
        !Find(destroy, "BCryptDestroyHash")) {
      LOG_LINE(L"bcrypt.dll unavailable:%lu\r\n", ::GetLastError());
      return;
    }
    const NTSTATUS status = open(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status != 0) {
      LOG_LINE(L"SHA-256 provider refused:0x%08lx\r\n", static_cast<unsigned long>(status));
      sha256 = nullptr;
    }
  }
};

// The local static is built once even when several threads come first at the same moment, and is
// only read afterwards.
const Cng& TheCng() {
  static const Cng cng;
  return cng;
}

std::string HexText(const unsigned char* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(2 * count, '0');
  for (size_t i = 0; i < count; ++i) {
    // High half first: 0xA3 gives "a3".
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

// One CNG hash object; a failed call leaves it failed for good.
class ContentDigest::Sha256 {
 public:
  Sha256() {
    const Cng& cng = TheCng();
    if (cng.sha256 == nullptr || cng.create(cng.sha256, &hash_, nullptr, 0, nullptr, 0, 0) != 0) {
      hash_ = nullptr;
    }
  }
  ~Sha256() {
    if (hash_ != nullptr) TheCng().destroy(hash_);
  }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const unsigned char* data, size_t length) {
    while (hash_ != nullptr && length > 0) {
      // CNG takes a ULONG length, so larger input goes in pieces of at most 1 MiB: 2.5 MiB makes
      // three calls. A failed piece sets hash_ to null, which ends the loop.
      const ULONG piece = static_cast<ULONG>(length < kFileBlock ? length : kFileBlock);
      if (TheCng().data(hash_, const_cast<PUCHAR>(data), piece, 0) != 0) Fail();
      data += piece;
      length -= piece;
    }
  }

  std::string Text() const {
    const Cng& cng = TheCng();
    BCRYPT_HASH_HANDLE copy = nullptr;
    // Finishing ends a CNG hash object, so it is done on a duplicate, which is destroyed whether
    // or not finishing worked; hash_ stays open for more data.
    if (hash_ == nullptr || cng.duplicate(hash_, &copy, nullptr, 0, 0) != 0) return std::string();
    unsigned char digest[kSha256Bytes];
    const bool done = cng.finish(copy, digest, sizeof(digest), 0) == 0;
    cng.destroy(copy);
    return done ? HexText(digest, sizeof(digest)) : std::string();
  }

 private:
  // The null handle is the failed state: Update() then ignores its bytes, Text() returns "" and
  // the destructor does not destroy the object a second time.
  void Fail() {
    LOG_LINE(L"SHA-256 failed\r\n");
    TheCng().destroy(hash_);
    hash_ = nullptr;
  }

  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

DigestKind DigestKindOfLength(size_t length) {
  if (length == kMd5TextLength) return DigestKind::kMd5;
  if (length == kSha256TextLength) return DigestKind::kSha256;
  return DigestKind::kNone;
}

DigestKind DigestKindOfUrl(const std::string& url) {
  return DigestKindOfLength(GetUrlMd5(url).size());
}

ContentDigest::ContentDigest(DigestKind kind) {
  Restart(kind);
}
// Defined here and not in the header because destroying the unique_ptr needs the whole Sha256
// class.
ContentDigest::~ContentDigest() = default;
ContentDigest::ContentDigest(ContentDigest&& other) noexcept = default;
ContentDigest& ContentDigest::operator=(ContentDigest&& other) noexcept = default;

void ContentDigest::Restart(DigestKind kind) {
  kind_ = kind;
  MD5Init(&md5_);
  sha256_.reset();
  // If the allocation fails sha256_ stays null, which Update() and Text() treat like a failed
  // hash.
  if (kind_ == DigestKind::kSha256) sha256_.reset(new (std::nothrow) Sha256());
}

void ContentDigest::Update(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (kind_ == DigestKind::kMd5) MD5Update(&md5_, bytes, length);
  if (kind_ == DigestKind::kSha256 && sha256_) sha256_->Update(bytes, length);
}

std::string ContentDigest::Text() const {
  if (kind_ == DigestKind::kMd5) {
    MD5_CTX copy = md5_;
    MD5Final(&copy);
    return Md5DigestText(copy.digest);
  }
  if (kind_ == DigestKind::kSha256 && sha256_) return sha256_->Text();
  return std::string();
}

std::string GetFileDigest(const std::wstring& path, DigestKind kind) {
  if (kind == DigestKind::kMd5) return GetFileMd5(path);
  if (kind == DigestKind::kNone || path.empty()) return std::string();
  const Utils::unique_file file(_wfopen(path.c_str(), L"rb"));
  std::unique_ptr<char[]> block(new (std::nothrow) char[kFileBlock]);
  if (!file || !block) return std::string();
  ContentDigest digest(kind);
  size_t got = 0;
  // fread gives 0 both at the end and on an error; ferror below tells them apart, so a partly read
  // file gets no digest.
  while ((got = std::fread(block.get(), 1, kFileBlock, file.get())) > 0)
    digest.Update(block.get(), got);
  return std::ferror(file.get()) ? std::string() : digest.Text();
}

bool SystemRandom(void* data, size_t length) {
  const Cng& cng = TheCng();
  // The length must fit CNG's ULONG, or the cast would cut it and leave part of the buffer
  // unfilled. The system-preferred generator takes a null algorithm handle, so this works without
  // the SHA-256 provider.
  return cng.random != nullptr && length <= 0xFFFFFFFFu &&
         cng.random(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(length),
                    BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace Download
