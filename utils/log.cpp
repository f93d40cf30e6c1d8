#include "utils/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Utils {

void WriteLog(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  va_list counting;
  va_copy(counting, args);
  const int count = _vscwprintf(format, counting);
  va_end(counting);
  if (count < 0) {
    va_end(args);
    return;
  }
  // count + 2 characters, saturating instead of wrapping.
  constexpr size_t kMaxChars = std::numeric_limits<size_t>::max() / sizeof(wchar_t);
  const size_t chars = static_cast<size_t>(count) > kMaxChars - 2
                           ? kMaxChars
                           : static_cast<size_t>(count) + 2;
  auto* buffer = static_cast<wchar_t*>(std::malloc(chars * sizeof(wchar_t)));
  if (buffer == nullptr) {
    va_end(args);
    return;
  }
  _vsnwprintf(buffer, chars, format, args);
  buffer[chars - 1] = L'\0';
  va_end(args);
  ::OutputDebugStringW(buffer);
  std::free(buffer);
}

}  // namespace Utils
