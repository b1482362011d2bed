// The records the dashboard's read commands answer with, each beside its field table (json_table), which is its
// JSON form: keys in the page's order, null for an absent optional value (the key is kept), unsigned members
// written as unsigned. A portfolio project continues its summary's object (the summary's fields flattened).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fields.h"

namespace vesk::queries {

// ---- Project summary and portfolio ------------------------------------------------------------------------

// The twelve stored facts of one project as the page receives them. Values pass unchanged from the row.
struct ProjectSummary {
  // Members start empty, zero or absent, so a default-built record can be serialised before it is
  // filled. Those defaults look like real values in the JSON: an id that was never set goes out as
  // "", not as null.
  std::string id{};
  std::string name{};
  std::string root_path{};
  std::string planning_path{};
  // Absent and empty are two answers for these three: std::nullopt is written as null, while an
  // empty string stays "". A loader has to keep an SQL NULL as nullopt, or the page can no longer
  // tell that there is no current milestone or phase.
  std::optional<std::string> current_milestone_name{};
  std::optional<std::string> current_phase_number{};
  std::optional<std::string> current_phase_name{};
  // Not optional, so a project without a current milestone still sends a number, and 0.0 alone
  // does not tell "no milestone" from "nothing done yet"; current_milestone_name does. A NaN here
  // would make the record unequal to its own copy.
  double milestone_progress_pct = 0.0;
  std::string next_command{};
  std::optional<std::string> parse_error{};
  // Absent when there is no activity to report, and 0 is not a substitute for that, since it would
  // be read as a real time. last_scanned_at has no such state and is written as a number in all
  // cases.
  std::optional<std::int64_t> last_activity_at{};
  std::int64_t last_scanned_at = 0;

