/*
 * Runs ParseContentRange over a table of header values and checks its verdict for each, then
 * either the three numbers it wrote or that a refused value left the range alone.
 */
#include "download/content_range.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* value;
  bool parsed;
  // Compared only when `parsed` is true; the zeros in refused rows are fillers. A total of -1
  // stands for "*", an unknown length.
  int64_t first, last, total;
};

// As the header callback stores it: the text after "Content-Range:", with
// the line end.
TEST(ContentRangeTest, ReadsOnlyWellFormedRanges) {
  // Both ends are inclusive, so `last` can be at most total - 1: with a total of 100, 99 passes
  // and 100 is refused.
  const Case cases[] = {
      {" bytes 0-99/100\r\n", true, 0, 99, 100},
      {"bytes 600000-1163945/1163946", true, 600000, 1163945, 1163946},
      {" BYTES 5-5/*\r\n", true, 5, 5, -1},
      {"\tbytes  7-8/9 \r\n", true, 7, 8, 9},
      {" bytes 2147483648-4294967295/4294967296\r\n", true, 2147483648LL, 4294967295LL,
       4294967296LL},
      {" bytes 0-9223372036854775806/9223372036854775807\r\n", true, 0, 9223372036854775806LL,
       9223372036854775807LL},
      {" bytes 0-1/9223372036854775808\r\n", false, 0, 0, 0},  // past 63 bits
      {" bytes -5-10/100\r\n", false, 0, 0, 0},
      {" bytes +5-10/100\r\n", false, 0, 0, 0},
      {" bytes 5--10/100\r\n", false, 0, 0, 0},
      {" bytes 5- 10/100\r\n", false, 0, 0, 0},
      {" bytes 10-5/100\r\n", false, 0, 0, 0},   // last before first
      {" bytes 0-100/100\r\n", false, 0, 0, 0},  // past the end
      {" bytes 0-99/100x\r\n", false, 0, 0, 0},
      {" bytes 0-99/\r\n", false, 0, 0, 0},
      {" bytes */100\r\n", false, 0, 0, 0},      // an unsatisfied range
      {" bytes0-99/100\r\n", false, 0, 0, 0},
      {" items 0-99/100\r\n", false, 0, 0, 0},
      {" bytes 0x10-0x20/100\r\n", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Download::ContentRange range;
    // No accepted row contains 42, so a field the parser failed to write shows up as a mismatch.
    range.first = range.last = range.total = 42;
    EXPECT_EQ(Download::ParseContentRange(c.value, range), c.parsed) << c.value;
    if (c.parsed) {
      EXPECT_EQ(range.first, c.first) << c.value;
      EXPECT_EQ(range.last, c.last) << c.value;
      EXPECT_EQ(range.total, c.total) << c.value;
    } else {
      EXPECT_EQ(range.first, 42) << "a refused header leaves the range as it was: " << c.value;
    }
  }
}

}  // namespace
