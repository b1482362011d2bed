// Discovery walk: yields candidate `.planning` folders under one scan root.
// Ignore files stack from the file-system root down (a deeper file beats a shallower one, `.ignore` beats the
// git sources), and hidden folders below the root are not entered: no project inside one can be a candidate,
// and `.git` object stores and `.venv` trees are most of a home folder. Only folders are ever matched against
// ignore rules, since a file can neither be a planning folder nor hold one. Below the root the tree is someone
// else's: its ignore files are read without following links (as git does), and the walk stops at a fixed depth.
// What the ignore files along one path hold is bounded (ignore::Budget): a file past it is not used, and every
// project found below it carries an issue naming the file, since its rules might have hidden the project. So is
// the work of matching folders against lines with wildcards: each folder walked adds a little to what may be
// spent, saved up to a limit, so a scan's matching costs at most a constant per folder whatever the lines say.
// Literal, extension, prefix and suffix lines are lookups (ignore.h) that take next to nothing of it, so heavy honest
// lists, in a repository and again in the global excludes file, stay far inside it.
#include "scan/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/utf8.h"
#include "scan/folder_reader.h"
#include "scan/git_excludes.h"
#include "scan/ignore.h"
#include "settings/input.h"

namespace vesk::scan {

namespace {

using scan::ignore::Match;
using scan::ignore::PatternList;

// Ignore files beyond this size are generated data, not rules; reading them would only cost memory.
constexpr std::size_t kMaxIgnoreFileBytes = 16u << 20;
// Deeper than this the walk stops holding one open descriptor per level and opens folders by path.
constexpr std::size_t kMaxHeldDescriptors = 128;
// Folders nested deeper than this below the root are not entered: the walk recurses once per level.
constexpr std::size_t kMaxWalkDepth = 256;

// Reads a regular file relative to `dir_fd` (or an absolute path with AT_FDCWD), links followed: the ignore files
// of the folders above the root and the global excludes file are the user's own. Anything else, a FIFO included
// (opening one would wait for a writer), reads as absent.
ReadFile read_regular_file_at(int dir_fd, const char* name, std::size_t max_bytes) {
  ReadFile out;
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  if (static_cast<std::size_t>(st.st_size) > max_bytes) {
    out.status = OpenStatus::TooLarge;
    return out;
  }
  out.bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < out.bytes.size()) {
    const ssize_t n = ::read(fd.get(), out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.bytes.resize(got);
  out.status = OpenStatus::Ok;
  return out;
}

// info/exclude of a ".git" folder inside the walked tree, each component opened without following links.
ReadFile read_own_exclude_at(int dir_fd) {
  OpenedFolder git = open_folder_at(dir_fd, ".git");
  if (git.status != OpenStatus::Ok) return {};
  OpenedFolder info = open_folder_at(git.fd.get(), "info");
  if (info.status != OpenStatus::Ok) return {};
  return read_file_at(info.fd.get(), "exclude", kMaxExcludeFileBytes);
}

// Why an ignore file was not used, as its parse issue says it.
std::string not_read_message(std::string_view reason) {
  return "ignore file not read: " + std::string(reason);
}

// Matching work: what each folder walked adds, and the most that can be saved up.
constexpr std::size_t kMatchWorkPerFolder = 8192;
constexpr std::size_t kMaxSavedMatchWork = std::size_t{1} << 26;

std::string cut_short_message() {
  return "ignore file not fully applied: matching its lines with wildcards against the folders of this scan took "
         "too long, and some folders were not matched against all of them";
}

std::string over_budget_reason() {
  const ignore::Budget budget;
  return "the ignore files on its path would hold more than " + std::to_string(budget.patterns) + " patterns or " +
         std::to_string(budget.bytes >> 20) + " MiB of pattern text";
}

// One folder whose ignore files (or ".git") matter for the folders below it.
struct Level {
  std::size_t base = 0;  // length of the folder's canonical path in Walker::full_
  PatternList ignore;
  PatternList gitignore;
  PatternList exclude;                                    // info/exclude, only for a repository's top folder
  std::string ignore_path, gitignore_path, exclude_path;  // the three files, as issues name them
  bool has_git = false;
  bool matters() const { return has_git || !ignore.empty() || !gitignore.empty(); }
};

// What the walk keeps of one folder listing: its sub-folders (and entries of unknown type) and the three
// names that change the rules.
struct Listing {
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    unsigned char type;
  };
  std::string names;
  std::vector<Entry> dirs;
  bool has_ignore = false;
  bool has_gitignore = false;
  bool has_dot_git = false;
  unsigned char dot_git_type = DT_UNKNOWN;

  void clear() {
    names.clear();
    dirs.clear();
    has_ignore = has_gitignore = has_dot_git = false;
    dot_git_type = DT_UNKNOWN;
  }
  std::string_view name(const Entry& e) const { return std::string_view(names).substr(e.offset, e.length); }
};

bool is_hidden_name(std::string_view name) {
  return !name.empty() && name.front() == '.' && utf8::is_valid(name);
}

// The hidden-folder rule for a path that does not lie below the scan root: every component is tested.
bool any_component_hidden(const std::filesystem::path& path) {
  for (const auto& part : path) {
    if (part.has_root_directory() && part == part.root_directory()) continue;
    if (is_hidden_name(part.native())) return true;
  }
  return false;
}

std::string without_trailing_slashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

class Walker {
 public:
  Walker(std::filesystem::path root, const WalkOptions& options) : root_(std::move(root)) {
    if (options.global_excludes) {
      global_path_ = settings::display_path(*options.global_excludes);
      global_ = compile(read_regular_file_at(AT_FDCWD, options.global_excludes->c_str(), kMaxIgnoreFileBytes),
                        kMaxIgnoreFileBytes, global_path_);
    }
  }

