// Discovery: the planning folders under one scan root, in the order a depth-first walk meets them.
// The walk honours `.ignore` files everywhere and the git exclude sources inside git repositories, follows
// no links, and drops every walker error: an unreadable corner of the tree only hides what is in it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_error.h"
#include "scan/candidate.h"

namespace vesk::scan {

struct WalkOptions {
  // The user's global git excludes file (applies inside git repositories only); none reads no such file.
  std::optional<std::filesystem::path> global_excludes;
};

// Checks the root with settings::validate_scan_root_resolved (its InvalidScanRoot is the only error: a root that
// leads out of the home folder through a link is refused like one written outside it), then walks it
// with the user's global git excludes file. Blocking: run it on a blocking worker.
Result<std::vector<ProjectCandidate>> discover_projects(const std::filesystem::path& scan_root,
                                                        const std::filesystem::path& home);

// The walk alone, without the root check. A root that is missing or unreadable gives an empty list.
std::vector<ProjectCandidate> walk_planning_folders(const std::filesystem::path& scan_root, const WalkOptions& options);

}  // namespace vesk::scan
