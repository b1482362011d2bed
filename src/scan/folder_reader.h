// Reading inside a folder that a repository's author controls: below the folder a caller opens first (by its path,
// refusing only a link as its last component), every name is opened relative to the descriptor of its folder, one
// component at a time, never through a link (O_NOFOLLOW), and must be a regular file or a folder as asked; reads
// stop at a size cap. Names are checked with lstat before they are opened, so a device or a FIFO is never opened
// at all, and checked again on the open descriptor, so a swap in between is caught too.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace vesk::scan {

// An owned file descriptor, closed at the end of its life.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_;
};

// Why a name could not be used. `Missing` is the only outcome that callers may treat as "not there" silently.
enum class OpenStatus { Ok, Missing, Link, WrongType, TooLarge, Failed };

struct OpenedFolder {
  Fd fd;
  OpenStatus status = OpenStatus::Failed;
  int error = 0;  // errno for Failed
};

struct ReadFile {
  std::string bytes;  // the whole file when status is Ok
  OpenStatus status = OpenStatus::Failed;
  int error = 0;  // errno for Failed
};

// The folder `name` inside the folder open as `dir_fd` (AT_FDCWD with a path: only its last component is not
// followed). A link is Link, anything but a folder WrongType.
OpenedFolder open_folder_at(int dir_fd, const char* name);

// The regular file `name` inside the folder open as `dir_fd`, whole, when it holds at most `max_bytes`.
ReadFile read_file_at(int dir_fd, const char* name, std::size_t max_bytes);

// The text of a problem for a parse issue or a log line: "is a symbolic link, which is not followed", "is not a
// regular file", "file is larger than 16 MiB", or the system's error text with its number (`os_error_text`).
std::string open_status_text(OpenStatus status, int error, std::size_t max_bytes, bool folder = false);

}  // namespace vesk::scan
