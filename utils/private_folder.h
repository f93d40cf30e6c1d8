// A folder only administrators can write, for what an elevated process
// writes and later runs or trusts.
//
// Its security (kPrivateFolderSecurity): owner Administrators, a protected
// access list (nothing inherited from above) giving SYSTEM and
// Administrators full control, passed on to everything made inside.
//
// MakePrivateFolder(parent, name, folder):
// - `name` missing in `parent`: made with that security and held from its
//   creation (Made).
// - `name` present: used (Reused) only when it is a folder, no reparse
//   point, and its owner and access list read back exactly as those of a
//   folder this process has just made with that security (the system may
//   store a list in its own form, so the comparison is with its own answer,
//   never with a text of ours). Anything else there is not touched, and a
//   fresh folder "<name>.<32 hex digits>" is made beside it (MadeBeside).
// - kFailed when nothing could be made (GetLastError() says why; without
//   administrator rights the owner is refused).
// The folder is held (HeldFolder: no rename, no removal, files opened by
// handle) for as long as `folder` holds it. Any thread.
#pragma once

#include <windows.h>

#include <string>

#include "utils/held_folder.h"

namespace Utils {

extern const wchar_t kPrivateFolderSecurity[];

enum class PrivateFolderOutcome { kFailed, kMade, kReused, kMadeBeside };

PrivateFolderOutcome MakePrivateFolder(const std::wstring& parent, const std::wstring& name,
                                       HeldFolder& folder);

// The owner and access list of an open file or folder as the system reads
// them back (GetSecurityInfo), in the descriptor language (SDDL); empty when
// they cannot be read. The handle needs READ_CONTROL.
std::wstring SecurityTextOf(HANDLE object);

}  // namespace Utils
