#include "download/md5.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Large reads straight into one buffer: one system call and no stream copy
// per megabyte.
constexpr size_t kReadBlock = 1024 * 1024;

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined. The steps below
// use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// memcpy instead of a pointer cast keeps the read valid at an address that is not a multiple of 4.
inline uint32_t LoadLe(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // x86 is little-endian, as MD5 is
  return v;
}

// Takes the bits of y where x is 1 and those of z where x is 0, with one operation less than the
// textbook form. For x 1100, y 1010 and z 0110 it gives 1010.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// x is the value of the step just done: it goes in last.
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The message word and constant are added first: they do not wait for the
// previous step, so only the round function and the rotation stay on the
// critical path.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += (x) + (t);                      \
  (a) += f((b), (c), (d));               \
  (a) = Rotl((a), (s)) + (b)
// G as two disjoint halves added separately, so they are computed in
// parallel.
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  (a) += (x) + (t);                     \
  (a) += (c) & ~(d);                    \
  (a) += (b) & (d);                     \
  (a) = Rotl((a), (s)) + (b)
// Mixes exactly 64 readable bytes at `block` into `state`. Each of the 64 steps changes one of
// four working values, so each step depends on the one before and their order is fixed.
void Transform(uint32_t state[4], const unsigned char* block) {
  // Words are read where they lie: x86 loads unaligned little-endian words.
#define X(i) LoadLe(block + 4 * (i))
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // The step macros expand to several statements and cannot be the body of an if without braces.
  // The names rotate by one place per step, which saves moving values: after four steps each has
  // been changed once. This round takes the words in order.
  MD5_STEP(MD5_F, a, b, c, d, X(0), 0xd76aa478, 7);
  MD5_STEP(MD5_F, d, a, b, c, X(1), 0xe8c7b756, 12);
  MD5_STEP(MD5_F, c, d, a, b, X(2), 0x242070db, 17);
  MD5_STEP(MD5_F, b, c, d, a, X(3), 0xc1bdceee, 22);
  MD5_STEP(MD5_F, a, b, c, d, X(4), 0xf57c0faf, 7);
  MD5_STEP(MD5_F, d, a, b, c, X(5), 0x4787c62a, 12);
  MD5_STEP(MD5_F, c, d, a, b, X(6), 0xa8304613, 17);
  MD5_STEP(MD5_F, b, c, d, a, X(7), 0xfd469501, 22);
  MD5_STEP(MD5_F, a, b, c, d, X(8), 0x698098d8, 7);
  MD5_STEP(MD5_F, d, a, b, c, X(9), 0x8b44f7af, 12);
  MD5_STEP(MD5_F, c, d, a, b, X(10), 0xffff5bb1, 17);
  MD5_STEP(MD5_F, b, c, d, a, X(11), 0x895cd7be, 22);
  MD5_STEP(MD5_F, a, b, c, d, X(12), 0x6b901122, 7);
  MD5_STEP(MD5_F, d, a, b, c, X(13), 0xfd987193, 12);
  MD5_STEP(MD5_F, c, d, a, b, X(14), 0xa679438e, 17);
  MD5_STEP(MD5_F, b, c, d, a, X(15), 0x49b40821, 22);

  // Step i of this round, from 0, takes word (1 + 5i) mod 16: 1, 6, 11, 0 and so on.
  MD5_STEP_G(a, b, c, d, X(1), 0xf61e2562, 5);
  MD5_STEP_G(d, a, b, c, X(6), 0xc040b340, 9);
  MD5_STEP_G(c, d, a, b, X(11), 0x265e5a51, 14);
  MD5_STEP_G(b, c, d, a, X(0), 0xe9b6c7aa, 20);
  MD5_STEP_G(a, b, c, d, X(5), 0xd62f105d, 5);
  MD5_STEP_G(d, a, b, c, X(10), 0x02441453, 9);
  MD5_STEP_G(c, d, a, b, X(15), 0xd8a1e681, 14);
  MD5_STEP_G(b, c, d, a, X(4), 0xe7d3fbc8, 20);
  MD5_STEP_G(a, b, c, d, X(9), 0x21e1cde6, 5);
  MD5_STEP_G(d, a, b, c, X(14), 0xc33707d6, 9);
  MD5_STEP_G(c, d, a, b, X(3), 0xf4d50d87, 14);
  MD5_STEP_G(b, c, d, a, X(8), 0x455a14ed, 20);
  MD5_STEP_G(a, b, c, d, X(13), 0xa9e3e905, 5);
  MD5_STEP_G(d, a, b, c, X(2), 0xfcefa3f8, 9);
  MD5_STEP_G(c, d, a, b, X(7), 0x676f02d9, 14);
  MD5_STEP_G(b, c, d, a, X(12), 0x8d2a4c8a, 20);

  // Here the word is (5 + 3i) mod 16: 5, 8, 11, 14, 1.
  MD5_STEP(MD5_H, a, b, c, d, X(5), 0xfffa3942, 4);
  MD5_STEP(MD5_H, d, a, b, c, X(8), 0x8771f681, 11);
  MD5_STEP(MD5_H, c, d, a, b, X(11), 0x6d9d6122, 16);
  MD5_STEP(MD5_H, b, c, d, a, X(14), 0xfde5380c, 23);
  MD5_STEP(MD5_H, a, b, c, d, X(1), 0xa4beea44, 4);
  MD5_STEP(MD5_H, d, a, b, c, X(4), 0x4bdecfa9, 11);
  MD5_STEP(MD5_H, c, d, a, b, X(7), 0xf6bb4b60, 16);
  MD5_STEP(MD5_H, b, c, d, a, X(10), 0xbebfbc70, 23);
  MD5_STEP(MD5_H, a, b, c, d, X(13), 0x289b7ec6, 4);
  MD5_STEP(MD5_H, d, a, b, c, X(0), 0xeaa127fa, 11);
  MD5_STEP(MD5_H, c, d, a, b, X(3), 0xd4ef3085, 16);
  MD5_STEP(MD5_H, b, c, d, a, X(6), 0x04881d05, 23);
  MD5_STEP(MD5_H, a, b, c, d, X(9), 0xd9d4d039, 4);
  MD5_STEP(MD5_H, d, a, b, c, X(12), 0xe6db99e5, 11);
  MD5_STEP(MD5_H, c, d, a, b, X(15), 0x1fa27cf8, 16);
  MD5_STEP(MD5_H, b, c, d, a, X(2), 0xc4ac5665, 23);

  // And here 7i mod 16: 0, 7, 14, 5.
  MD5_STEP(MD5_I, a, b, c, d, X(0), 0xf4292244, 6);
  MD5_STEP(MD5_I, d, a, b, c, X(7), 0x432aff97, 10);
  MD5_STEP(MD5_I, c, d, a, b, X(14), 0xab9423a7, 15);
  MD5_STEP(MD5_I, b, c, d, a, X(5), 0xfc93a039, 21);
  MD5_STEP(MD5_I, a, b, c, d, X(12), 0x655b59c3, 6);
  MD5_STEP(MD5_I, d, a, b, c, X(3), 0x8f0ccc92, 10);
  MD5_STEP(MD5_I, c, d, a, b, X(10), 0xffeff47d, 15);
  MD5_STEP(MD5_I, b, c, d, a, X(1), 0x85845dd1, 21);
  MD5_STEP(MD5_I, a, b, c, d, X(8), 0x6fa87e4f, 6);
  MD5_STEP(MD5_I, d, a, b, c, X(15), 0xfe2ce6e0, 10);
  MD5_STEP(MD5_I, c, d, a, b, X(6), 0xa3014314, 15);
  MD5_STEP(MD5_I, b, c, d, a, X(13), 0x4e0811a1, 21);
  MD5_STEP(MD5_I, a, b, c, d, X(4), 0xf7537e82, 6);
  MD5_STEP(MD5_I, d, a, b, c, X(11), 0xbd3af235, 10);
  MD5_STEP(MD5_I, c, d, a, b, X(2), 0x2ad7d2bb, 15);
  MD5_STEP(MD5_I, b, c, d, a, X(9), 0xeb86d391, 21);
#undef X

  // Adding to the old state, not replacing it, chains the blocks and keeps a block's mixing from
  // being run backwards.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Shared by both path forms; `file` is closed here.
std::string DigestOfStream(FILE* file) {
  // Takes the result of an open call directly, so a file that could not be opened ends here.
  if (file == nullptr) return std::string();
  unsigned char* block = new (std::nothrow) unsigned char[kReadBlock];
  if (block == nullptr) {
    std::fclose(file);
    return std::string();
  }
  // Reads of this size go past the stream's own buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  MD5_CTX context;
  MD5Init(&context);
  size_t got;
  while ((got = std::fread(block, 1, kReadBlock, file)) > 0) MD5Update(&context, block, got);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. It must be
  // asked before fclose; without it a half-read file would get a digest that looks valid. An empty
  // file is no failure and gives the digest of no bytes.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  delete[] block;
  if (failed) return std::string();
  MD5Final(&context);
  return Md5DigestText(context.digest);
}

}  // namespace

