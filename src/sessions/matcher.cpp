// Project attribution.
#include "sessions/matcher.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

namespace vesk::sessions::matcher {

namespace {

// Components of a "/" path: "/" first when absolute, then the names without empty and "." pieces.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  if (!path.empty() && path.front() == '/') {
    out.emplace_back("/");
    pos = 1;
  }
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view piece = path.substr(pos, next - pos);
    if (!piece.empty() && piece != ".") out.push_back(piece);
    pos = next + 1;
  }
  return out;
}

// Joins components back into a path text; `ends`, when given, receives the text's length after each component.
std::string join(std::span<const std::string_view> parts, std::vector<std::size_t>* ends = nullptr) {
  std::string out;
  for (const std::string_view part : parts) {
    if (part == "/") {
      out = "/";
    } else {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    if (ends != nullptr) ends->push_back(out.size());
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A ".git" file is one line; anything longer is not one.
constexpr std::size_t kMaxGitFileBytes = 4096;

// The ".git" file of a folder a repository's author controls: opened without following a link (a FIFO cannot stall
// the open), read only when it is a regular file of at most a few KiB.
std::optional<std::string> read_git_file(const std::string& git_file) {
  const int fd = ::open(git_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxGitFileBytes)) {
    std::string bytes(kMaxGitFileBytes + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
      const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0 && filled <= kMaxGitFileBytes) content = bytes.substr(0, filled);
        break;
      }
      filled += static_cast<std::size_t>(n);
      if (filled == bytes.size()) break;  // grew past the cap while read
    }
  }
  ::close(fd);
  return content;
}

