// How the toolkit reads the skin archive it caches for the whole process.
// The toolkit itself knows no archive format; the installer plugs its 7z
// reader in here (Use7zSkin). Used on the user-interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace DuiLib {

class IArchiveReader {
 public:
  virtual ~IArchiveReader() = default;
  // Opens an archive held in memory: `bytes` stay owned by the caller, valid
  // and unchanged until Close (the toolkit passes a module's resource). Null
  // when the bytes are not a readable archive.
  virtual void* Open(const unsigned char* bytes, std::size_t length) = 0;
  // Copies the whole entry `name` into `out` ("/" and "\" separators alike,
  // letter case ignored, the first match wins). False when there is none.
  virtual bool Read(void* archive, const std::wstring& name,
                    std::vector<unsigned char>& out) = 0;
  // Finishes whatever decoding the archive left for later (once the first
  // window is on screen); later reads are then copies. Nothing by default.
  virtual void Complete(void* /*archive*/) {}
  virtual void Close(void* archive) = 0;
};

// Process-wide switch; null leaves the toolkit without archive support.
void SetArchiveReader(IArchiveReader* reader);
IArchiveReader* GetArchiveReader();

}  // namespace DuiLib