  std::vector<ProjectCandidate> run() {
    const std::string root_text = without_trailing_slashes(root_.native());
    char* canonical = ::realpath(root_text.c_str(), nullptr);
    if (canonical == nullptr) return {};
    full_ = canonical;
    std::free(canonical);
    if (full_ == "/") full_.clear();
    canonical_root_length_ = full_.size();

    Fd root_fd(::open(root_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_fd.get() < 0) return {};
    consider_root_itself(root_text);
    push_ancestor_levels();
    walk(root_fd.get(), 0);
    return std::move(found_);
  }

 private:
  // The walk produces the root as its first entry: a root that is itself a `.planning` folder is a candidate
  // whose project folder lies above the root.
  void consider_root_itself(const std::string& root_text) {
    const std::filesystem::path planning(root_text);
    if (planning.filename() != ".planning") return;
    const std::filesystem::path project = planning.parent_path();
    if (project.empty() || any_component_hidden(project)) return;
    struct stat st {};
    const std::string dot_git = (project / ".git").native();
    if (::stat(dot_git.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return;
    add_candidate(full_, project, planning);
  }

  // Ignore files of the folders above the root count too, matched with the root's canonical path.
  void push_ancestor_levels() {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < canonical_root_length_; ++i)
      if (full_[i] == '/') ends.push_back(i);  // "" (the file-system root), "/home", "/home/u", …
    for (std::size_t end : ends) {
      const std::string dir = end == 0 ? std::string("/") : full_.substr(0, end);
      Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (fd.get() < 0) continue;
      const std::string shown = full_.substr(0, end);  // "" for the file-system root, then "/name"
      Level level;
      level.base = end;
      level.ignore_path = shown + "/.ignore";
      level.ignore = compile(read_regular_file_at(fd.get(), ".ignore", kMaxIgnoreFileBytes), kMaxIgnoreFileBytes,
                             level.ignore_path);
      level.gitignore_path = shown + "/.gitignore";
      level.gitignore = compile(read_regular_file_at(fd.get(), ".gitignore", kMaxIgnoreFileBytes), kMaxIgnoreFileBytes,
                                level.gitignore_path);
      struct stat st {};
      if (::fstatat(fd.get(), ".git", &st, 0) == 0) {
        level.has_git = true;
        if (S_ISDIR(st.st_mode)) {
          level.exclude_path = shown + "/.git/info/exclude";
          level.exclude = compile(read_regular_file_at(fd.get(), ".git/info/exclude", kMaxExcludeFileBytes),
                                  kMaxExcludeFileBytes, level.exclude_path);
        } else {
          level.exclude = read_linked_exclude_at(fd.get(), dir, level.exclude_path);
        }
      }
      push_level(std::move(level));
    }
  }

  // A linked checkout's info/exclude (git_excludes.h), within what the path may still hold.
  PatternList read_linked_exclude_at(int fd, const std::filesystem::path& shown_dir, std::string& shown) {
    LinkedExclude exclude = read_linked_exclude(fd, shown_dir);
    shown = settings::display_path(exclude.path);
    return compile(std::move(exclude.read), kMaxExcludeFileBytes, shown);
  }

  // One ignore file's rules, within what the ignore files along the current path may still hold. A file too large
  // to read, past that budget, or met below one that was, is not used (the walk then finds what it would have
  // hidden) and is noted for the projects found below it. A refused file costs its read and at most the budget's
  // worth of parsing; none of its patterns is kept.
  PatternList compile(ReadFile read, std::size_t max_bytes, const std::string& shown) {
    if (read.status == OpenStatus::TooLarge) {
      note_unread(shown, open_status_text(read.status, 0, max_bytes));
      return {};
    }
    if (read.status != OpenStatus::Ok) return {};
    std::optional<PatternList> list;
    if (!budget_spent_) list = PatternList::parse(read.bytes, left_);
    if (!list) {
      budget_spent_ = true;
      note_unread(shown, over_budget_reason());
      return {};
    }
    left_.patterns -= list->size();
    left_.bytes -= list->text_bytes();
    return std::move(*list);
  }

  void note_unread(const std::string& path, std::string_view reason) {
    unread_.push_back(parser::ParseIssue{path, "io", not_read_message(reason)});
  }

  // Keeps a level whose files or ".git" matter; what its lists took of the budget comes back when it goes.
  bool push_level(Level level) {
    if (!level.matters()) {
      give_back(level);
      return false;
    }
    levels_.push_back(std::move(level));
    return true;
  }

  void pop_level() {
    give_back(levels_.back());
    levels_.pop_back();
  }

  void give_back(const Level& level) {
    for (const PatternList* list : {&level.ignore, &level.gitignore, &level.exclude}) {
      left_.patterns += list->size();
      left_.bytes += list->text_bytes();
    }
  }

  // The walked form of the folder at full_: the root as the caller gave it, then the names below it.
  std::filesystem::path shown_folder() const {
    std::filesystem::path path = root_;
    const std::string_view rel = std::string_view(full_).substr(canonical_root_length_);
    if (!rel.empty()) path /= std::filesystem::path(std::string(rel.substr(1)));
    return path;
  }

  std::string shown_in_folder(std::string_view name) const { return settings::display_path(shown_folder() / name); }

  Listing& listing_for(std::size_t depth) {
    while (listings_.size() <= depth) listings_.emplace_back();
    Listing& l = listings_[depth];
    l.clear();
    return l;
  }

  void read_listing(int fd, Listing& out) {
    while (true) {
      const ssize_t n = ::getdents64(fd, buffer_.get(), kBufferSize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // an error mid-listing keeps what was read
      for (ssize_t off = 0; off < n;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + off);
        off += d->d_reclen;
        const std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        const unsigned char type = d->d_type;
        if (name[0] == '.') {
          if (name == ".git") {
            out.has_dot_git = true;
            out.dot_git_type = type;
            continue;
          }
          if (type != DT_DIR) {
            if (name == ".ignore") out.has_ignore = true;
            if (name == ".gitignore") out.has_gitignore = true;
          }
        }
        if (type != DT_DIR && type != DT_UNKNOWN) continue;
        out.dirs.push_back(
            {static_cast<std::uint32_t>(out.names.size()), static_cast<std::uint32_t>(name.size()), type});
        out.names.append(name);
      }
    }
  }

  // The folder at full_ (open as `fd`, -1 when it must be reached by path) and everything below it.
  void walk(int fd, std::size_t depth) {
    if (depth >= kMaxWalkDepth) return;
    Listing& listing = listing_for(depth);
    read_listing(fd, listing);

    // What this folder adds to the current path is taken back when the walk leaves it.
    const std::size_t unread_before = unread_.size();
    const bool spent_before = budget_spent_;
    bool pushed = false;
    if (listing.has_ignore || listing.has_gitignore || listing.has_dot_git) {
      Level level;
      level.base = full_.size();
      if (listing.has_ignore) {
        level.ignore_path = shown_in_folder(".ignore");
        level.ignore =
            compile(read_file_at(fd, ".ignore", kMaxIgnoreFileBytes), kMaxIgnoreFileBytes, level.ignore_path);
      }
      if (listing.has_gitignore) {
        level.gitignore_path = shown_in_folder(".gitignore");
        level.gitignore =
            compile(read_file_at(fd, ".gitignore", kMaxIgnoreFileBytes), kMaxIgnoreFileBytes, level.gitignore_path);
      }
      if (listing.has_dot_git) {
        struct stat st {};
        const bool is_dir = listing.dot_git_type == DT_DIR;
        if (is_dir || listing.dot_git_type == DT_REG || ::fstatat(fd, ".git", &st, 0) == 0) {
          level.has_git = true;
          if (is_dir || S_ISDIR(st.st_mode)) {
            level.exclude_path = shown_in_folder(".git/info/exclude");
            level.exclude = compile(read_own_exclude_at(fd), kMaxExcludeFileBytes, level.exclude_path);
          } else {
            level.exclude = read_linked_exclude_at(fd, shown_folder(), level.exclude_path);
          }
        }
      }
      pushed = push_level(std::move(level));
    }

    // Past the descriptor budget, this folder's children are opened by path.
    if (depth >= kMaxHeldDescriptors) fd = -1;

    for (const auto& entry : listing.dirs) {
      const std::string_view name = listing.name(entry);
      const bool is_planning = name == ".planning";
      if (!is_planning && is_hidden_name(name)) continue;
      if (entry.type == DT_UNKNOWN && !is_directory_no_follow(fd, name)) continue;
      const std::size_t parent_length = full_.size();
      full_ += '/';
      full_ += name;
      if (match_folder() != Match::Ignore) {
        if (is_planning)
          consider_planning(fd, parent_length, listing.has_dot_git);
        else
          descend(fd, depth);
      }
      full_.resize(parent_length);
    }
    if (pushed) pop_level();
    unread_.resize(unread_before);
    budget_spent_ = spent_before;
  }

  bool is_directory_no_follow(int fd, std::string_view name) const {
    struct stat st {};
    const int rc = fd >= 0 ? ::fstatat(fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW)
                           : ::lstat((full_ + '/' + std::string(name)).c_str(), &st);
    return rc == 0 && S_ISDIR(st.st_mode);
  }

  void descend(int parent_fd, std::size_t depth) {
    const char* name = full_.c_str() + full_.rfind('/') + 1;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd child(parent_fd >= 0 ? ::openat(parent_fd, name, flags) : ::open(full_.c_str(), flags));
    if (child.get() < 0) return;  // unreadable, gone, or replaced by a link meanwhile: skipped
    walk(child.get(), depth + 1);
  }

  // A `.planning` folder met in the folder whose canonical path is full_[0, parent_length).
  void consider_planning(int parent_fd, std::size_t parent_length, bool parent_has_dot_git) {
    // A project whose ".git" is a file is a linked checkout of another project; it is not a project itself.
    if (parent_has_dot_git) {
      struct stat st {};
      const int rc = parent_fd >= 0 ? ::fstatat(parent_fd, ".git", &st, 0)
                                    : ::stat((full_.substr(0, parent_length) + "/.git").c_str(), &st);
      if (rc == 0 && S_ISREG(st.st_mode)) return;
    }
    // Paths as walked: the root as the caller gave it, then the names below it.
    std::filesystem::path planning = shown_folder();
    std::filesystem::path project = planning.parent_path();
    // No link is followed below the canonical root, so full_ is the canonical path already.
    add_candidate(full_, std::move(project), std::move(planning));
  }

  void add_candidate(const std::string& key, std::filesystem::path project, std::filesystem::path planning) {
    if (!seen_.insert(key).second) return;
    ProjectCandidate candidate{std::move(project), std::move(planning), unread_};
    if (cut_short_) candidate.discovery_issues.push_back(*cut_short_);
    found_.push_back(std::move(candidate));
  }

  // The verdict of the stacked ignore files for the folder at full_. Deepest level first; a `.ignore` match
  // anywhere beats the git sources; the git sources count only up to the nearest repository top and only
  // when there is one; the global excludes file comes last.
  Match match_folder() {
    match_work_.left = std::min(match_work_.left, kMaxSavedMatchWork - kMatchWorkPerFolder) + kMatchWorkPerFolder;
    const std::string_view path(full_);
    Match git = Match::None;
    Match exclude = Match::None;
    bool in_repository = false;
    std::size_t repository_base = 0;
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
      const std::string_view rel = path.substr(it->base + 1);
      if (!it->ignore.empty()) {
        const Match m = matched(it->ignore, it->ignore_path, rel);
        if (m != Match::None) return m;
      }
      if (in_repository) continue;
      if (git == Match::None && !it->gitignore.empty()) git = matched(it->gitignore, it->gitignore_path, rel);
      if (exclude == Match::None && !it->exclude.empty()) exclude = matched(it->exclude, it->exclude_path, rel);
      if (it->has_git) {
        in_repository = true;
        repository_base = it->base;
      }
    }
    if (!in_repository) return Match::None;
    if (git != Match::None) return git;
    if (exclude != Match::None) return exclude;
    if (global_.empty()) return Match::None;
    return matched(global_, global_path_, path.substr(repository_base + 1));
  }

  // One list's verdict within the matching work left. The first time work runs out, the file is noted: every
  // project found from then on carries the issue, since a line that went untried might have hidden it.
  Match matched(const PatternList& list, const std::string& shown, std::string_view rel) {
    const Match m = list.matched(rel, true, match_work_);
    if (match_work_.ran_out && !cut_short_) cut_short_ = parser::ParseIssue{shown, "io", cut_short_message()};
    return m;
  }

  static constexpr std::size_t kBufferSize = 64 * 1024;

  std::filesystem::path root_;
  PatternList global_;
  std::string global_path_;
  std::string full_;  // canonical path of the entry being looked at
  std::size_t canonical_root_length_ = 0;
  std::vector<Level> levels_;
  ignore::Budget left_;                     // what the ignore files along the current path may still hold
  bool budget_spent_ = false;               // a file on the current path went past it: none below is read
  std::vector<parser::ParseIssue> unread_;  // the ignore files on the current path that were not used
  ignore::MatchWork match_work_{kMaxSavedMatchWork, false};  // what matching may still spend (match_folder adds)
  std::optional<parser::ParseIssue> cut_short_;              // the file whose matching first ran out of work
  std::deque<Listing> listings_;  // one per depth, reused; a deque keeps outer listings in place
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::unordered_set<std::string> seen_;
  std::vector<ProjectCandidate> found_;
};

}  // namespace

std::vector<ProjectCandidate> walk_planning_folders(const std::filesystem::path& scan_root,
                                                    const WalkOptions& options) {
  return Walker(scan_root, options).run();
}

Result<std::vector<ProjectCandidate>> discover_projects(const std::filesystem::path& scan_root,
                                                        const std::filesystem::path& home) {
  VESK_TRY(settings::validate_scan_root_resolved(scan_root.native(), home));
  return walk_planning_folders(scan_root, WalkOptions{global_excludes_file(home)});
}

}  // namespace vesk::scan