void MD5Init(MD5_CTX* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* context, const unsigned char* input, size_t length) {
  // Bytes waiting in the buffer: after 70 bytes the count is 560 bits, and 70 mod 64 is 6.
  size_t index = (context->count[0] >> 3) & 0x3F;
  const uint64_t bits = static_cast<uint64_t>(length) << 3;
  const uint32_t low = context->count[0] + static_cast<uint32_t>(bits);
  // A sum smaller than what it started from has wrapped: 0xFFFFFFF8 plus 8 bits gives 0, and the
  // carry goes to the high word.
  if (low < context->count[0]) ++context->count[1];
  context->count[0] = low;
  // Lengths of 512 MiB and more have bits above the low 32.
  context->count[1] += static_cast<uint32_t>(bits >> 32);

  size_t i = 0;
  const size_t partLength = 64 - index;
  // With 6 bytes waiting and 100 coming, 58 fill the buffer, no whole block follows, and the last
  // 42 go to its start.
  if (length >= partLength) {
    std::memcpy(&context->buffer[index], input, partLength);
    Transform(context->state, context->buffer);
    // Whole blocks straight from the input, without copying.
    for (i = partLength; i + 63 < length; i += 64) Transform(context->state, &input[i]);
    index = 0;
  }
  // Always fewer than 64 bytes, so the buffer is never left full.
  std::memcpy(&context->buffer[index], &input[i], length - i);
}

