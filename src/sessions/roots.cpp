// Session log roots and the file walk.
#include "sessions/roots.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace vesk::sessions::indexer {

namespace {

// Finds the log folders that exist under a home folder and lists the `.jsonl` files below one of
// them. existing_session_roots probes two fixed subfolders, while list_session_files lets
// collect_session_files recurse into one caller-owned vector and sorts the result afterwards. A
// directory call that fails during the walk becomes an Io error holding the system's text and
// number, and that error travels up through the recursion and ends the walk.
AppError os_error(int error) {
  return AppError::io(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
}

// A failed stat counts as "not a directory", so a missing root is left out instead of reported.
bool is_directory_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "jsonl" after the last dot; a name whose only dot is its first character has no extension.
bool has_jsonl_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "jsonl";
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Paths compare component by component, which for joined names is a byte comparison with "/" below every
// other byte.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    // Ranking "/" as 0 puts a/b.jsonl before a-b/x.jsonl; by raw bytes "-" (0x2D) would come
    // before "/" (0x2F). The unsigned cast keeps bytes above 0x7F after ASCII where char is
    // signed.
    const unsigned char cx = x[i] == '/' ? 0 : static_cast<unsigned char>(x[i]);
    const unsigned char cy = y[i] == '/' ? 0 : static_cast<unsigned char>(y[i]);
    return cx < cy;
  }
  return x.size() < y.size();
}

}  // namespace

std::vector<SessionLogRoot> existing_session_roots(const std::filesystem::path& home) {
  std::vector<SessionLogRoot> roots;
  for (auto [rel, source] : {std::pair{".claude/projects", store::SessionSource::Claude},
                             std::pair{".codex/sessions", store::SessionSource::Codex}}) {
    std::filesystem::path candidate = home / rel;
    if (is_directory_following_links(candidate)) roots.push_back(SessionLogRoot{std::move(candidate), source});
  }
  return roots;
}

Result<void> collect_session_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return fail(os_error(errno));
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(os_error(errno));
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::filesystem::path path = folder / name;
    unsigned char type = entry->d_type;
    // Some file systems do not report an entry's type. lstat, unlike stat, still shows a link as a
    // link, so the skip below works for it too.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) return fail(os_error(errno));
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    if (type == DT_DIR) {
      if (name == "index") continue;
      // Each level keeps its own directory stream open until its loop returns, so nesting depth
      // costs file descriptors.
      if (auto r = collect_session_files(path, out); !r) return r;
      continue;
    }
    if (has_jsonl_extension(name)) out.push_back(std::move(path));
  }
}

Result<std::vector<std::filesystem::path>> list_session_files(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  if (auto r = collect_session_files(root, files); !r) return fail(r.error());
  std::stable_sort(files.begin(), files.end(), path_less);
  return files;
}

}  // namespace vesk::sessions::indexer
