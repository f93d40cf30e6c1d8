// Calls crypt32 through the lazy imports: prints whether a memory store
// opened. Its own imports are checked not to list crypt32.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

int main() {
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  std::printf("store %s\n", store != nullptr ? "opened" : "failed");
  if (store != nullptr) ::CertCloseStore(store, 0);
  return store != nullptr ? 0 : 1;
}
