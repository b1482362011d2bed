// How a log file changes under the indexer in the tests: appended to, replaced by a file renamed over it (as a
// restore or a sync tool does), or rewritten in place through the same inode; the replacements keep the log's
// modification time, so that only the inode, the status-change time or the bytes can tell the files apart.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "support/temp_dir.h"

namespace vesk::sessions::testing {

inline struct stat stat_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  return st;
}

inline void set_modification_time(const std::filesystem::path& path, const timespec& mtime) {
  const timespec times[2] = {{0, UTIME_OMIT}, mtime};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot stamp " + path.string());
}

inline void append_to(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot append to " + path.string());
}

// `text` written to a new file beside the log, given the log's modification time, then renamed over the log.
inline void rename_over(const std::filesystem::path& log, std::string_view text) {
  const timespec mtime = stat_of(log).st_mtim;
  const std::filesystem::path replacement = log.parent_path() / ".replacement.tmp";
  vesk::testing::write_file(replacement, text);
  set_modification_time(replacement, mtime);
  std::filesystem::rename(replacement, log);
}

// The log truncated and written again through its own inode, its modification time then set back (as `cp -p`
// over an existing file does). First waits until the clock that stamps file changes has passed the log's
// status-change time: a change within the same tick of that clock would keep the time.
inline void rewrite_in_place(const std::filesystem::path& log, std::string_view text) {
  const struct stat before = stat_of(log);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > before.st_ctim.tv_sec ||
        (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec > before.st_ctim.tv_nsec))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  vesk::testing::write_file(log, text);
  set_modification_time(log, before.st_mtim);
  if (stat_of(log).st_ino != before.st_ino) throw std::runtime_error("rewritten through another inode");
}

}  // namespace vesk::sessions::testing
