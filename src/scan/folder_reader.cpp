// Confined reads: lstat, then openat with O_NOFOLLOW | O_NONBLOCK (a FIFO that appeared meanwhile must not
// block the open), then fstat on the descriptor, then a read loop that never holds more than the cap.
#include "scan/folder_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/app_error.h"

namespace vesk::scan {

// With this holding 5 and o holding 7, 5 is closed, 7 moves here and o is left at -1, so 7 has one
// owner. Without the self check, reset() would close the descriptor being kept.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// Descriptor 0 is valid, hence >= 0. Setting -1 makes a second reset() harmless; otherwise it
// could close a number the system has since given to another file.
void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Other errors, such as EACCES, become Failed; callers store errno beside the status so
// open_status_text can still name the cause.
OpenStatus status_of_open_error(int error) {
  if (error == ENOENT) return OpenStatus::Missing;
  if (error == ELOOP) return OpenStatus::Link;  // with O_NOFOLLOW: the last component is a link
  return OpenStatus::Failed;
}

}  // namespace

// dir_fd is borrowed and stays open; on success the result owns the new descriptor.
OpenedFolder open_folder_at(int dir_fd, const char* name) {
  OpenedFolder out;
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    out.error = errno;
    out.status = status_of_open_error(out.error);
    return out;
  }
  if (S_ISLNK(st.st_mode)) {
    out.status = OpenStatus::Link;
    return out;
  }
  if (!S_ISDIR(st.st_mode)) {
    out.status = OpenStatus::WrongType;
    out.error = ENOTDIR;
    return out;
  }
  // The name may have changed since the lstat, so the flags repeat both checks: O_NOFOLLOW refuses
  // a link, O_DIRECTORY anything but a folder.
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    out.error = errno;
    // ENOTDIR is picked out first, since status_of_open_error would report it as Failed.
    out.status = out.error == ENOTDIR ? OpenStatus::WrongType : status_of_open_error(out.error);
    return out;
  }
  out.fd = std::move(fd);
  out.status = OpenStatus::Ok;
  return out;
}

ReadFile read_file_at(int dir_fd, const char* name, std::size_t max_bytes) {
  ReadFile out;
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    out.error = errno;
    out.status = status_of_open_error(out.error);
    return out;
  }
  if (S_ISLNK(st.st_mode)) {
    out.status = OpenStatus::Link;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = OpenStatus::WrongType;
    return out;
  }
  // A file of exactly max_bytes passes; a larger one is refused before it is opened.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    out.status = OpenStatus::TooLarge;
    return out;
  }
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    out.error = errno;
    out.status = status_of_open_error(out.error);
    return out;
  }
  // The name may have been replaced between the two looks: the descriptor decides.
  if (::fstat(fd.get(), &st) != 0) {
    out.error = errno;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = OpenStatus::WrongType;
    return out;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    out.status = OpenStatus::TooLarge;
    return out;
  }
  // The size is a hint (the file may grow while it is read); the cap is what holds.
  out.bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
  std::size_t got = 0;
  while (true) {
    // The buffer must grow before the next read, as a read of zero bytes returns 0 and would pass
    // for the end of the file. With max_bytes 10000 and a reported size of 0, it goes 1, 4096,
    // 8192, 10001; filling the last byte proves the file is over the cap.
    if (got == out.bytes.size()) {
      if (got > max_bytes) break;
      out.bytes.resize(std::min(max_bytes + 1, std::max<std::size_t>(got * 2, 4096)));
    }
    const ssize_t n = ::read(fd.get(), out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      // Drops what was read so far, so a partial file is not handed on as content.
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) {
    out.bytes.clear();
    out.status = OpenStatus::TooLarge;
    return out;
  }
  // Cuts the spare room, at least the one byte added to the size hint; a file that shrank simply
  // yields fewer bytes.
  out.bytes.resize(got);
  out.status = OpenStatus::Ok;
  return out;
}

// A cap of 16777216 reads "16 MiB", one of 1000000 "1000000 bytes". `folder` matters to WrongType
// alone, and an error of 0 falls back to ENOENT for Missing and EIO for Failed.
std::string open_status_text(OpenStatus status, int error, std::size_t max_bytes, bool folder) {
  switch (status) {
    case OpenStatus::Ok: return {};
    case OpenStatus::Link: return "is a symbolic link, which is not followed";
    case OpenStatus::WrongType: return folder ? "is not a folder" : "is not a regular file";
    case OpenStatus::TooLarge:
      if (max_bytes % (std::size_t{1} << 20) == 0)
        return "file is larger than " + std::to_string(max_bytes >> 20) + " MiB";
      return "file is larger than " + std::to_string(max_bytes) + " bytes";
    case OpenStatus::Missing: return os_error_text(error != 0 ? error : ENOENT);
    case OpenStatus::Failed: break;
  }
  return os_error_text(error != 0 ? error : EIO);
}

}  // namespace vesk::scan