void MD5Final(MD5_CTX* context) {
  // The length must be saved before the padding, because MD5Update counts the padding too.
  unsigned char bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<unsigned char>(context->count[0] >> (8 * i));
    bits[i + 4] = static_cast<unsigned char>(context->count[1] >> (8 * i));
  }
  static const unsigned char kPadding[64] = {0x80};
  const size_t index = (context->count[0] >> 3) & 0x3F;
  // Pads to 56 mod 64, leaving 8 bytes for the length. After 3 bytes it adds 53; after 60 the
  // length no longer fits, so 60 are added and a second block ends at 128. At least one byte is
  // added, and at most the 64 that kPadding holds.
  const size_t padLength = index < 56 ? 56 - index : 120 - index;
  MD5Update(context, kPadding, padLength);
  MD5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Lowest byte first: a state word 0x67452301 gives 01 23 45 67.
      context->digest[4 * i + j] = static_cast<unsigned char>(context->state[i] >> (8 * j));
    }
  }
}

std::string Md5DigestText(const unsigned char (&digest)[16]) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return text;
}

std::string GetFileMd5(const std::string& ansiPath) {
  if (ansiPath.empty()) return std::string();
  return DigestOfStream(std::fopen(ansiPath.c_str(), "rb"));
}

std::string GetFileMd5(const std::wstring& path) {
  if (path.empty()) return std::string();
  return DigestOfStream(_wfopen(path.c_str(), L"rb"));
}

std::string GetUrlMd5(const std::string& url) {
  if (url.empty()) return std::string();
  const size_t last = url.rfind('/');
  // A slash at 0 has nothing before it, and last - 1 would wrap round to a search of the whole
  // text.
  if (last == std::string::npos || last == 0) return std::string();
  const size_t before = url.rfind('/', last - 1);
  if (before == std::string::npos) return std::string();
  return url.substr(before + 1, last - before - 1);
}

bool IsDigestText(const std::string& text) {
  if (text.size() != 32 && text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
