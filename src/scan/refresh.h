// Single-project refresh for the folder watcher: build and store one project outside any scan. No root check,
// no ignore or hidden-folder rule (the watcher names the folder), no progress messages, no tray request.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "scan/candidate.h"
#include "store/pool.h"

namespace vesk::scan::refresh {

struct RefreshOutcome {
  std::string project_id;
  std::string project_name;
  bool has_parse_issues = false;
  friend bool operator==(const RefreshOutcome&, const RefreshOutcome&) = default;
};

// Builds the snapshot on a blocking task and stores it as a scan step would.
// Errors: Io when the build task fails (nothing stored); Store from storing.
asio::awaitable<Result<RefreshOutcome>> refresh_project(scan::ProjectCandidate candidate, store::Pool& pool);

}  // namespace vesk::scan::refresh
