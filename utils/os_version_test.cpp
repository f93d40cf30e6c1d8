/*
 * Runs OsVersionNameFor over a table with at least one row for each kind of result, independent of
 * the system it runs on. Minors past the last known one, 6.4 and 10.1, check the open-ended names;
 * majors 7 and 11 check the dotted form.
 */
#include "utils/os_version.h"

#include <gtest/gtest.h>

namespace Utils {
namespace {

TEST(OsVersionTest, NamesForVersionNumbers) {
  struct Case {
    unsigned major, minor, build;
    bool r2;
    const wchar_t* name;
  } const cases[] = {
      {0, 0, 0, false, L"XP-"},   {4, 10, 0, false, L"XP-"},
      {5, 0, 2195, false, L"2K"}, {5, 1, 2600, false, L"XP"},
      {5, 2, 3790, false, L"Server 2003"}, {5, 2, 3790, true, L"Server 2003 R2"},
      {5, 3, 0, false, L"XP+"},   {6, 0, 6002, false, L"Vista"},
      {6, 1, 7601, false, L"7"},  {6, 2, 9200, false, L"8"},
      {6, 3, 9600, false, L"8.1"}, {6, 4, 0, false, L"8.1+"},
      {10, 0, 22631, false, L"10"}, {10, 1, 0, false, L"10+"},
      {7, 2, 1234, false, L"7.2.1234"}, {11, 0, 5, false, L"11.0.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OsVersionNameFor(c.major, c.minor, c.build, c.r2), c.name)
        << c.major << "." << c.minor;
  }
}

}  // namespace
}  // namespace Utils
