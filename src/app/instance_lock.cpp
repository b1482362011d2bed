// The data folder's instance lock: flock(2) on a close-on-exec descriptor, so an update's restart (which replaces
// the process image) and the web processes never keep it.
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "store/private_files.h"

namespace vesk::instance {

namespace {

AppError lock_error(const std::string& what, const std::filesystem::path& path, int error) {
  return AppError::io("cannot " + what + " " + path.string() + ": " + std::strerror(error)).with_os_error(error);
}

}  // namespace

std::string bus_name_for(std::string_view folder) {
  // FNV-1a: the same folder gives the same name in every program version, which std::hash does not promise.
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : folder) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "com.tolvane.VeskDashboard.Data_";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
  return name;
}

Result<InstanceLock> InstanceLock::acquire(const std::filesystem::path& app_data_dir) {
  VESK_TRY(store::make_private_folder(app_data_dir));
  // The folder may be reached through links (a data folder moved to another disk): its real path names it.
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(app_data_dir, ec);
  if (ec) return fail(AppError::io("cannot resolve " + app_data_dir.string() + ": " + ec.message()));

  const std::filesystem::path path = real / kLockFileName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return fail(lock_error("open", path, errno));
  InstanceLock lock(fd, bus_name_for(real.native()));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(lock_error("read", path, errno));
  if (!S_ISREG(st.st_mode)) return fail(AppError::io("cannot open " + path.string() + ": not a regular file"));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(lock_error("lock", path, errno));
    ::close(lock.fd_);
    lock.fd_ = -1;  // held by another process
    break;
  }
  return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), bus_name_(std::move(other.bus_name_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    bus_name_ = std::move(other.bus_name_);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace vesk::instance
