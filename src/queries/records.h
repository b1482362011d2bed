// The records the dashboard's read commands answer with, each beside its JSON form. Key order, null for an
// absent optional value (the key is kept) and integer widths are part of what the page relies on, so each
// record writes itself field by field rather than through any generic mapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_writer.h"

namespace vesk::queries {

// ---- Project summary and portfolio ------------------------------------------------------------------------

// The twelve stored facts of one project as the page receives them. Values pass unchanged from the row.
struct ProjectSummary {
  std::string id{};
  std::string name{};
  std::string root_path{};
  std::string planning_path{};
  std::optional<std::string> current_milestone_name{};
  std::optional<std::string> current_phase_number{};
  std::optional<std::string> current_phase_name{};
  double milestone_progress_pct = 0.0;
  std::string next_command{};
  std::optional<std::string> parse_error{};
  std::optional<std::int64_t> last_activity_at{};
  std::int64_t last_scanned_at = 0;

  // The twelve keys without the enclosing braces, so a portfolio project can continue the same object.
  void write_fields(json::Writer& w) const;
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

// One point of a day series. In the portfolio sparkline `date` is the decimal text of the UTC day's start in
// milliseconds; in the project charts it is a local calendar date.
struct DayCount {
  std::string date{};
  std::int64_t count = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const DayCount&, const DayCount&) = default;
};

struct PortfolioProject {
  ProjectSummary summary{};
  std::vector<DayCount> session_sparkline_7d{};
  std::int64_t sessions_last_7d = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const PortfolioProject&, const PortfolioProject&) = default;
};

struct PortfolioStats {
  std::uint64_t projects_tracked = 0;
  std::uint64_t active_milestones = 0;
  std::uint64_t sessions_today = 0;
  std::uint64_t tokens_today = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const PortfolioStats&, const PortfolioStats&) = default;
};

struct HiddenProject {
  std::string id{};
  std::string name{};
  std::string root_path{};
  std::string next_command{};
  void write(json::Writer& w) const;
  friend bool operator==(const HiddenProject&, const HiddenProject&) = default;
};

struct UnmatchedSession {
  std::string id{};
  std::string source{};  // "claude" or "codex"
  std::string source_path{};
  std::optional<std::int64_t> started_at{};
  void write(json::Writer& w) const;
  friend bool operator==(const UnmatchedSession&, const UnmatchedSession&) = default;
};

struct UnmatchedSessionsSummary {
  std::uint64_t count = 0;
  std::string label{};
  std::int64_t claude_count = 0;
  std::int64_t codex_count = 0;
  std::vector<UnmatchedSession> recent{};
  void write(json::Writer& w) const;
  friend bool operator==(const UnmatchedSessionsSummary&, const UnmatchedSessionsSummary&) = default;
};

struct Portfolio {
  PortfolioStats stats{};
  std::vector<PortfolioProject> projects{};
  std::vector<HiddenProject> hidden_projects{};
  UnmatchedSessionsSummary unmatched_sessions{};
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const Portfolio&, const Portfolio&) = default;
};

// ---- Milestones and phase panel ---------------------------------------------------------------------------

struct MilestonePhase {
  std::string number{};
  std::optional<std::string> name{};
  bool is_current = false;
  std::optional<std::int64_t> completed_at{};
  std::int64_t completed_plan_count = 0;
  std::int64_t total_plan_count = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const MilestonePhase&, const MilestonePhase&) = default;
};

struct MilestoneSummary {
  std::optional<std::string> name{};
  double progress_pct = 0.0;
  std::int64_t phase_count = 0;
  std::int64_t completed_phase_count = 0;
  std::vector<MilestonePhase> phases{};
  void write(json::Writer& w) const;
  friend bool operator==(const MilestoneSummary&, const MilestoneSummary&) = default;
};

std::string to_json(const std::vector<MilestoneSummary>& milestones);

struct PhasePanelItem {
  std::string plan_path{};
  std::int64_t ord = 0;
  std::string text{};
  bool checked = false;
  std::int64_t line_no = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const PhasePanelItem&, const PhasePanelItem&) = default;
};

struct PhasePanel {
  std::optional<std::string> phase_number{};
  std::optional<std::string> phase_name{};
  std::optional<std::string> plan_path{};
  std::string state_path{};
  std::optional<std::string> state_excerpt{};
  std::int64_t completed_item_count = 0;
  std::int64_t total_item_count = 0;
  std::vector<PhasePanelItem> items{};
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const PhasePanel&, const PhasePanel&) = default;
};

