// Minisign key and signature reading and checking (libsodium's Ed25519 and BLAKE2b).
#include "updater/minisign.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include <sodium.h>

namespace vesk::updater {

namespace {

// Turns base64 key and signature texts into fixed-size fields and checks a download against them.
// Both parsers split the decoded text into lines, decode the binary lines and check their exact
// length before copying from fixed offsets. SignatureCheck is then built from the two results, fed
// through update() while the file arrives, and closed with finish(), which runs check_signer()
// before it looks at the file's own signature. The prehashed form is decided from the running
// hash, the legacy form from the file on disk.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void ensure_sodium() {
  // Thread-safe and idempotent; it fails only without a random source, which a check does not need.
  static const int ready = sodium_init();
  (void)ready;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  // Room for the largest result, with 3 spare bytes for a length that is not a multiple of 4: 56
  // characters give 45 bytes of space, of which a key line uses 42.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Whitespace is skipped, so wrapped base64 is accepted. Decoding can stop early at a foreign
  // character, so the end pointer must also have reached the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them. Blank lines are kept because
// parse_signature relies on line positions, and a final newline adds no extra empty line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto pos = text.find('\n');
    auto line = text.substr(0, pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (pos == std::string_view::npos) break;
    text.remove_prefix(pos + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

AppError key_error() {
  return AppError::io("the update public key is not readable");
}

AppError unreadable_signature() {
  return signature_error("update signature is not readable");
}

}  // namespace

AppError signature_error(std::string message) {
  return AppError::io(std::move(message), AppError::Code::Signature);
}

Result<PublicKey> parse_public_key(std::string_view text) {
  ensure_sodium();
  text = trim(text);
  // Starts as the given text. A plain two-line key file also works: the colon in its comment makes
  // the base64 decoding fail, so the text stays as it is.
  std::string file_text(text);
  // The whole file in base64 (what the build carries), or the key line alone.
  if (auto decoded = base64_decode(text); decoded && decoded->size() != 42)
    file_text.assign(decoded->begin(), decoded->end());
  std::string_view key_line;
  // Takes the first line that is neither blank nor an untrusted comment; if there is none,
  // key_line stays empty and fails the length check below.
  for (auto line : lines(file_text)) {
    if (line.starts_with(kUntrusted) || trim(line).empty()) continue;
    key_line = trim(line);
    break;
  }
  auto raw = base64_decode(key_line);
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key. The copies below depend on
  // this length.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(key_error());
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  ensure_sodium();
  auto file = base64_decode(trim(text));
  if (!file) return fail(unreadable_signature());
  const std::string file_text(file->begin(), file->end());
  const auto all = lines(file_text);
  // The layout is fixed: comment, signature, trusted comment, global signature. Further lines are
  // ignored.
  if (all.size() < 4 || !all[0].starts_with(kUntrusted) || !all[2].starts_with(kTrusted))
    return fail(unreadable_signature());
  auto sig = base64_decode(trim(all[1]));
  auto global = base64_decode(trim(all[3]));
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail(unreadable_signature());
  Signature s;
  const std::string algorithm{static_cast<char>((*sig)[0]), static_cast<char>((*sig)[1])};
  if (algorithm == "ED") {
    s.prehashed = true;
  } else if (algorithm != "Ed") {
    return fail(signature_error("update signature uses an unknown algorithm"));
  }
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // Not trimmed, since the global signature covers these exact bytes and a lost trailing space
  // would make it fail.
  s.trusted_comment = std::string(all[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Result<void> check_signer(const PublicKey& key, const Signature& signature) {
  ensure_sodium();
  // The id only tells which key was meant and gives a clearer message; the proof is the signature
  // check below.
  if (key.key_id != signature.key_id)
    return fail(signature_error("update signature was made with another key than the release key"));
  // The global signature covers the file signature followed by the trusted comment.
  std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0)
    return fail(signature_error("update signature's trusted comment does not match its signature"));
  return {};
}

// Defined here so that the header needs no libsodium types.
struct SignatureCheck::HashState {
  crypto_generichash_state state;
};

SignatureCheck::SignatureCheck(PublicKey key, Signature signature)
    : key_(key), signature_(std::move(signature)), hash_(std::make_unique<HashState>()) {
  ensure_sodium();
  // No key, and the longest digest; the length must equal the one asked for in finish().
  crypto_generichash_init(&hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Must stand after HashState is complete, because unique_ptr deletes it here.
SignatureCheck::~SignatureCheck() = default;

// Blocks must come in file order, without gaps or repeats. In the legacy form the call does
// nothing.
void SignatureCheck::update(std::span<const unsigned char> bytes) {
  if (signature_.prehashed) crypto_generichash_update(&hash_->state, bytes.data(), bytes.size());
}

// Call once, after the last update(): finalizing ends the hash state.
Result<void> SignatureCheck::finish(const std::filesystem::path& file) {
  VESK_TRY(check_signer(key_, signature_));
  const AppError mismatch = signature_error("update signature does not match the downloaded file");
  if (signature_.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&hash_->state, digest, sizeof digest);
    if (crypto_sign_verify_detached(signature_.signature.data(), digest, sizeof digest, key_.key.data()) != 0)
      return fail(mismatch);
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reports a file that could not be opened, so it is not mistaken for an empty one and called a
  // mismatch.
  if (!in.eof() && in.fail()) return fail(AppError::io("could not read the downloaded update"));
  if (crypto_sign_verify_detached(signature_.signature.data(), bytes.data(), bytes.size(), key_.key.data()) != 0)
    return fail(mismatch);
  return {};
}

}  // namespace vesk::updater