// The main folder a ".git" file of `folder` points to, when it is a linked worktree's.
std::optional<std::string> worktree_main_from_git_file(std::string_view folder, const std::string& content) {
  if (!simdjson::validate_utf8(content.data(), content.size())) return std::nullopt;
  std::string_view text = trim(content);
  constexpr std::string_view kPrefix = "gitdir:";
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string target(trim(text.substr(kPrefix.size())));
  if (target.empty() || target.front() != '/')
    target = std::string(folder) + (folder.ends_with('/') ? "" : "/") + target;
  const auto parts = components(target);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".git" && parts[i + 1] == "worktrees") {
      std::string main = join(std::span(parts).first(i));
      if (!main.empty()) return main;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool starts_with_components(const std::vector<std::string_view>& p, const std::vector<std::string_view>& b) {
  if (b.size() > p.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (p[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

bool path_starts_with(std::string_view path, std::string_view base) {
  return starts_with_components(components(path), components(base));
}

namespace {

// The folder and its ancestors are the prefixes of one joined text, each ending where a component ends: the walk
// cuts one buffer back to the next shorter prefix and appends "/.git", so it is linear in the path's length.
std::optional<std::string> worktree_main_root(std::string_view start) {
  const auto parts = components(start);
  std::vector<std::size_t> ends;  // ends[k]: the length of the folder made of the first k + 1 components
  ends.reserve(parts.size());
  std::string buffer = join(parts, &ends);
  for (std::size_t k = ends.size(); k-- > 0;) {
    const std::size_t length = ends[k];
    // The system opens no path this long (ENAMETOOLONG): such a folder holds no ".git" file that could be read.
    if (length + std::string_view("/.git").size() >= PATH_MAX) continue;
    buffer.resize(length);
    buffer += buffer.back() == '/' ? ".git" : "/.git";
    const auto content = read_git_file(buffer);
    if (!content) continue;
    if (auto main = worktree_main_from_git_file(std::string_view(buffer).substr(0, length), *content)) return main;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_worktree_main_root(const std::filesystem::path& start) {
  auto main = worktree_main_root(start.native());
  if (!main) return std::nullopt;
  return std::filesystem::path(std::move(*main));
}

std::optional<std::string_view> claude_project_folder(std::string_view source_path) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = source_path.find('/', pos);
    pieces.push_back(source_path.substr(pos, next == std::string_view::npos ? next : next - pos));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i] == ".claude" && pieces[i + 1] == "projects") {
      if (i + 2 >= pieces.size() || pieces[i + 2].empty()) return std::nullopt;
      return pieces[i + 2];
    }
  }
  return std::nullopt;
}

bool claude_folder_matches_root(std::string_view folder, std::string_view root_path) {
  std::string encoded(root_path);
  for (char& c : encoded) {
    if (c == '/') c = '-';
  }
  const std::string_view e = encoded;
  if (folder == e) return true;
  if (folder.size() > e.size() && folder.substr(0, e.size()) == e && folder[e.size()] == '-') return true;
  return e.size() > folder.size() && e.substr(0, folder.size()) == folder && e[folder.size()] == '-';
}

ProjectMatcher::ProjectMatcher(std::vector<ProjectRoot> roots) : roots_(std::move(roots)) {
  canonical_roots_.reserve(roots_.size());
  for (const auto& root : roots_) canonical_roots_.push_back(canonical(root.root_path));
  // The component lists view the texts above, which stay put from here on.
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    root_parts_.push_back(components(roots_[i].root_path));
    canonical_root_parts_.push_back(canonical_roots_[i] ? components(*canonical_roots_[i])
                                                        : std::vector<std::string_view>());
  }
}

// Canonical forms are looked up once per text: the sessions of a run share a few dozen working folders.
// Only absolute paths are resolved; a relative one would be resolved against this process's folder.
std::optional<std::string> ProjectMatcher::canonical(std::string_view path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string key(path);
  {
    std::lock_guard lock(cache_mutex_);
    if (auto it = canonical_cache_.find(key); it != canonical_cache_.end()) return it->second;
  }
  // The system's realpath walks the text once; the path type would first split it into one object per name.
  std::optional<std::string> resolved;
  if (const std::unique_ptr<char, decltype(&std::free)> c{::realpath(key.c_str(), nullptr), &std::free}) {
    resolved = std::string(c.get());
  }
  std::lock_guard lock(cache_mutex_);
  canonical_cache_.emplace(std::move(key), resolved);
  return resolved;
}

const ProjectRoot* ProjectMatcher::deepest_project_for_path(std::string_view path) const {
  const std::optional<std::string> canon = canonical(path);
  const auto parts = components(path);
  const auto canon_parts = canon ? components(*canon) : std::vector<std::string_view>();
  const ProjectRoot* best = nullptr;
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    const auto& root = roots_[i];
    const bool contains =
        starts_with_components(parts, root_parts_[i]) ||
        (canon && canonical_roots_[i] && starts_with_components(canon_parts, canonical_root_parts_[i]));
    if (contains && (best == nullptr || root.root_path.size() >= best->root_path.size())) best = &root;
  }
  return best;
}

void ProjectMatcher::match_session(SessionRecord& session) const {
  auto set = [&](const ProjectRoot& root, std::string_view method) {
    session.project_id = root.id;
    session.attribution_method = std::string(method);
  };
  if (session.cwd) {
    if (const ProjectRoot* root = deepest_project_for_path(*session.cwd)) return set(*root, "cwd");
    if (auto main = worktree_main_root(*session.cwd)) {
      if (const ProjectRoot* root = deepest_project_for_path(*main)) return set(*root, "worktree_cwd");
    }
  }
  if (session.source == store::SessionSource::Claude) {
    if (auto folder = claude_project_folder(session.source_path)) {
      const ProjectRoot* best = nullptr;
      for (const auto& root : roots_) {
        if (claude_folder_matches_root(*folder, root.root_path) &&
            (best == nullptr || root.root_path.size() >= best->root_path.size()))
          best = &root;
      }
      if (best != nullptr) return set(*best, "claude_path");
    }
  }
  session.project_id.reset();
  session.attribution_method = "unmatched";
}

void match_session(SessionRecord& session, const std::vector<ProjectRoot>& roots) {
  ProjectMatcher(roots).match_session(session);
}

}  // namespace vesk::sessions::matcher
