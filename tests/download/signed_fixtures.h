// The executables signed at build time by the throw-away keys of
// cmake/Signing.cmake: signed_fixture.exe by the publisher, whose pin the
// settings name, stranger_fixture.exe by a stranger, and the unsigned
// signing_fixture.exe, all beside the test program.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/run_program.h"

namespace TestSupport {

inline std::wstring SigningFixture(const wchar_t* name) {
  return ThisProgramDirectory() + L"\\" + name;
}

inline bool SignedFixturesMade() {
  return ::GetFileAttributesW(SigningFixture(L"stranger_fixture.exe").c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

// The pin of a key ("publisher", "stranger") as scripts/signer-pin computed it.
inline std::wstring SigningKeyPin(const wchar_t* key) {
  const std::wstring path = ThisProgramDirectory() + L"\\..\\..\\signing\\" + key + L"_pin.txt";
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return std::wstring();
  char line[128] = {};
  const size_t length = std::fread(line, 1, sizeof(line) - 1, file);
  std::fclose(file);
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return std::wstring(text.begin(), text.end());
}

// Where MakeTamperedCopy changes a byte: in the code, which the signature's
// digest covers, or in the signature's value, the file's last bytes (a
// signature without a time stamp ends in it), which the digest does not.
enum class Tamper { kCode, kSignatureValue };

// A copy of `signedFile` with one byte changed; false when it could not be
// made.
inline bool MakeTamperedCopy(const std::wstring& signedFile, const std::wstring& copy,
                             Tamper where = Tamper::kCode) {
  if (!::CopyFileW(signedFile.c_str(), copy.c_str(), FALSE)) return false;
  FILE* file = _wfopen(copy.c_str(), L"r+b");
  if (file == nullptr) return false;
  const long offset = where == Tamper::kCode ? 0x400 : -64;
  const int origin = where == Tamper::kCode ? SEEK_SET : SEEK_END;
  std::fseek(file, offset, origin);
  const int byte = std::fgetc(file);
  std::fseek(file, offset, origin);
  const bool written = byte != EOF && std::fputc(byte ^ 0xFF, file) != EOF;
  return std::fclose(file) == 0 && written;
}

}  // namespace TestSupport
