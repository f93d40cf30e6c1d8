#include "utils/private_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "utils/probes.h"

namespace Utils {

const wchar_t kPrivateFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::wstring SecurityTextOf(HANDLE object) {
  constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_FILE_OBJECT, kWhat, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return std::wstring();
  }
  const unique_hlocal<void> descriptorOwner(descriptor);
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kWhat,
                                                              &text, nullptr)) {
    return std::wstring();
  }
  const unique_hlocal<wchar_t> textOwner(text);
  return text;
}

PrivateFolderOutcome MakePrivateFolder(const std::wstring& parent, const std::wstring& name,
                                       HeldFolder& folder) {
  HeldFolder above;
  if (!above.OpenToLookInside(parent)) return PrivateFolderOutcome::kFailed;
  if (folder.Create(above, name, kPrivateFolderSecurity)) return PrivateFolderOutcome::kMade;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return PrivateFolderOutcome::kFailed;
  // The fresh folder is made first: it is the reference the one found is
  // compared with, and the one used when that is refused.
  HeldFolder fresh;
  if (!fresh.Create(above, name + L"." + NewGuidText(), kPrivateFolderSecurity)) {
    return PrivateFolderOutcome::kFailed;
  }
  HeldFolder found;
  const std::wstring wanted = SecurityTextOf(fresh.Handle());
  if (found.Open(above, name) && !wanted.empty() && SecurityTextOf(found.Handle()) == wanted) {
    fresh.Remove();
    folder = std::move(found);
    return PrivateFolderOutcome::kReused;
  }
  folder = std::move(fresh);
  return PrivateFolderOutcome::kMadeBeside;
}

}  // namespace Utils
