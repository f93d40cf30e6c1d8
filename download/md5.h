// MD5 (RFC 1321) and the digest rules of the package URL.
//
// The finished package is accepted only when its digest equals the one named
// in its effective URL: the second-to-last path segment, 32 lower-case hex
// digits for MD5 (64 for SHA-256, download/content_digest.h). Pure
// functions, safe on any thread; failures give the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MD5_CTX {
  uint32_t count[2];   // bits processed so far, low word first
  uint32_t state[4];   // chaining values A, B, C, D
  unsigned char buffer[64];
  unsigned char digest[16];  // filled by MD5Final
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, size_t length);
void MD5Final(MD5_CTX* context);

// The 16 digest bytes as 32 lower-case hex digits ("%02x" each).
std::string Md5DigestText(const unsigned char (&digest)[16]);

// Digest text of a file's contents, or "" when the path is empty or the file
// cannot be opened or read. The narrow form takes an ANSI-code-page path.
std::string GetFileMd5(const std::string& ansiPath);
std::string GetFileMd5(const std::wstring& path);

// The text between the last "/" and the "/" before it, or "" when the URL
// has fewer than two slashes. Looks only at slashes, not at URL syntax: the
// caller requires exactly 32 (or 64) characters and an exact, case-sensitive
// match.
std::string GetUrlMd5(const std::string& url);

// True for exactly 32 or 64 lower-case hexadecimal digits, the shapes of a
// digest text (and the only ones that may go into a file name).
bool IsDigestText(const std::string& text);
