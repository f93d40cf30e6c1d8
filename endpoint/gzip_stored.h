// A gzip stream (RFC 1952) whose deflate data is made of stored blocks: a
// real gzip body any client can decode, without a compression library.
#pragma once

#include <cstdint>
#include <string>

namespace Endpoint {

uint32_t Crc32(const std::string& bytes);
std::string GzipStored(const std::string& bytes);

}  // namespace Endpoint
