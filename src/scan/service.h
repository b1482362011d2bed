// The scanner's services: discovery (also used by the watcher's polling loop), identity and snapshot
// building, and the scan loop over roots and projects that the two scan commands share. The loop is strictly
// sequential (one root, then one project at a time) and sends one progress message per step.
#pragma once

#include <filesystem>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/channel.h"
#include "core/runtime.h"
#include "scan/candidate.h"
#include "scan/discovery.h"
#include "scan/events.h"
#include "scan/identity.h"
#include "scan/snapshot.h"
#include "store/pool.h"

namespace vesk::scan {

// The message every project with parse problems is reported with.
inline constexpr std::string_view kParseErrorMessage = "One or more planning files could not be parsed";
// A project that could not be stored is reported the same way, its message this prefix and the store's reason.
inline constexpr std::string_view kStoreErrorPrefix = "The project could not be stored: ";

// build_project_snapshot on a blocking task. Errors: Io with the task failure's text.
asio::awaitable<Result<BuiltSnapshot>> parse_project(Runtime& runtime, ProjectCandidate candidate);

// Sends `started`, then per root `rootStarted`, discovery, and per project `projectFound`, build, store and
// `projectParsed`/`projectParseError`, then `finished`. `roots` are expanded already. A project whose store fails
// is counted as an error and reported with `projectParseError` (kStoreErrorPrefix and the reason); the run goes on.
// Errors: the first other failure ends the run (InvalidScanRoot from discovery, Io from a blocking task or a
// message).
asio::awaitable<Result<ScanSummary>> scan_all_roots(std::vector<std::filesystem::path> roots,
                                                    std::filesystem::path home, store::Pool& pool,
                                                    ProgressSink on_event);

}  // namespace vesk::scan
