// JSON forms of the dashboard query records: keys in the page's order, absent optionals as null.
#include "queries/records.h"

#include <utility>

namespace vesk::queries {

namespace {

template <class T>
std::string write_one(const T& record) {
  json::Writer w;
  record.write(w);
  return std::move(w).take();
}

template <class T>
void write_list(json::Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) item.write(w);
  w.end_array();
}

}  // namespace

void ProjectSummary::write_fields(json::Writer& w) const {
  w.key("id").string(id);
  w.key("name").string(name);
  w.key("rootPath").string(root_path);
  w.key("planningPath").string(planning_path);
  w.key("currentMilestoneName").string_or_null(current_milestone_name);
  w.key("currentPhaseNumber").string_or_null(current_phase_number);
  w.key("currentPhaseName").string_or_null(current_phase_name);
  w.key("milestoneProgressPct").number(milestone_progress_pct);
  w.key("nextCommand").string(next_command);
  w.key("parseError").string_or_null(parse_error);
  w.key("lastActivityAt").integer_or_null(last_activity_at);
  w.key("lastScannedAt").integer(last_scanned_at);
}

void ProjectSummary::write(json::Writer& w) const {
  w.begin_object();
  write_fields(w);
  w.end_object();
}

std::string ProjectSummary::to_json() const {
  return write_one(*this);
}

void DayCount::write(json::Writer& w) const {
  w.begin_object().key("date").string(date).key("count").integer(count).end_object();
}

void PortfolioProject::write(json::Writer& w) const {
  w.begin_object();
  summary.write_fields(w);
  w.key("sessionSparkline7d");
  write_list(w, session_sparkline_7d);
  w.key("sessionsLast7d").integer(sessions_last_7d);
  w.end_object();
}

void PortfolioStats::write(json::Writer& w) const {
  w.begin_object();
  w.key("projectsTracked").unsigned_integer(projects_tracked);
  w.key("activeMilestones").unsigned_integer(active_milestones);
  w.key("sessionsToday").unsigned_integer(sessions_today);
  w.key("tokensToday").unsigned_integer(tokens_today);
  w.end_object();
}

void HiddenProject::write(json::Writer& w) const {
  w.begin_object();
  w.key("id").string(id);
  w.key("name").string(name);
  w.key("rootPath").string(root_path);
  w.key("nextCommand").string(next_command);
  w.end_object();
}

void UnmatchedSession::write(json::Writer& w) const {
  w.begin_object();
  w.key("id").string(id);
  w.key("source").string(source);
  w.key("sourcePath").string(source_path);
  w.key("startedAt").integer_or_null(started_at);
  w.end_object();
}

void UnmatchedSessionsSummary::write(json::Writer& w) const {
  w.begin_object();
  w.key("count").unsigned_integer(count);
  w.key("label").string(label);
  w.key("claudeCount").integer(claude_count);
  w.key("codexCount").integer(codex_count);
  w.key("recent");
  write_list(w, recent);
  w.end_object();
}

void Portfolio::write(json::Writer& w) const {
  w.begin_object();
  w.key("stats");
  stats.write(w);
  w.key("projects");
  write_list(w, projects);
  w.key("hiddenProjects");
  write_list(w, hidden_projects);
  w.key("unmatchedSessions");
  unmatched_sessions.write(w);
  w.end_object();
}

std::string Portfolio::to_json() const {
  return write_one(*this);
}

void MilestonePhase::write(json::Writer& w) const {
  w.begin_object();
  w.key("number").string(number);
  w.key("name").string_or_null(name);
  w.key("isCurrent").boolean(is_current);
  w.key("completedAt").integer_or_null(completed_at);
  w.key("completedPlanCount").integer(completed_plan_count);
  w.key("totalPlanCount").integer(total_plan_count);
  w.end_object();
}

void MilestoneSummary::write(json::Writer& w) const {
  w.begin_object();
  w.key("name").string_or_null(name);
  w.key("progressPct").number(progress_pct);
  w.key("phaseCount").integer(phase_count);
  w.key("completedPhaseCount").integer(completed_phase_count);
  w.key("phases");
  write_list(w, phases);
  w.end_object();
}

std::string to_json(const std::vector<MilestoneSummary>& milestones) {
  json::Writer w;
  write_list(w, milestones);
  return std::move(w).take();
}