// ---- Session lists ----------------------------------------------------------------------------------------

struct ProjectSessionRow {
  std::string id{};
  std::string source{};
  std::string source_path{};
  std::optional<std::int64_t> started_at{};
  std::optional<std::int64_t> ended_at{};
  std::optional<std::int64_t> duration_ms{};
  std::int64_t message_count = 0;
  std::int64_t tokens_in = 0;
  std::int64_t tokens_out = 0;
  std::int64_t token_total = 0;
  std::optional<std::string> model{};
  void write(json::Writer& w) const;
  friend bool operator==(const ProjectSessionRow&, const ProjectSessionRow&) = default;
};

// A project session row with the project's id and name after `source` (both null for an unmatched session).
struct GlobalSessionRow {
  std::string id{};
  std::string source{};
  std::optional<std::string> project_id{};
  std::optional<std::string> project_name{};
  std::string source_path{};
  std::optional<std::int64_t> started_at{};
  std::optional<std::int64_t> ended_at{};
  std::optional<std::int64_t> duration_ms{};
  std::int64_t message_count = 0;
  std::int64_t tokens_in = 0;
  std::int64_t tokens_out = 0;
  std::int64_t token_total = 0;
  std::optional<std::string> model{};
  void write(json::Writer& w) const;
  friend bool operator==(const GlobalSessionRow&, const GlobalSessionRow&) = default;
};

// One page of either session list, with the page and page size actually used.
template <class Row>
struct SessionPage {
  std::vector<Row> rows{};
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t page_size = 0;

  void write(json::Writer& w) const {
    w.begin_object().key("rows").begin_array();
    for (const auto& row : rows) row.write(w);
    w.end_array();
    w.key("total").integer(total).key("page").integer(page).key("pageSize").integer(page_size).end_object();
  }
  std::string to_json() const {
    json::Writer w;
    write(w);
    return std::move(w).take();
  }
  friend bool operator==(const SessionPage&, const SessionPage&) = default;
};

using ProjectSessionPage = SessionPage<ProjectSessionRow>;
using GlobalSessionPage = SessionPage<GlobalSessionRow>;

// ---- Project charts ---------------------------------------------------------------------------------------

struct DayTokens {
  std::string date{};
  std::int64_t tokens = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const DayTokens&, const DayTokens&) = default;
};

struct DayAverageDuration {
  std::string date{};
  double average_duration_ms = 0.0;
  void write(json::Writer& w) const;
  friend bool operator==(const DayAverageDuration&, const DayAverageDuration&) = default;
};

// `week` as SQLite's strftime writes "%Y-W%W".
struct WeekCompletedPlans {
  std::string week{};
  std::int64_t completed_plans = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const WeekCompletedPlans&, const WeekCompletedPlans&) = default;
};

struct ProjectChartData {
  std::vector<DayCount> sessions_per_day{};
  std::vector<DayTokens> tokens_per_day{};
  std::vector<DayAverageDuration> average_duration_per_day{};
  std::vector<WeekCompletedPlans> milestone_velocity{};
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const ProjectChartData&, const ProjectChartData&) = default;
};

// ---- Global charts ----------------------------------------------------------------------------------------

struct SourceDayCount {
  std::string date{};
  std::int64_t claude = 0;
  std::int64_t codex = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const SourceDayCount&, const SourceDayCount&) = default;
};

// A top-five project's tokens of one day, or the remainder bucket (`project_id` none, `project_name` "Other").
struct ProjectDayTokens {
  std::string date{};
  std::optional<std::string> project_id{};
  std::string project_name{};
  std::int64_t tokens = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const ProjectDayTokens&, const ProjectDayTokens&) = default;
};

struct HourCount {
  std::int64_t hour = 0;
  std::int64_t count = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const HourCount&, const HourCount&) = default;
};

// `day` 0 is Sunday.
struct WeekdayCount {
  std::int64_t day = 0;
  std::int64_t count = 0;
  void write(json::Writer& w) const;
  friend bool operator==(const WeekdayCount&, const WeekdayCount&) = default;
};

struct GlobalChartData {
  std::vector<SourceDayCount> sessions_per_day_by_source{};
  std::vector<ProjectDayTokens> tokens_per_day_by_project{};
  std::vector<HourCount> time_of_day_histogram{};        // always 24 entries
  std::vector<WeekdayCount> day_of_week_distribution{};  // always 7 entries
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const GlobalChartData&, const GlobalChartData&) = default;
};

}  // namespace vesk::queries
