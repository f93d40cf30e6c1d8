// Questions about the file system the installer asks in several places.
// Safe on any thread; nothing throws.
#pragma once

#include <string>

namespace Utils {

// True when `path` names an existing file; false for a folder, a missing
// path, an empty one or one that cannot be read.
bool FileExists(const std::wstring& path);
// True when `path` names an existing file or folder.
bool PathExists(const std::wstring& path);

}  // namespace Utils
