// The session figures of the portfolio: today's sessions and tokens, seven daily counters per visible project and
// the unmatched sessions. Days here are UTC days by integer arithmetic on milliseconds; no time zone is consulted,
// so the sparkline and "today" do not move when the machine's zone changes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "store/connection.h"

namespace vesk::queries::portfolio {

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kRecentUnmatchedLimit = 10;

// One session without a project, as the portfolio reads it. `source` is "claude" or "codex" (checked on read).
struct UnmatchedSessionRow {
  std::string id;
  std::string source;
  std::string source_path;
  std::optional<std::string> cwd;
  std::optional<std::int64_t> started_at;
  std::optional<std::string> model;
  std::optional<std::string> index_error;
  friend bool operator==(const UnmatchedSessionRow&, const UnmatchedSessionRow&) = default;
};

struct PortfolioSessionSummary {
  std::vector<UnmatchedSessionRow> recent;  // newest first, at most 10
  std::int64_t sessions_today = 0;
  std::int64_t tokens_today = 0;                                // tokens_in + tokens_out, wrapping
  std::map<std::string, std::array<std::int64_t, 7>> counters;  // one entry per visible project id
  std::int64_t unmatched_count = 0;
  std::int64_t claude_count = 0;
  std::int64_t codex_count = 0;
};

// Three statements outside any transaction. Every session from `today_start_ms` on counts for today (whatever
// project it has, or none); only the visible projects get day counters, day 0 starting at `window_start_ms`.
// Errors: Store (SQLite's message; "unknown session source: <text>" for a stored source that is neither).
Result<PortfolioSessionSummary> load_portfolio_session_summary(store::Connection& db,
                                                               const std::vector<std::string>& visible_project_ids,
                                                               std::int64_t today_start_ms,
                                                               std::int64_t window_start_ms);

}  // namespace vesk::queries::portfolio
