// Portfolio assembly: the project list split by the hidden ids, each visible project given its sparkline from
// the session counters, and the statistics and unmatched summary derived from the same figures.
#include "queries/portfolio.h"

#include <unordered_set>
#include <utility>

#include "settings/settings.h"

namespace vesk::queries::portfolio {

namespace {

// Clamps before the cast, because a plain cast would turn -1 into 18446744073709551615.
std::uint64_t non_negative(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

// The initializers are positional, so their order must follow the field order of ProjectSummary;
// two swapped text fields would still compile. The project is taken by value so that its strings
// can be moved out.
ProjectSummary project_summary_from_project(store::project_repo::StoredProject p) {
  return ProjectSummary{std::move(p.id),
                        std::move(p.name),
                        std::move(p.root_path),
                        std::move(p.planning_path),
                        std::move(p.current_milestone_name),
                        std::move(p.current_phase_number),
                        std::move(p.current_phase_name),
                        p.milestone_progress_pct,
                        std::move(p.next_command),
                        std::move(p.parse_error),
                        p.last_activity_at,
                        p.last_scanned_at};
}

PortfolioProject portfolio_project_from_project(store::project_repo::StoredProject project) {
  return PortfolioProject{project_summary_from_project(std::move(project)), {}, 0};
}

HiddenProject hidden_project_from_project(store::project_repo::StoredProject p) {
  return HiddenProject{std::move(p.id), std::move(p.name), std::move(p.root_path), std::move(p.next_command)};
}

UnmatchedSession unmatched_session_from_row(UnmatchedSessionRow row) {
  return UnmatchedSession{std::move(row.id), std::move(row.source), std::move(row.source_path), row.started_at};
}

std::string unmatched_label(std::uint64_t count) {
  if (count == 0) return "No unmatched sessions";
  return std::to_string(count) + " unmatched sessions";
}

// Integer division drops the part of the day already gone. With now_ms at 10.5 days, today starts
// at 10 * kDayMs and the window at 4 * kDayMs, so days 4 to 10 make seven with today as the last.
Window window_at(std::int64_t now_ms) {
  const std::int64_t today = (now_ms / kDayMs) * kDayMs;
  return {today, today - 6 * kDayMs};
}

namespace {

// The project list in list_projects' order, without the stored snapshots: the portfolio shows none of a
// snapshot's contents, and a real project's snapshot is tens of kilobytes of JSON read for nothing.
Result<std::vector<store::project_repo::StoredProject>> list_projects_without_snapshots(store::Connection& db) {
  // The empty text stands in the place of `parsed_blob` so that the row keeps the columns
  // map_project_row reads. Projects sort by last activity, or by last scan where there is none,
  // newest first; equal times fall back to the name without regard to ASCII case.
  auto stmt = VESK_TRY(
      db.prepare("SELECT id, name, root_path, planning_path, current_milestone_name, current_milestone_index, "
                 "current_phase_number, current_phase_name, milestone_progress_pct, next_command, '' AS parsed_blob, "
                 "parse_error, last_activity_at, last_scanned_at, created_at, updated_at FROM projects "
                 "ORDER BY COALESCE(last_activity_at, last_scanned_at) DESC, name COLLATE NOCASE ASC"));
  std::vector<store::project_repo::StoredProject> out;
  for (;;) {
    auto row = VESK_TRY(stmt.step());
    if (!row) return out;
    auto project = VESK_TRY(store::project_repo::map_project_row(stmt));
    out.push_back(std::move(project));
  }
}

}  // namespace

Result<Portfolio> read_portfolio(store::Connection& db, const std::vector<std::string>& hidden_project_ids,
                                 std::int64_t now_ms) {
  auto projects = VESK_TRY(list_projects_without_snapshots(db));

  // As a set, repeated ids collapse and each project costs one lookup; an id that matches no
  // project is never asked for.
  const std::unordered_set<std::string> hidden(hidden_project_ids.begin(), hidden_project_ids.end());
  Portfolio portfolio;
  std::vector<std::string> visible_ids;
  for (auto& project : projects) {
    if (hidden.contains(project.id)) {
      portfolio.hidden_projects.push_back(hidden_project_from_project(std::move(project)));
    } else {
      // The id is copied before the next line moves the project away. Both lists keep the order of
      // the query.
      visible_ids.push_back(project.id);
      portfolio.projects.push_back(portfolio_project_from_project(std::move(project)));
    }
  }

  const Window window = window_at(now_ms);
  auto summary =
      VESK_TRY(load_portfolio_session_summary(db, visible_ids, window.today_start_ms, window.window_start_ms));

  for (auto& project : portfolio.projects) {
    std::array<std::int64_t, 7> counters{};
    // A project without an entry keeps the zeroed array, so its sparkline still has seven points.
    if (auto it = summary.counters.find(project.summary.id); it != summary.counters.end()) counters = it->second;
    std::uint64_t last_7d = 0;
    for (std::size_t i = 0; i < counters.size(); ++i) {
      // Index 0 is the window's first day and index 6 is today. With the window at 4 * kDayMs, i =
      // 2 is labelled with 6 * kDayMs, written as decimal text.
      const std::int64_t day_start = window.window_start_ms + static_cast<std::int64_t>(i) * kDayMs;
      project.session_sparkline_7d.push_back({std::to_string(day_start), counters[i]});
      // Summed unsigned, because the counters may have wrapped and signed overflow would be
      // undefined.
      last_7d += static_cast<std::uint64_t>(counters[i]);
    }
    project.sessions_last_7d = static_cast<std::int64_t>(last_7d);
    // Counts the projects that have a current milestone name. Hidden projects are not in this
    // list, so they add nothing here or to projects_tracked.
    if (project.summary.current_milestone_name) ++portfolio.stats.active_milestones;
  }
  portfolio.stats.projects_tracked = portfolio.projects.size();
  // Unlike the two project figures, today's totals cover all sessions that count as today's,
  // including those of hidden projects and those without a project.
  portfolio.stats.sessions_today = non_negative(summary.sessions_today);
  portfolio.stats.tokens_today = non_negative(summary.tokens_today);

  auto& unmatched = portfolio.unmatched_sessions;
  unmatched.count = non_negative(summary.unmatched_count);
  unmatched.label = unmatched_label(unmatched.count);
  unmatched.claude_count = summary.claude_count;
  unmatched.codex_count = summary.codex_count;
  // Keeps the newest-first order of the summary; the row's cwd, model and index_error are not
  // passed on.
  for (auto& row : summary.recent) unmatched.recent.push_back(unmatched_session_from_row(std::move(row)));
  return portfolio;
}

// The settings must be loaded first because they supply the hidden ids. The closure owns those ids
// and its own copy of now_ms, so the work does not refer back to the settings object.
asio::awaitable<Result<Portfolio>> load_portfolio(store::Pool& pool, std::filesystem::path home, std::int64_t now_ms) {
  auto settings = co_await settings::load_settings(pool, std::move(home));
  if (!settings) co_return fail(settings.error());
  // A named closure: g++ 12 destroys a capturing lambda temporary inside a co_await expression twice.
  auto work = [hidden = std::move(settings->hidden_project_ids), now_ms](store::Connection& db) {
    return read_portfolio(db, hidden, now_ms);
  };
  co_return co_await pool.run(std::move(work));
}

}  // namespace vesk::queries::portfolio
