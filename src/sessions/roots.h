// Where the session logs are: the two agents' log roots under the home folder, and the walk that lists the
// `.jsonl` files below one root. Links are never followed (a link to a log tree would index it twice) and folders
// named "index" are not entered (Codex keeps its own index there, not sessions).
#pragma once

#include <filesystem>
#include <vector>

#include "core/app_error.h"
#include "store/session_source.h"

namespace vesk::sessions::indexer {

struct SessionLogRoot {
  std::filesystem::path path;
  store::SessionSource source = store::SessionSource::Claude;
  friend bool operator==(const SessionLogRoot&, const SessionLogRoot&) = default;
};

// `home`/.claude/projects (claude) then `home`/.codex/sessions (codex), each only when it is a directory
// (following links). Never fails.
std::vector<SessionLogRoot> existing_session_roots(const std::filesystem::path& home);

// Appends every `.jsonl` file below `folder`, depth first in listing order. Errors: Io with the system's text for
// the first folder that cannot be listed (the walk stops there).
Result<void> collect_session_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// The files below `root`, sorted component by component (so a/b.jsonl sorts before a-b/x.jsonl). Errors: the
// walk's; nothing partial is returned.
Result<std::vector<std::filesystem::path>> list_session_files(const std::filesystem::path& root);

}  // namespace vesk::sessions::indexer
