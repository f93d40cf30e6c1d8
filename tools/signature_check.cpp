// signature_check <file> [pins]: what the installer's package check finds in
// a file's Authenticode signature, through the same WinVerifyTrust call:
// prints "valid <0|1>", "signer <name>" and "pin <base64>". With `pins` (as
// PackageSigners= takes them) the exit code is 0 only when the signature is
// valid and its key is pinned; without, when it is valid.
#include <cstdio>
#include <string>

#include "download/authenticode.h"
#include "download/signer_pins.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: signature_check <file> [pins]\n");
    return 2;
  }
  const Download::AuthenticodeSigner signer = Download::CheckAuthenticode(argv[1]);
  std::printf("valid %d\n", signer.valid ? 1 : 0);
  std::printf("signer %ls\n", signer.name.c_str());
  std::printf("pin %ls\n", signer.keyKnown ? Download::KeyDigestBase64(signer.key).c_str() : L"");
  if (!signer.valid) return 1;
  if (argc < 3) return 0;
  const Download::SignerPins pins = Download::SignerPins::Parse(argv[2]);
  return signer.keyKnown && pins.Contains(signer.key) ? 0 : 1;
}
