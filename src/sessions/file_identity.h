// What identifies the bytes a resume point covers, so that a log replaced at its path (a file renamed over it, or
// rewritten in place) is told apart from the same log grown: the file's device and inode, its status-change time,
// and a hash of the few KiB that end at the stored offset. Checking costs one fstat and one bounded read per pass.
// The hash is 64-bit FNV-1a: a fixed function without a seed, so stored values hold across runs and builds, and a
// few microseconds for 4 KiB; it guards against accidents, not against a log's writer (who can write any bytes).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace vesk::sessions {

// The hashed bytes: those before the offset, at most this many.
inline constexpr std::int64_t kCheckedBytes = 4096;

struct FileIdentity {
  std::int64_t device = 0;
  std::int64_t inode = 0;
  // Status-change time in nanoseconds: every write, truncation or rename moves it, and no tool can set it back
  // (as `cp -p` or `touch -r` set the modification time), so an unchanged one lets a pass skip the file unread.
  std::int64_t change_ns = 0;
  // Hash of the checked bytes before the resume point's offset.
  std::int64_t offset_hash = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// First byte of the checked bytes before `offset`.
constexpr std::int64_t checked_from(std::int64_t offset) {
  return offset > kCheckedBytes ? offset - kCheckedBytes : 0;
}

// FNV-1a over `bytes`, its 64 bits as a signed value (SQLite's integer).
std::int64_t hash_checked_bytes(std::string_view bytes);

// The identity of an opened file whose checked bytes before the offset hash to `offset_hash`.
FileIdentity identity_of(const struct stat& st, std::int64_t offset_hash);

// Whether the file now at a log's path still holds the bytes a resume point covers: the same inode and the same
// hashed bytes before the offset. The device is not compared: network and btrfs mounts number their devices anew
// when mounted, and every log would otherwise be read again after a remount, while another file with the same
// inode number and the same 4 KiB before the offset is not a replacement anyone makes.
bool holds_same_bytes(const FileIdentity& stored, std::int64_t inode, std::int64_t offset_hash);

// Whether a file whose metadata is `st` is, unread, still the file as stored: same device, inode and status-change
// time. Any write, truncation or replacement since changes one of them.
bool metadata_unchanged(const FileIdentity& stored, const struct stat& st);

}  // namespace vesk::sessions