void PhasePanelItem::write(json::Writer& w) const {
  w.begin_object();
  w.key("planPath").string(plan_path);
  w.key("ord").integer(ord);
  w.key("text").string(text);
  w.key("checked").boolean(checked);
  w.key("lineNo").integer(line_no);
  w.end_object();
}

void PhasePanel::write(json::Writer& w) const {
  w.begin_object();
  w.key("phaseNumber").string_or_null(phase_number);
  w.key("phaseName").string_or_null(phase_name);
  w.key("planPath").string_or_null(plan_path);
  w.key("statePath").string(state_path);
  w.key("stateExcerpt").string_or_null(state_excerpt);
  w.key("completedItemCount").integer(completed_item_count);
  w.key("totalItemCount").integer(total_item_count);
  w.key("items");
  write_list(w, items);
  w.end_object();
}

std::string PhasePanel::to_json() const {
  return write_one(*this);
}

void ProjectSessionRow::write(json::Writer& w) const {
  w.begin_object();
  w.key("id").string(id);
  w.key("source").string(source);
  w.key("sourcePath").string(source_path);
  w.key("startedAt").integer_or_null(started_at);
  w.key("endedAt").integer_or_null(ended_at);
  w.key("durationMs").integer_or_null(duration_ms);
  w.key("messageCount").integer(message_count);
  w.key("tokensIn").integer(tokens_in);
  w.key("tokensOut").integer(tokens_out);
  w.key("tokenTotal").integer(token_total);
  w.key("model").string_or_null(model);
  w.end_object();
}

void GlobalSessionRow::write(json::Writer& w) const {
  w.begin_object();
  w.key("id").string(id);
  w.key("source").string(source);
  w.key("projectId").string_or_null(project_id);
  w.key("projectName").string_or_null(project_name);
  w.key("sourcePath").string(source_path);
  w.key("startedAt").integer_or_null(started_at);
  w.key("endedAt").integer_or_null(ended_at);
  w.key("durationMs").integer_or_null(duration_ms);
  w.key("messageCount").integer(message_count);
  w.key("tokensIn").integer(tokens_in);
  w.key("tokensOut").integer(tokens_out);
  w.key("tokenTotal").integer(token_total);
  w.key("model").string_or_null(model);
  w.end_object();
}

void DayTokens::write(json::Writer& w) const {
  w.begin_object().key("date").string(date).key("tokens").integer(tokens).end_object();
}

void DayAverageDuration::write(json::Writer& w) const {
  w.begin_object().key("date").string(date).key("averageDurationMs").number(average_duration_ms).end_object();
}

void WeekCompletedPlans::write(json::Writer& w) const {
  w.begin_object().key("week").string(week).key("completedPlans").integer(completed_plans).end_object();
}

void ProjectChartData::write(json::Writer& w) const {
  w.begin_object();
  w.key("sessionsPerDay");
  write_list(w, sessions_per_day);
  w.key("tokensPerDay");
  write_list(w, tokens_per_day);
  w.key("averageDurationPerDay");
  write_list(w, average_duration_per_day);
  w.key("milestoneVelocity");
  write_list(w, milestone_velocity);
  w.end_object();
}

std::string ProjectChartData::to_json() const {
  return write_one(*this);
}

void SourceDayCount::write(json::Writer& w) const {
  w.begin_object().key("date").string(date).key("claude").integer(claude).key("codex").integer(codex).end_object();
}

void ProjectDayTokens::write(json::Writer& w) const {
  w.begin_object();
  w.key("date").string(date);
  w.key("projectId").string_or_null(project_id);
  w.key("projectName").string(project_name);
  w.key("tokens").integer(tokens);
  w.end_object();
}

void HourCount::write(json::Writer& w) const {
  w.begin_object().key("hour").integer(hour).key("count").integer(count).end_object();
}

void WeekdayCount::write(json::Writer& w) const {
  w.begin_object().key("day").integer(day).key("count").integer(count).end_object();
}

void GlobalChartData::write(json::Writer& w) const {
  w.begin_object();
  w.key("sessionsPerDayBySource");
  write_list(w, sessions_per_day_by_source);
  w.key("tokensPerDayByProject");
  write_list(w, tokens_per_day_by_project);
  w.key("timeOfDayHistogram");
  write_list(w, time_of_day_histogram);
  w.key("dayOfWeekDistribution");
  write_list(w, day_of_week_distribution);
  w.end_object();
}

std::string GlobalChartData::to_json() const {
  return write_one(*this);
}

}  // namespace vesk::queries
