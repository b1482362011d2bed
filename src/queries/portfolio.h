// The portfolio view in one answer: visible projects with seven-day sparklines, the projects the settings hide,
// today's totals and the unmatched sessions. The current time is passed in (taken once by the command) so that
// "today" and the sparkline's window come from one reading of the clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "queries/portfolio_summary.h"
#include "queries/records.h"
#include "store/connection.h"
#include "store/pool.h"
#include "store/project_repo.h"

namespace vesk::queries::portfolio {

// The twelve summary fields, taken over unchanged.
ProjectSummary project_summary_from_project(store::project_repo::StoredProject project);
// The summary fields, an empty sparkline and sessionsLast7d 0.
PortfolioProject portfolio_project_from_project(store::project_repo::StoredProject project);
HiddenProject hidden_project_from_project(store::project_repo::StoredProject project);
UnmatchedSession unmatched_session_from_row(UnmatchedSessionRow row);

// "No unmatched sessions" for 0, else "<count> unmatched sessions" (no singular form).
std::string unmatched_label(std::uint64_t count);

// Start of the current UTC day, and of the day six days before it.
struct Window {
  std::int64_t today_start_ms = 0;
  std::int64_t window_start_ms = 0;
};
Window window_at(std::int64_t now_ms);

// Lists the projects and reads the session figures on one connection; `hidden_project_ids` from the settings
// (exact, case-sensitive ids; unknown ids and repeats change nothing).
Result<Portfolio> read_portfolio(store::Connection& db, const std::vector<std::string>& hidden_project_ids,
                                 std::int64_t now_ms);

// Loads the settings (their failure is the answer), then runs read_portfolio on one pooled connection.
asio::awaitable<Result<Portfolio>> load_portfolio(store::Pool& pool, std::filesystem::path home, std::int64_t now_ms);

}  // namespace vesk::queries::portfolio
