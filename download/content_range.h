// The Content-Range header of a range answer: "bytes first-last/total",
// total possibly "*". Strict: digits only (no signs, no blanks inside the
// numbers), last >= first, and nothing but blanks around it. Read here and
// not by the C run time's scanf, whose 64-bit conversions differ between
// Windows versions.
#pragma once

#include <cstdint>
#include <string_view>

namespace Download {

struct ContentRange {
  int64_t first = 0;
  int64_t last = 0;
  int64_t total = -1;  // -1 for "*"
};

// False when `value` (the header's value, blanks and line end included) is
// not that shape or a number does not fit in 63 bits.
bool ParseContentRange(std::string_view value, ContentRange& range);

}  // namespace Download
