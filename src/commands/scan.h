// The two scan commands. scan_projects loads the settings, checks every root, and runs the scan loop;
// rebuild_cache empties the project tables first and re-attributes the sessions that lost their project last.
// Asking the tray to refresh after a successful run is the dispatcher's step, not these functions'.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/channel.h"
#include "scan/events.h"
#include "store/pool.h"

namespace vesk::commands::scan {

using ::vesk::scan::ScanSummary;

// The stored scan roots, each checked (InvalidScanRoot) and expanded. Errors: those of the settings load too.
asio::awaitable<Result<std::vector<std::filesystem::path>>> load_scan_roots(store::Pool& pool,
                                                                            const std::filesystem::path& home);

// Settings, root check (InvalidScanRoot before any message), expansion, then the scan loop.
asio::awaitable<Result<ScanSummary>> run_scan(store::Pool& pool, std::filesystem::path home, ProgressSink on_event);

// Errors: those of the settings load, InvalidScanRoot, Io from a task or a message (a project that cannot be
// stored is reported and counted, not an error of the run).
asio::awaitable<Result<ScanSummary>> scan_projects(store::Pool& pool, std::filesystem::path home,
                                                   ProgressSink on_event);

// Deletes every phase plan, scan-log row and project in one transaction. Errors: Store.
asio::awaitable<Result<void>> clear_project_tables(store::Pool& pool);

// Gives every session without a project the first stored project (list order) whose rules match it.
// Errors: Store.
asio::awaitable<Result<void>> reattribute_after_rebuild(store::Pool& pool, std::int64_t now_seconds);

// Root check, clear, scan, re-attribute. A bad stored root or a failed clear changes nothing and sends no message;
// a scan that fails after the clear still re-attributes the sessions before rejecting; a failed re-attribution
// rejects after `finished`.
asio::awaitable<Result<ScanSummary>> rebuild_cache(store::Pool& pool, std::filesystem::path home,
                                                   ProgressSink on_event);

}  // namespace vesk::commands::scan
