/*
 * Wraps bytes in a gzip stream without compressing them: GzipStored writes a header, the input as
 * stored blocks, then checksum and length, low byte first.
 */
#include "endpoint/gzip_stored.h"

namespace Endpoint {

uint32_t Crc32(const std::string& bytes) {
  static uint32_t table[256];
  // A static initializer runs once even with several threads.
  static const bool ready = [] {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return true;
  }();
  (void)ready;
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

namespace {
void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

std::string GzipStored(const std::string& bytes) {
  // A stored block has a 16-bit length: 70000 bytes become blocks of 65535 and 4465.
  constexpr size_t kBlock = 65535;
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  size_t at = 0;
  // Tested at the end, so empty input still gets its final block.
  do {
    const size_t n = bytes.size() - at < kBlock ? bytes.size() - at : kBlock;
    const bool last = at + n == bytes.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(bytes, at, n);
    at += n;
  } while (at < bytes.size());
  PutLe32(out, Crc32(bytes));
  // The format keeps the length modulo 2^32.
  PutLe32(out, static_cast<uint32_t>(bytes.size()));
  return out;
}

}  // namespace Endpoint
