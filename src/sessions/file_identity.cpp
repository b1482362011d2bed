// The identity of a log's bytes: the hash and the comparisons.
#include "sessions/file_identity.h"

namespace vesk::sessions {

namespace {

std::int64_t change_ns_of(const struct stat& st) {
  // In unsigned arithmetic: a time past 2262 wraps instead of overflowing, and still compares as itself.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1'000'000'000U +
                                   static_cast<std::uint64_t>(st.st_ctim.tv_nsec));
}

}  // namespace

std::int64_t hash_checked_bytes(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // the FNV-1a offset basis and prime of 64 bits
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::int64_t>(h);
}

FileIdentity identity_of(const struct stat& st, std::int64_t offset_hash) {
  return FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino), change_ns_of(st),
                      offset_hash};
}

bool holds_same_bytes(const FileIdentity& stored, std::int64_t inode, std::int64_t offset_hash) {
  return stored.inode == inode && stored.offset_hash == offset_hash;
}

bool metadata_unchanged(const FileIdentity& stored, const struct stat& st) {
  return stored.device == static_cast<std::int64_t>(st.st_dev) &&
         stored.inode == static_cast<std::int64_t>(st.st_ino) && stored.change_ns == change_ns_of(st);
}

}  // namespace vesk::sessions
