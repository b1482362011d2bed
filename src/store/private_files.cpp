// Private modes for the data folder and the cache files, set on descriptors opened without following links.
#include "store/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace vesk::store {

namespace {

AppError io_error(const std::string& what, const std::filesystem::path& path, int error) {
  return AppError::io("cannot " + what + " " + path.string() + ": " + std::strerror(error)).with_os_error(error);
}

// Takes the group and other bits off the open file when it has any.
Result<void> narrow(int fd, const std::filesystem::path& path, mode_t keep) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(io_error("read the mode of", path, errno));
  if ((st.st_mode & 07777 & ~keep) == 0) return {};
  if (::fchmod(fd, st.st_mode & keep) != 0) return fail(io_error("make private", path, errno));
  return {};
}

}  // namespace

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return fail(AppError::io("cannot create " + folder.parent_path().string() + ": " + ec.message()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(io_error("create", folder, errno));
  // The data folder may be a link the user made to another disk; it is ours either way.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error("create", folder, errno));
  auto narrowed = narrow(fd, folder, 0700);
  ::close(fd);
  return narrowed;
}

Result<void> make_private_database_files(const std::filesystem::path& cache_path) {
  const int created = ::open(cache_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (created < 0) {
    // No folder to create it in: SQLite's own open fails next and says so in its words.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return fail(io_error("open", cache_path, errno));
  }
  auto narrowed = narrow(created, cache_path, 0600);
  ::close(created);
  if (!narrowed) return narrowed;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::filesystem::path side = cache_path.string() + suffix;
    const int fd = ::open(side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return fail(io_error("open", side, errno));
    }
    auto side_narrowed = narrow(fd, side, 0600);
    ::close(fd);
    if (!side_narrowed) return side_narrowed;
  }
  return {};
}

}  // namespace vesk::store