  std::string to_json() const;
  // The defaulted comparison goes through all members, so a new member joins it without further
  // work. The JSON does not follow in the same way: a member left out of json_table counts for
  // equality but is missing from the output.
  friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};
// The parameter is an empty-handed tag that selects the overload by type. Because ProjectSummary
// is its template argument, argument-dependent lookup also searches this namespace, so the table
// must stay in the namespace of its record.
constexpr auto json_table(json::Of<ProjectSummary>) {
  // The order of the entries is the order of the keys, independent of the order of the members.
  // The key texts are the contract with the page: renaming root_path in C++ leaves "rootPath"
  // unchanged, while editing the text changes what the page receives.
  return json::record<ProjectSummary>(
      "ProjectSummary", json::field("id", &ProjectSummary::id), json::field("name", &ProjectSummary::name),
      json::field("rootPath", &ProjectSummary::root_path), json::field("planningPath", &ProjectSummary::planning_path),
      json::field("currentMilestoneName", &ProjectSummary::current_milestone_name),
      json::field("currentPhaseNumber", &ProjectSummary::current_phase_number),
      json::field("currentPhaseName", &ProjectSummary::current_phase_name),
      json::field("milestoneProgressPct", &ProjectSummary::milestone_progress_pct),
      json::field("nextCommand", &ProjectSummary::next_command),
      json::field("parseError", &ProjectSummary::parse_error),
      json::field("lastActivityAt", &ProjectSummary::last_activity_at),
      json::field("lastScannedAt", &ProjectSummary::last_scanned_at));
}

// One point of a day series. In the portfolio sparkline `date` is the decimal text of the UTC day's start in
// milliseconds; in the project charts it is a local calendar date.
struct DayCount {
  // Text in both uses, so the reader must know which series it holds before it parses: the
  // sparkline's day after the Unix epoch is "86400000", whereas a chart's day is a calendar date.
  std::string date{};
  std::int64_t count = 0;
  friend bool operator==(const DayCount&, const DayCount&) = default;
};
// Shared by the portfolio sparkline and the sessionsPerDay chart, so a changed key or an added
// field shows up in both answers.
constexpr auto json_table(json::Of<DayCount>) {
  return json::record<DayCount>("DayCount", json::field("date", &DayCount::date),
                                json::field("count", &DayCount::count));
}

// Nested in C++ but flat in JSON: code reads project.summary.id, while the page finds "id" beside
// "sessionsLast7d", with no "summary" object around it.
struct PortfolioProject {
  ProjectSummary summary{};
  // Nothing in the type fixes the number of points or ties their sum to sessions_last_7d. Whoever
  // fills the record sets both, and must keep them in step.
  std::vector<DayCount> session_sparkline_7d{};
  std::int64_t sessions_last_7d = 0;
  friend bool operator==(const PortfolioProject&, const PortfolioProject&) = default;
};
constexpr auto json_table(json::Of<PortfolioProject>) {
  // The summary's twelve keys come first and these two follow, fourteen in one object. A field
  // added to ProjectSummary therefore appears here as well, and its key must differ from the two
  // below or the object would hold the same key twice.
  return json::record<PortfolioProject>("PortfolioProject", json::flatten(&PortfolioProject::summary),
                                        json::field("sessionSparkline7d", &PortfolioProject::session_sparkline_7d),
                                        json::field("sessionsLast7d", &PortfolioProject::sessions_last_7d));
}

struct PortfolioStats {
  // These counts are unsigned, so a difference such as 3 - 5 wraps to a huge number instead of
  // going negative. Comparing them with the signed counts elsewhere in this header converts the
  // signed side, which turns -1 into the largest value.
  std::uint64_t projects_tracked = 0;
  std::uint64_t active_milestones = 0;
  std::uint64_t sessions_today = 0;
  std::uint64_t tokens_today = 0;
  friend bool operator==(const PortfolioStats&, const PortfolioStats&) = default;
};
constexpr auto json_table(json::Of<PortfolioStats>) {
  return json::record<PortfolioStats>("PortfolioStats",
                                      json::field("projectsTracked", &PortfolioStats::projects_tracked),
                                      json::field("activeMilestones", &PortfolioStats::active_milestones),
                                      json::field("sessionsToday", &PortfolioStats::sessions_today),
                                      json::field("tokensToday", &PortfolioStats::tokens_today));
}

// A reduced project entry. Its four keys are spelled as in ProjectSummary, so page code that reads
// id, name, rootPath or nextCommand works on either; a key renamed in one table should be renamed
// in the other.
struct HiddenProject {
  std::string id{};
  std::string name{};
  std::string root_path{};
  std::string next_command{};
  friend bool operator==(const HiddenProject&, const HiddenProject&) = default;
};
constexpr auto json_table(json::Of<HiddenProject>) {
  return json::record<HiddenProject>(
      "HiddenProject", json::field("id", &HiddenProject::id), json::field("name", &HiddenProject::name),
      json::field("rootPath", &HiddenProject::root_path), json::field("nextCommand", &HiddenProject::next_command));
}

struct UnmatchedSession {
  std::string id{};
  std::string source{};  // "claude" or "codex"
  std::string source_path{};
  // Absent for a session without a known start, so code that sorts or formats these entries has to
  // handle null.
  std::optional<std::int64_t> started_at{};
  friend bool operator==(const UnmatchedSession&, const UnmatchedSession&) = default;
};
constexpr auto json_table(json::Of<UnmatchedSession>) {
  return json::record<UnmatchedSession>("UnmatchedSession", json::field("id", &UnmatchedSession::id),
                                        json::field("source", &UnmatchedSession::source),
                                        json::field("sourcePath", &UnmatchedSession::source_path),
                                        json::field("startedAt", &UnmatchedSession::started_at));
}

struct UnmatchedSessionsSummary {
  // A field of its own, not recent.size(), so read the number of sessions from here and not from
  // the length of the list. It is unsigned while the two per-source counts are signed; a
  // comparison with their sum mixes signedness.
  std::uint64_t count = 0;
  std::string label{};
  std::int64_t claude_count = 0;
  std::int64_t codex_count = 0;
  std::vector<UnmatchedSession> recent{};
  friend bool operator==(const UnmatchedSessionsSummary&, const UnmatchedSessionsSummary&) = default;
};
constexpr auto json_table(json::Of<UnmatchedSessionsSummary>) {
  return json::record<UnmatchedSessionsSummary>("UnmatchedSessionsSummary",
                                                json::field("count", &UnmatchedSessionsSummary::count),
                                                json::field("label", &UnmatchedSessionsSummary::label),
                                                json::field("claudeCount", &UnmatchedSessionsSummary::claude_count),
                                                json::field("codexCount", &UnmatchedSessionsSummary::codex_count),
                                                json::field("recent", &UnmatchedSessionsSummary::recent));
}

// The root object of the portfolio answer. The tables return auto, so a table's body must be seen
// before code that calls it; for that reason the tables of the nested records stand above this
// one, and a new nested record belongs there too.
struct Portfolio {
  PortfolioStats stats{};
  std::vector<PortfolioProject> projects{};
  std::vector<HiddenProject> hidden_projects{};
  UnmatchedSessionsSummary unmatched_sessions{};
  std::string to_json() const;
  friend bool operator==(const Portfolio&, const Portfolio&) = default;
};
constexpr auto json_table(json::Of<Portfolio>) {
  return json::record<Portfolio>("Portfolio", json::field("stats", &Portfolio::stats),
                                 json::field("projects", &Portfolio::projects),
                                 json::field("hiddenProjects", &Portfolio::hidden_projects),
                                 json::field("unmatchedSessions", &Portfolio::unmatched_sessions));
}

// ---- Milestones and phase panel ---------------------------------------------------------------------------

struct MilestonePhase {
  // Text, so it compares and sorts as text: "10" comes before "2", and "2" is not equal to "02".
  // Code that needs numeric order has to parse it first.
  std::string number{};
  std::optional<std::string> name{};
  bool is_current = false;
  // Held apart from the plan counts below: this record does not derive completion from them, so a
  // phase with 3 of 3 plans done can still have null here. A reader should take the two as
  // separate facts.
  std::optional<std::int64_t> completed_at{};
  std::int64_t completed_plan_count = 0;
  // Zero is the default and a possible value, so a share computed as completed / total needs a
  // check for zero first.
  std::int64_t total_plan_count = 0;
  friend bool operator==(const MilestonePhase&, const MilestonePhase&) = default;
};
constexpr auto json_table(json::Of<MilestonePhase>) {
  return json::record<MilestonePhase>(
      "MilestonePhase", json::field("number", &MilestonePhase::number), json::field("name", &MilestonePhase::name),
      json::field("isCurrent", &MilestonePhase::is_current), json::field("completedAt", &MilestonePhase::completed_at),
      json::field("completedPlanCount", &MilestonePhase::completed_plan_count),
      json::field("totalPlanCount", &MilestonePhase::total_plan_count));
}

// Has no to_json member of its own: milestones are answered as a list, through the free to_json at
// the end of this header, and the elements of that list take their form from this table.
struct MilestoneSummary {
  std::optional<std::string> name{};
  double progress_pct = 0.0;
  // Stored beside the list and not computed from it. Code that adds or drops entries in phases
  // must also update phase_count and completed_phase_count, since both go to the page as they
  // stand.
  std::int64_t phase_count = 0;
  std::int64_t completed_phase_count = 0;
  std::vector<MilestonePhase> phases{};
  friend bool operator==(const MilestoneSummary&, const MilestoneSummary&) = default;
};
constexpr auto json_table(json::Of<MilestoneSummary>) {
  return json::record<MilestoneSummary>("MilestoneSummary", json::field("name", &MilestoneSummary::name),
                                        json::field("progressPct", &MilestoneSummary::progress_pct),
                                        json::field("phaseCount", &MilestoneSummary::phase_count),
                                        json::field("completedPhaseCount", &MilestoneSummary::completed_phase_count),
                                        json::field("phases", &MilestoneSummary::phases));
}

struct PhasePanelItem {
  // Each item names its own plan file, so items of several plans can share one list. Together with
  // line_no it says where the item stands; the panel's single, optional plan_path cannot do that
  // for a mixed list.
  std::string plan_path{};
  std::int64_t ord = 0;
  std::string text{};
  bool checked = false;
  std::int64_t line_no = 0;
  friend bool operator==(const PhasePanelItem&, const PhasePanelItem&) = default;
};
constexpr auto json_table(json::Of<PhasePanelItem>) {
  return json::record<PhasePanelItem>(
      "PhasePanelItem", json::field("planPath", &PhasePanelItem::plan_path), json::field("ord", &PhasePanelItem::ord),
      json::field("text", &PhasePanelItem::text), json::field("checked", &PhasePanelItem::checked),
      json::field("lineNo", &PhasePanelItem::line_no));
}

struct PhasePanel {
  std::optional<std::string> phase_number{};
  std::optional<std::string> phase_name{};
  std::optional<std::string> plan_path{};
  // The one path here that is not optional: it is written as a string even when state_excerpt is
  // null. A null excerpt and an empty one stay distinct in the JSON.
  std::string state_path{};
  std::optional<std::string> state_excerpt{};
  // The two counts travel separately from items, so a reader need not count checked entries, and
  // whoever builds the panel has to keep counts and list consistent. Both are 0 for a panel
  // without items.
  std::int64_t completed_item_count = 0;
  std::int64_t total_item_count = 0;
  std::vector<PhasePanelItem> items{};
  std::string to_json() const;
  friend bool operator==(const PhasePanel&, const PhasePanel&) = default;
};
constexpr auto json_table(json::Of<PhasePanel>) {
  return json::record<PhasePanel>(
      "PhasePanel", json::field("phaseNumber", &PhasePanel::phase_number),
      json::field("phaseName", &PhasePanel::phase_name), json::field("planPath", &PhasePanel::plan_path),
      json::field("statePath", &PhasePanel::state_path), json::field("stateExcerpt", &PhasePanel::state_excerpt),
      json::field("completedItemCount", &PhasePanel::completed_item_count),
      json::field("totalItemCount", &PhasePanel::total_item_count), json::field("items", &PhasePanel::items));
}

// ---- Session lists ----------------------------------------------------------------------------------------

struct ProjectSessionRow {
  std::string id{};
  std::string source{};
  std::string source_path{};
  // The three optionals are independent, and duration_ms is not computed from the other two here.
  // A duration of 0 is a measured value; null means that none is known.
  std::optional<std::int64_t> started_at{};
  std::optional<std::int64_t> ended_at{};
  std::optional<std::int64_t> duration_ms{};
  std::int64_t message_count = 0;
  std::int64_t tokens_in = 0;
  std::int64_t tokens_out = 0;
  // Carried as its own value. Nothing here makes it equal tokens_in + tokens_out, so show this
  // member instead of adding the two up again.
  std::int64_t token_total = 0;
  std::optional<std::string> model{};
  friend bool operator==(const ProjectSessionRow&, const ProjectSessionRow&) = default;
};
// Both session rows' keys; `extra` (the global row's project id and name) go after `source`.
template <class Row, std::size_t N, class... Extra>
constexpr auto session_row_table(const char (&name)[N], json::Field<Row, Extra>... extra) {
  // Row must have all eleven members under these names, or the instantiation fails to compile. The
  // pack expands in place: without extras the object has eleven keys, with the global row's two it
  // has thirteen. An extra taken from another record type does not match json::Field<Row, Extra>
  // and is rejected at compile time.
  return json::record<Row>(name, json::field("id", &Row::id), json::field("source", &Row::source), extra...,
                           json::field("sourcePath", &Row::source_path), json::field("startedAt", &Row::started_at),
                           json::field("endedAt", &Row::ended_at), json::field("durationMs", &Row::duration_ms),
                           json::field("messageCount", &Row::message_count), json::field("tokensIn", &Row::tokens_in),
                           json::field("tokensOut", &Row::tokens_out), json::field("tokenTotal", &Row::token_total),
                           json::field("model", &Row::model));
}
constexpr auto json_table(json::Of<ProjectSessionRow>) {
  // Row is spelled out because, without extra fields, no argument names it; the length N is still
  // deduced from the literal.
  return session_row_table<ProjectSessionRow>("ProjectSessionRow");
}

// A project session row with the project's id and name after `source` (both null for an unmatched session).
struct GlobalSessionRow {
  // The shared members are repeated instead of inherited. A new column common to both lists
  // therefore needs a member in ProjectSessionRow, one here, and a single entry in
  // session_row_table.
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
  friend bool operator==(const GlobalSessionRow&, const GlobalSessionRow&) = default;
};
constexpr auto json_table(json::Of<GlobalSessionRow>) {
  return session_row_table<GlobalSessionRow>("GlobalSessionRow",
                                             json::field("projectId", &GlobalSessionRow::project_id),
                                             json::field("projectName", &GlobalSessionRow::project_name));
}

// One page of either session list, with the page and page size actually used.
template <class Row>
struct SessionPage {
  std::vector<Row> rows{};
  // Separate from rows.size(): a page past the end has no rows, and this count still goes out with
  // it.
  std::int64_t total = 0;
  // Pages count from 1, the same value normalize_page gives for an absent or too small request. A
  // caller that asked for page 0 thus reads back 1 and can correct its controls.
  std::int64_t page = 1;
  // 0 only marks a page that was not filled in. A requested size that went through
  // normalize_page_size is 1..200, so a reader that divides by it should do so on a filled page.
  std::int64_t page_size = 0;
  std::string to_json() const;
  friend bool operator==(const SessionPage&, const SessionPage&) = default;
};
template <class Row>
constexpr auto json_table(json::Of<SessionPage<Row>>) {
  using P = SessionPage<Row>;
  // Both lists use the same name and the same four keys. They differ only in the objects inside
  // "rows", whose form comes from the table of Row.
  return json::record<P>("SessionPage", json::field("rows", &P::rows), json::field("total", &P::total),
                         json::field("page", &P::page), json::field("pageSize", &P::page_size));
}
// Defined in the header because a template's body must be visible where it is instantiated. One
// body then serves both page types.
template <class Row>
std::string SessionPage<Row>::to_json() const {
  return json::to_text(*this);
}

using ProjectSessionPage = SessionPage<ProjectSessionRow>;
using GlobalSessionPage = SessionPage<GlobalSessionRow>;

// ---- Project charts ---------------------------------------------------------------------------------------

struct DayTokens {
  std::string date{};
  // Signed 64-bit, like the token counts of the session rows, so sums of those need no conversion.
  std::int64_t tokens = 0;
  friend bool operator==(const DayTokens&, const DayTokens&) = default;
};
constexpr auto json_table(json::Of<DayTokens>) {
  return json::record<DayTokens>("DayTokens", json::field("date", &DayTokens::date),
                                 json::field("tokens", &DayTokens::tokens));
}

struct DayAverageDuration {
  std::string date{};
  // A double, so that a mean keeps its fraction: durations of 1 and 2 ms average to 1.5, which an
  // integer would cut to 1.
  double average_duration_ms = 0.0;
  friend bool operator==(const DayAverageDuration&, const DayAverageDuration&) = default;
};
constexpr auto json_table(json::Of<DayAverageDuration>) {
  return json::record<DayAverageDuration>("DayAverageDuration", json::field("date", &DayAverageDuration::date),
                                          json::field("averageDurationMs", &DayAverageDuration::average_duration_ms));
}

// `week` as SQLite's strftime writes "%Y-W%W".
struct WeekCompletedPlans {
  // With %W weeks begin on Monday, and the days before a year's first Monday are week 00. One
  // calendar week across New Year can thus be split between two labels, such as W52 of the old
  // year and W00 of the new one. The zero-padded number lets the labels sort in time order as
  // text.
  std::string week{};
  std::int64_t completed_plans = 0;
  friend bool operator==(const WeekCompletedPlans&, const WeekCompletedPlans&) = default;
};
constexpr auto json_table(json::Of<WeekCompletedPlans>) {
  return json::record<WeekCompletedPlans>("WeekCompletedPlans", json::field("week", &WeekCompletedPlans::week),
                                          json::field("completedPlans", &WeekCompletedPlans::completed_plans));
}

struct ProjectChartData {
  // The four series are independent vectors: entry i of one need not be the same day as entry i of
  // another. Match them by their date text; milestone_velocity is keyed by week and does not line
  // up with the daily ones at all.
  std::vector<DayCount> sessions_per_day{};
  std::vector<DayTokens> tokens_per_day{};
  std::vector<DayAverageDuration> average_duration_per_day{};
  std::vector<WeekCompletedPlans> milestone_velocity{};
  std::string to_json() const;
  friend bool operator==(const ProjectChartData&, const ProjectChartData&) = default;
};
constexpr auto json_table(json::Of<ProjectChartData>) {
  return json::record<ProjectChartData>(
      "ProjectChartData", json::field("sessionsPerDay", &ProjectChartData::sessions_per_day),
      json::field("tokensPerDay", &ProjectChartData::tokens_per_day),
      json::field("averageDurationPerDay", &ProjectChartData::average_duration_per_day),
      json::field("milestoneVelocity", &ProjectChartData::milestone_velocity));
}

// ---- Global charts ----------------------------------------------------------------------------------------

struct SourceDayCount {
  std::string date{};
  // One entry holds both sources of a day, with 0 for a source that had no sessions. A further
  // source would need a member here and a key in the table below.
  std::int64_t claude = 0;
  std::int64_t codex = 0;
  friend bool operator==(const SourceDayCount&, const SourceDayCount&) = default;
};
constexpr auto json_table(json::Of<SourceDayCount>) {
  return json::record<SourceDayCount>("SourceDayCount", json::field("date", &SourceDayCount::date),
                                      json::field("claude", &SourceDayCount::claude),
                                      json::field("codex", &SourceDayCount::codex));
}

// A top-five project's tokens of one day, or the remainder bucket (`project_id` none, `project_name` "Other").
struct ProjectDayTokens {
  std::string date{};
  // Recognise the remainder bucket by this null and not by the name, since a real project may be
  // called "Other" too.
  std::optional<std::string> project_id{};
  std::string project_name{};
  std::int64_t tokens = 0;
  friend bool operator==(const ProjectDayTokens&, const ProjectDayTokens&) = default;
};
constexpr auto json_table(json::Of<ProjectDayTokens>) {
  return json::record<ProjectDayTokens>("ProjectDayTokens", json::field("date", &ProjectDayTokens::date),
                                        json::field("projectId", &ProjectDayTokens::project_id),
                                        json::field("projectName", &ProjectDayTokens::project_name),
                                        json::field("tokens", &ProjectDayTokens::tokens));
}

struct HourCount {
  // The entry names its hour, so a reader can use this value instead of relying on its position in
  // the list.
  std::int64_t hour = 0;
  std::int64_t count = 0;
  friend bool operator==(const HourCount&, const HourCount&) = default;
};
constexpr auto json_table(json::Of<HourCount>) {
  return json::record<HourCount>("HourCount", json::field("hour", &HourCount::hour),
                                 json::field("count", &HourCount::count));
}

// `day` 0 is Sunday.
struct WeekdayCount {
  // Runs from 0 for Sunday to 6 for Saturday, unlike the Monday-based weeks of WeekCompletedPlans.
  // Code that combines the two has to shift the day first.
  std::int64_t day = 0;
  std::int64_t count = 0;
  friend bool operator==(const WeekdayCount&, const WeekdayCount&) = default;
};
constexpr auto json_table(json::Of<WeekdayCount>) {
  return json::record<WeekdayCount>("WeekdayCount", json::field("day", &WeekdayCount::day),
                                    json::field("count", &WeekdayCount::count));
}

struct GlobalChartData {
  std::vector<SourceDayCount> sessions_per_day_by_source{};
  std::vector<ProjectDayTokens> tokens_per_day_by_project{};
  // The fixed lengths are kept by whoever fills the record; the vectors themselves start empty.
  // Indexing entry 23 of a default-built record would be out of bounds.
  std::vector<HourCount> time_of_day_histogram{};        // always 24 entries
  std::vector<WeekdayCount> day_of_week_distribution{};  // always 7 entries
  std::string to_json() const;
  friend bool operator==(const GlobalChartData&, const GlobalChartData&) = default;
};
constexpr auto json_table(json::Of<GlobalChartData>) {
  return json::record<GlobalChartData>(
      "GlobalChartData", json::field("sessionsPerDayBySource", &GlobalChartData::sessions_per_day_by_source),
      json::field("tokensPerDayByProject", &GlobalChartData::tokens_per_day_by_project),
      json::field("timeOfDayHistogram", &GlobalChartData::time_of_day_histogram),
      json::field("dayOfWeekDistribution", &GlobalChartData::day_of_week_distribution));
}

// The answer of get_project_milestones: a JSON array of the summaries.
std::string to_json(const std::vector<MilestoneSummary>& milestones);

}  // namespace vesk::queries
