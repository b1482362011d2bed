// Project attribution: which stored project a session belongs to. Three tests in a fixed order: the session's
// working folder lies inside a project root ("cwd"); it lies inside a git linked worktree whose main repository
// lies inside a root ("worktree_cwd"); for Claude Code, the folder the agent stored the log in encodes a root
// ("claude_path"). Among containing roots the deepest (longest root text) wins, ties to the later in the list.
// A matcher is built once per run: the canonical forms of the roots, and of the working folders met, are
// computed once per run instead of once per session.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sessions/project_root.h"
#include "sessions/records.h"

namespace vesk::sessions::matcher {

// True when the components of `base` are a leading run of those of `path` ("/" separates; repeated separators
// and "." components are ignored; ".." is kept; exact, case-sensitive). No file-system access.
bool path_starts_with(std::string_view path, std::string_view base);

// The main repository folder of the linked worktree that holds `folder`: the first ".git" FILE met from `folder`
// upwards whose "gitdir:" points into "<main>/.git/worktrees/…". None when there is no such file.
std::optional<std::filesystem::path> find_worktree_main_root(const std::filesystem::path& folder);

// The folder right after ".claude/projects" in a "/"-separated log path (the first such pair only), or none.
std::optional<std::string_view> claude_project_folder(std::string_view source_path);

// The folder name equals the root with "/" turned into "-", or one is the other followed by "-…".
bool claude_folder_matches_root(std::string_view folder, std::string_view root_path);

class ProjectMatcher {
 public:
  explicit ProjectMatcher(std::vector<ProjectRoot> roots);
  ProjectMatcher(const ProjectMatcher&) = delete;
  ProjectMatcher& operator=(const ProjectMatcher&) = delete;

  const std::vector<ProjectRoot>& roots() const { return roots_; }

  // The deepest root that contains `path`, directly or through the canonical forms. Safe from several threads.
  const ProjectRoot* deepest_project_for_path(std::string_view path) const;

  // Sets project_id and attribution_method ("cwd", "worktree_cwd", "claude_path"; "unmatched" with no project).
  // Never fails: file-system errors count as no match.
  void match_session(SessionRecord& session) const;

 private:
  std::optional<std::string> canonical(std::string_view path) const;

  std::vector<ProjectRoot> roots_;
  std::vector<std::optional<std::string>> canonical_roots_;
  std::vector<std::vector<std::string_view>> root_parts_;            // components of each root text
  std::vector<std::vector<std::string_view>> canonical_root_parts_;  // and of its canonical form
  mutable std::mutex cache_mutex_;
  mutable std::unordered_map<std::string, std::optional<std::string>> canonical_cache_;
};

// One-off forms over a plain list (the matcher is built and dropped inside).
void match_session(SessionRecord& session, const std::vector<ProjectRoot>& roots);

}  // namespace vesk::sessions::matcher
