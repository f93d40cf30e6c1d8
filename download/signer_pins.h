// The publisher's signing keys a package's signer must hold.
//
// A pin is the SHA-256 of the DER SubjectPublicKeyInfo of the signer
// certificate's key, written as 64 hex digits or as base64 (what
// `openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64`
// prints); a list separates pins by ';', blanks around each are ignored.
// Pinning the key, not the certificate, lets the publisher renew its
// certificate for the same key.
//
// An empty list requires nothing. A list that names anything requires a pin
// to match, even when none of its entries could be read: a mistyped list
// refuses every package rather than accepting any signer.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace Download {

using KeyDigest = std::array<unsigned char, 32>;

class SignerPins {
 public:
  SignerPins() = default;
  static SignerPins Parse(const std::wstring& text);

  bool Required() const { return required_; }
  bool Contains(const KeyDigest& key) const;
  // The pins as read (base64), and the entries that were not pins, for the
  // log: "<base64>;<base64>" and "unreadable: <entry>".
  std::wstring Describe() const;

 private:
  bool required_ = false;
  std::vector<KeyDigest> keys_;
  std::vector<std::wstring> unreadable_;
};

// `key` in the pins' base64 form.
std::wstring KeyDigestBase64(const KeyDigest& key);

}  // namespace Download
