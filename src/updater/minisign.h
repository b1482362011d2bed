// Minisign signatures checked with libsodium: the public key and the `.minisig` file as the update manifest
// carries them (each the base64 text of the whole file), the prehashed "ED" form (BLAKE2b-512 of the file,
// hashed while it downloads) and the legacy "Ed" form (the raw file), the key id, and the global signature that
// binds the trusted comment. Every signature failure carries Code::Signature and a text that says "signature" (the
// update panel sorts failures by that word); a broken key does neither.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace vesk::updater {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"; false for the legacy "Ed"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// An Io error with Code::Signature; `message` must say "signature".
AppError signature_error(std::string message);

// `text`: the base64 of a minisign public-key file (two lines), or the key line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// `text`: the base64 of a `.minisig` file.
Result<Signature> parse_signature(std::string_view text);

// Key id first, then the trusted comment's global signature: both can be checked before any download.
Result<void> check_signer(const PublicKey& key, const Signature& signature);

// Feeds the file's bytes as they arrive; `finish` checks the signature over what was fed. For the legacy form
// the bytes are not kept: `finish_file` reads the finished file again.
class SignatureCheck {
 public:
  SignatureCheck(PublicKey key, Signature signature);
  ~SignatureCheck();
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  void update(std::span<const unsigned char> bytes);
  // `file`: the downloaded file (read only for the legacy form).
  Result<void> finish(const std::filesystem::path& file);

 private:
  struct HashState;
  PublicKey key_;
  Signature signature_;
  std::unique_ptr<HashState> hash_;
};

}  // namespace vesk::updater
