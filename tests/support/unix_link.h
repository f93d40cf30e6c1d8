// Test helper: real symbolic links in the Wine prefix, made on the Unix
// side, which Wine follows for every file call as Windows follows a link.
#pragma once

#include <string>

namespace TestSupport {

// The Unix path of a Windows path under Wine; empty elsewhere.
std::string UnixPath(const std::wstring& path);

// Makes `link` a Unix symbolic link to the Windows path `target` (which
// need not exist) and waits until the link is seen in its folder. False
// when the paths have no Unix form (not under Wine) or the link never
// appeared.
bool MakeUnixLink(const std::wstring& target, const std::wstring& link);
// Makes `link` a second (hard) link of the existing file `target`.
bool MakeHardLink(const std::wstring& target, const std::wstring& link);

}  // namespace TestSupport
