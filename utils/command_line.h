// Writing arguments into a command line so that the child reads them back
// as they were meant.
#pragma once

#include <string>

namespace Utils {

// `argument` in double quotes, written so that CommandLineToArgvW (and the
// C run time's own splitting) reads it back unchanged: a backslash run
// before a quote or before the closing quote is doubled, a quote is escaped.
// "C:\Apps\" becomes "C:\Apps\\" instead of an argument that swallows the
// rest of the line.
std::wstring QuoteArgument(const std::wstring& argument);

}  // namespace Utils
