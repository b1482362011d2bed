// Project detail reads: milestone grouping, the phase panel and the project's session page. Plans, roadmap phases
// and the current phase meet under parser::roadmap::phase_match_key, in C++ after the rows are read: the plans of
// a phase are stored under the number their front matter or folder names ("08"), while the roadmap and STATE.md
// write "8", and caches written before plans were keyed this way still hold "08-keyboard-admin-bar".
#include "queries/project_detail.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "parser/normalize.h"
#include "parser/snapshot_json.h"
#include "queries/session_sort.h"
#include "store/project_repo.h"

namespace vesk::queries::project_detail {

namespace {

// A NULL counter counts as zero, because in SQL one NULL term would make the whole sum NULL. The
// page query puts this text in its SELECT list without an alias, so the sort expression
// token_total below names a column of sessions, not this sum.
constexpr std::string_view kProjectTokenTotal =
    "COALESCE(tokens_in, 0)\n+ COALESCE(tokens_out, 0)\n+ COALESCE(cache_read_tokens, 0)\n+ "
    "COALESCE(cache_creation_tokens, 0)";

// Pairs of the sort word a caller may send and the SQL expression it stands for. COALESCE files a
// missing value under 0, so a session without a start time comes last when newest is first. SQLite
// uses an expression index only if the query writes the same expression, so rewording an entry can
// cost the page query its index.
constexpr std::string_view kProjectSortTable[][2] = {
    {"startedAt", "COALESCE(started_at, 0)"},   {"source", "source"},
    {"tokensIn", "COALESCE(tokens_in, 0)"},     {"tokensOut", "COALESCE(tokens_out, 0)"},
    {"durationMs", "COALESCE(duration_ms, 0)"}, {"tokenTotal", "token_total"},
    {"messageCount", "message_count"},
};

// Reads eleven columns by position from 0, so this list and the SELECT in
// list_project_sessions_page must change together and in the same order.
Result<ProjectSessionRow> read_project_row(const store::Statement& stmt) {
  ProjectSessionRow row;
  VESK_TRY(stmt.read_columns(0, row.id, row.source, row.source_path, row.started_at, row.ended_at, row.duration_ms,
                             row.message_count, row.tokens_in, row.tokens_out, row.token_total, row.model));
  return row;
}

// A one-row query's row, or the error a missing row is.
Result<void> step_one_row(store::Statement& stmt) {
  auto row = VESK_TRY(stmt.step());
  // A bare aggregate such as COUNT(*) yields a row even over no data, so this fires for lookups by
  // id, for example when the project row is gone by the time its phase number is read.
  if (!row) return fail(AppError::store("Query returned no rows"));
  return {};
}

// Turns a missing project into a NotFound error. The milestone and panel reads call it first, so
// an unknown id fails there instead of looking like a project without plans.
Result<store::project_repo::StoredProject> require_project(store::Connection& db, std::string_view project_id) {
  auto project = VESK_TRY(store::project_repo::get_project(db, project_id));
  if (!project) return fail(AppError::store("project not found", AppError::Code::NotFound));
  return std::move(*project);
}

// The reader takes these five columns by position: number, name, completion time, completed plans,
// all plans. The time is set only when every distinct plan path is completed, and is then the
// latest one: 2 of 3 completed gives NULL, 2, 3. COUNT(DISTINCT) skips NULL, which is why the CASE
// turns open plans into NULL.
constexpr std::string_view kPhaseAggregateSql =
    "SELECT phase_plans.phase_number,\n"
    "MAX(phase_plans.phase_name),\n"
    "CASE\n"
    "WHEN COUNT(DISTINCT phase_plans.plan_path) > 0\n"
    "AND COUNT(DISTINCT phase_plans.plan_path) = COUNT(DISTINCT CASE\n"
    "WHEN phase_plans.completed_at IS NOT NULL THEN phase_plans.plan_path\n"
    "ELSE NULL\n"
    "END)\n"
    "THEN MAX(phase_plans.completed_at)\n"
    "ELSE NULL\n"
    "END,\n"
    "COUNT(DISTINCT CASE\n"
    "WHEN phase_plans.completed_at IS NOT NULL THEN phase_plans.plan_path\n"
    "ELSE NULL\n"
    "END),\n"
    "COUNT(DISTINCT phase_plans.plan_path)\n"
    "FROM phase_plans\n"
    "WHERE phase_plans.project_id = ?1\n"
    "GROUP BY phase_plans.phase_number\n"
    "ORDER BY phase_plans.phase_number";

// One phase row per distinct phase number of the project's plans, in byte order of the number, none current.
Result<std::vector<MilestonePhase>> load_plan_phase_rows(store::Connection& db, std::string_view project_id) {
  auto stmt = VESK_TRY(db.prepare(kPhaseAggregateSql));
  stmt.bind(1, project_id);
  std::vector<MilestonePhase> rows;
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) break;
    MilestonePhase phase;
    phase.number = VESK_TRY(stmt.checked_text(0));
    phase.name = VESK_TRY(stmt.checked_optional_text(1));
    phase.completed_at = VESK_TRY(stmt.checked_optional_int64(2));
    phase.completed_plan_count = VESK_TRY(stmt.checked_int64(3));
    phase.total_plan_count = VESK_TRY(stmt.checked_int64(4));
    rows.push_back(std::move(phase));
  }
  return rows;
}

// A project without a current phase gives an empty optional, which later makes is_current false
// for every row; a missing project row is an error.
Result<std::optional<std::string>> load_current_phase_number(store::Connection& db, std::string_view project_id) {
  auto stmt = VESK_TRY(db.prepare("SELECT current_phase_number FROM projects WHERE id = ?1"));
  stmt.bind(1, project_id);
  VESK_TRY(step_one_row(stmt));
  return stmt.checked_optional_text(0);
}

// A plain cast would turn a count above the signed maximum negative and upset the comparisons and
// fractions built on it.
std::int64_t saturating_i64(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

// A roadmap phase that no plan row matched: its counts from the roadmap, one plan assumed when it gives none.
MilestonePhase phase_from_roadmap(const parser::RoadmapPhase& phase) {
  MilestonePhase row;
  row.number = phase.number;
  row.name = phase.name;
  // A stated total of 0 is treated like an absent one, so the row's total is at least 1 and can be
  // divided by.
  const std::int64_t total =
      phase.total_plan_count && *phase.total_plan_count > 0 ? saturating_i64(*phase.total_plan_count) : 1;
  // Without a completed count the roadmap's own completed flag stands in: a finished phase with no
  // counts becomes 1 of 1, an open one 0 of 1.
  const std::int64_t completed =
      phase.completed_plan_count ? saturating_i64(*phase.completed_plan_count) : (phase.completed ? 1 : 0);
  row.total_plan_count = total;
  // Keeps completed within the total, so a roadmap that says 5 of 3 gives 3 of 3. The completion
  // time stays unset; summarize_milestone_group judges such a row by its counts.
  row.completed_plan_count = std::min(completed, total);
  return row;
}

// Expects current_key to be a match key already and converts only the row's number. Passing a raw
// "08" as current_key could miss its own phase.
bool is_current(const std::string& number, const std::optional<std::string>& current_key) {
  return current_key && *current_key == parser::roadmap::phase_match_key(number);
}

// Folds rows of the aggregate whose numbers are one phase ("08" and "8") into the first of them: counts add up
// (a plan path belongs to one row only), the phase is finished when every part is, the greatest name wins.
void fold_into(MilestonePhase& into, MilestonePhase&& row) {
  into.completed_plan_count += row.completed_plan_count;
  into.total_plan_count += row.total_plan_count;
  // One unfinished part clears the time: "08" with 2 of 2 done at 500 and "8" with 0 of 1 fold
  // into 2 of 3 with no time. Two finished parts keep the later time.
  into.completed_at = into.completed_at && row.completed_at
                          ? std::optional<std::int64_t>(std::max(*into.completed_at, *row.completed_at))
                          : std::nullopt;
  // Continues the MAX(phase_name) of the SQL across its groups; a row without a name leaves the
  // existing one in place.
  if (row.name && (!into.name || *row.name > *into.name)) into.name = std::move(row.name);
}

// The plan rows in SQL order with one row per phase key, and the index of each key's row.
struct PlanPhases {
  std::vector<MilestonePhase> rows;
  // Holds positions in rows, not pointers, so it survives the vector growing. Erasing or
  // reordering rows would make it point at the wrong phase.
  std::map<std::string, std::size_t> index;
};

// The first row of a key keeps its place and its stored number. Rows "08", "10", "8" become two:
// "08" at index 0 with the counts of "8" added, and "10" at index 1.
PlanPhases merge_plan_phases(std::vector<MilestonePhase> rows) {
  PlanPhases merged;
  for (auto& row : rows) {
    std::string key = parser::roadmap::phase_match_key(row.number);
    if (auto it = merged.index.find(key); it != merged.index.end()) {
      fold_into(merged.rows[it->second], std::move(row));
      continue;
    }
    // The size is taken before the push, so it is the index the row is about to get; swapping
    // these two lines would shift each entry by one.
    merged.index.emplace(std::move(key), merged.rows.size());
    merged.rows.push_back(std::move(row));
  }
  return merged;
}

// The stored phase numbers of the project's plans that name `phase`, as a JSON array for json_each(?2); none
// without a phase, so the filter below matches no row.
Result<std::optional<std::string>> stored_numbers_of_phase(store::Connection& db, std::string_view project_id,
                                                           const std::optional<std::string>& phase) {
  if (!phase) return std::optional<std::string>();
  auto stmt = VESK_TRY(db.prepare("SELECT DISTINCT phase_number FROM phase_plans WHERE project_id = ?1"));
  stmt.bind(1, project_id);
  // The comparison runs in C++ because the key function is not available to SQL. The array then
  // carries the numbers exactly as stored, so the filter can compare them as plain text.
  const std::string key = parser::roadmap::phase_match_key(*phase);
  nlohmann::json numbers = nlohmann::json::array();
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) break;
    auto number = VESK_TRY(stmt.checked_text(0));
    if (parser::roadmap::phase_match_key(number) == key) numbers.push_back(std::move(number));
  }
  // With its default handler dump throws on text that is not valid UTF-8; replace writes a
  // substitution character instead, so no exception leaves this Result-based code.
  return std::optional<std::string>(numbers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Passing the numbers as one JSON array lets a list of any length fit a single parameter. A
// statement using this text must bind ?2, and NULL there matches nothing. The item query in
// load_phase_panel spells out the same condition with a table prefix, so change both together.
constexpr std::string_view kPhaseFilter = "AND (?2 IS NOT NULL AND phase_number IN (SELECT value FROM json_each(?2)))";

Result<std::optional<std::string>> first_plan_path_of_numbers(store::Connection& db, std::string_view project_id,
                                                              const std::optional<std::string>& numbers) {
  std::string sql = "SELECT plan_path\nFROM phase_plans\nWHERE project_id = ?1\n";
  // The path breaks ties between plans with the same number, so the choice does not depend on the
  // order rows are scanned.
  sql.append(kPhaseFilter).append("\nORDER BY plan_number, plan_path\nLIMIT 1");
  auto stmt = VESK_TRY(db.prepare(sql));
  stmt.bind(1, project_id).bind(2, numbers);
  auto row = VESK_TRY(stmt.step());
  if (!row) return std::optional<std::string>();
  auto path = VESK_TRY(stmt.checked_text(0));
  return std::optional<std::string>(std::move(path));
}

}  // namespace

// The search covers all groups, not just the last, so a milestone that reappears joins its earlier
// group: phases of A, B, A give A with two phases and B with one. Groups stay in order of first
// appearance.
void push_into_milestone_group(std::vector<MilestoneGroup>& groups, const std::optional<std::string>& name,
                               MilestonePhase phase) {
  for (auto& group : groups) {
    const bool same = name ? group.name && parser::text_eq_normalized(*group.name, *name) : !group.name;
    if (same) {
      group.phases.push_back(std::move(phase));
      return;
    }
  }
  groups.push_back({name, {std::move(phase)}});
}

// For example, four phases with two complete and a current one at 1 of 2 plans give (2 + 0.5) / 4,
// or 62.5 percent, while completed_phase_count stays 2.
MilestoneSummary summarize_milestone_group(MilestoneGroup group) {
  MilestoneSummary summary;
  summary.name = std::move(group.name);
  summary.phase_count = static_cast<std::int64_t>(group.phases.size());
  double current_fraction = 0.0;
  bool seen_current = false;
  for (const auto& phase : group.phases) {
    // The count test is what completes rows built from the roadmap, which carry no time. Requiring
    // a total above 0 keeps a phase without plans from passing as 0 of 0.
    const bool complete = phase.completed_at.has_value() ||
                          (phase.total_plan_count > 0 && phase.completed_plan_count >= phase.total_plan_count);
    // The current phase is left out because its fraction is added below; counting it here too
    // would give a finished current phase a weight of two.
    if (complete && !phase.is_current) ++summary.completed_phase_count;
    if (phase.is_current && !seen_current) {
      seen_current = true;
      // The zero check avoids 0.0 / 0.0, whose NaN would spread into the percentage.
      current_fraction = phase.total_plan_count == 0 ? 0.0
                                                     : static_cast<double>(phase.completed_plan_count) /
                                                           static_cast<double>(phase.total_plan_count);
    }
  }
  if (summary.phase_count > 0) {
    const double ratio = (static_cast<double>(summary.completed_phase_count) + current_fraction) /
                         static_cast<double>(summary.phase_count);
    summary.progress_pct = 100.0 * std::min(1.0, std::max(0.0, ratio));
  }
  // Moved last, since the loop and the count above still read the group's phases.
  summary.phases = std::move(group.phases);
  return summary;
}

Result<std::vector<MilestoneSummary>> load_project_milestones(store::Connection& db, std::string_view project_id) {
  auto project = VESK_TRY(require_project(db, project_id));
  auto plan_rows = VESK_TRY(load_plan_phase_rows(db, project_id));
  auto current = VESK_TRY(load_current_phase_number(db, project_id));
  const std::optional<std::string> current_key =
      current ? std::optional<std::string>(parser::roadmap::phase_match_key(*current)) : std::nullopt;
  PlanPhases plans = merge_plan_phases(std::move(plan_rows));
  // Needed for plan rows that are grouped without a roadmap match; matched rows are marked again
  // under the roadmap's number.
  for (auto& row : plans.rows) row.is_current = is_current(row.number, current_key);
  auto snapshot = VESK_TRY(parser::deserialize_snapshot(project.parsed_blob));

  const std::optional<std::string>& current_milestone = project.current_milestone_name;
  std::vector<MilestoneGroup> groups;
  // With no roadmap the plans are the only source of phases, and all of them form one group under
  // the project's current milestone, named or not.
  if (snapshot.roadmap_phases.empty()) {
    if (!plans.rows.empty()) groups.push_back({current_milestone, std::move(plans.rows)});
  } else {
    // Each plan row is moved out at most once. If two roadmap phases share a key, the first takes
    // the plans' counts and the second falls back to the roadmap's own, instead of reading a
    // moved-from row.
    std::vector<bool> taken(plans.rows.size(), false);
    for (const auto& roadmap_phase : snapshot.roadmap_phases) {
      const std::optional<std::string>& milestone =
          roadmap_phase.milestone_name ? roadmap_phase.milestone_name : current_milestone;
      MilestonePhase row;
      auto it = plans.index.find(parser::roadmap::phase_match_key(roadmap_phase.number));
      if (it != plans.index.end() && !taken[it->second]) {
        // The plans' counts under the roadmap's own number and name.
        taken[it->second] = true;
        row = std::move(plans.rows[it->second]);
        row.number = roadmap_phase.number;
        row.name = roadmap_phase.name;
      } else {
        row = phase_from_roadmap(roadmap_phase);
      }
      row.is_current = is_current(row.number, current_key);
      push_into_milestone_group(groups, milestone, std::move(row));
    }
    // Plans the roadmap does not mention still show up, after the roadmap's phases and under the
    // current milestone.
    for (std::size_t i = 0; i < plans.rows.size(); ++i)
      if (!taken[i]) push_into_milestone_group(groups, current_milestone, std::move(plans.rows[i]));
  }

  std::vector<MilestoneSummary> summaries;
  summaries.reserve(groups.size());
  for (auto& group : groups)
    if (!group.phases.empty()) summaries.push_back(summarize_milestone_group(std::move(group)));
  return summaries;
}

Result<std::optional<std::string>> first_plan_path_of_phase(store::Connection& db, std::string_view project_id,
                                                            const std::optional<std::string>& phase_number) {
  auto numbers = VESK_TRY(stored_numbers_of_phase(db, project_id, phase_number));
  return first_plan_path_of_numbers(db, project_id, numbers);
}

// Gathers the checklist items of all plans in the current phase. With at least one item the counts
// are items; with none they are plans, so the two count fields change their unit with the data.
Result<PhasePanel> load_phase_panel(store::Connection& db, std::string_view project_id) {
  auto project = VESK_TRY(require_project(db, project_id));
  // Despite its name this is the JSON array of stored phase numbers, or none when the project has
  // no current phase; both queries below bind it as ?2.
  auto phase = VESK_TRY(stored_numbers_of_phase(db, project_id, project.current_phase_number));

  PhasePanel panel;
  auto items = VESK_TRY(db.prepare(
      "SELECT plan_items.plan_path,\nplan_items.ord,\nplan_items.text,\nplan_items.checked,\nplan_items.line_no\n"
      "FROM plan_items\n"
      "JOIN phase_plans\nON phase_plans.project_id = plan_items.project_id\n"
      "AND phase_plans.plan_path = plan_items.plan_path\n"
      "WHERE plan_items.project_id = ?1\n"
      "AND (?2 IS NOT NULL AND phase_plans.phase_number IN (SELECT value FROM json_each(?2)))\n"
      "ORDER BY phase_plans.plan_number, plan_items.ord"));
  items.bind(1, project_id).bind(2, phase);
  for (;;) {
    auto more = VESK_TRY(items.step());
    if (!more) break;
    PhasePanelItem item;
    item.plan_path = VESK_TRY(items.checked_text(0));
    item.ord = VESK_TRY(items.checked_int64(1));
    item.text = VESK_TRY(items.checked_text(2));
    auto checked = VESK_TRY(items.checked_int64(3));
    item.checked = checked != 0;
    item.line_no = VESK_TRY(items.checked_int64(4));
    panel.items.push_back(std::move(item));
  }

  if (!panel.items.empty()) {
    panel.completed_item_count =
        std::count_if(panel.items.begin(), panel.items.end(), [](const PhasePanelItem& i) { return i.checked; });
    panel.total_item_count = static_cast<std::int64_t>(panel.items.size());
    // The items are sorted by plan number, so this is the first plan that has items; an earlier
    // plan without any is passed over.
    panel.plan_path = panel.items.front().plan_path;
  } else {
    // SUM over no rows is NULL, which the integer read is not meant to get; COALESCE makes a phase
    // without plans 0 of 0.
    std::string sql =
        "SELECT COALESCE(SUM(CASE WHEN completed_at IS NOT NULL THEN 1 ELSE 0 END), 0),\nCOUNT(*)\n"
        "FROM phase_plans\nWHERE project_id = ?1\n";
    sql.append(kPhaseFilter);
    auto counts = VESK_TRY(db.prepare(sql));
    counts.bind(1, project_id).bind(2, phase);
    VESK_TRY(step_one_row(counts));
    auto completed = VESK_TRY(counts.checked_int64(0));
    auto total = VESK_TRY(counts.checked_int64(1));
    panel.completed_item_count = completed;
    panel.total_item_count = total;
    panel.plan_path = VESK_TRY(first_plan_path_of_numbers(db, project_id, phase));
  }

  auto snapshot = VESK_TRY(parser::deserialize_snapshot(project.parsed_blob));
  panel.state_excerpt = std::move(snapshot.state_excerpt);
  panel.state_path = project.planning_path + "/STATE.md";
  panel.phase_number = project.current_phase_number;
  panel.phase_name = project.current_phase_name;
  return panel;
}

Result<ProjectSessionPage> list_project_sessions_page(store::Connection& db, std::string_view project_id,
                                                      const std::optional<std::string>& sort,
                                                      const std::optional<std::string>& direction,
                                                      std::optional<std::int64_t> page,
                                                      std::optional<std::int64_t> page_size) {
  // The sort word is looked up before any SQL runs, and an unknown one ends the call, so the
  // caller's text is not itself pasted into the statement.
  auto sort_expr = lookup_sort(kProjectSortTable, sort.value_or("startedAt"));
  if (!sort_expr) return fail(AppError::store("invalid session sort", AppError::Code::InvalidArgument));
  auto dir = VESK_TRY(resolve_sort_direction(direction));

  ProjectSessionPage result;
  result.page_size = normalize_page_size(page_size, 50);
  result.page = normalize_page(page);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  // Counts the whole project regardless of the page, so a page past the end has no rows but still
  // reports the real total.
  auto count = VESK_TRY(db.prepare("SELECT COUNT(*) FROM sessions WHERE project_id = ?1"));
  count.bind(1, project_id);
  auto counted = VESK_TRY(count.step());
  if (!counted) return fail(AppError::store("Query returned no rows"));
  auto total = VESK_TRY(count.checked_int64(0));
  result.total = total;

  // The page's row ids come from the index alone; only those rows are read, in the same total order.
  std::string order = "\nORDER BY ";
  // The id settles ties, so sessions with equal sort values keep one order and do not repeat or
  // vanish between pages.
  order.append(*sort_expr).append(" ").append(dir).append(", id ASC");
  std::string sql =
      "SELECT id,\nsource,\nsource_path,\nstarted_at,\nended_at,\nduration_ms,\nmessage_count,\n"
      "COALESCE(tokens_in, 0),\nCOALESCE(tokens_out, 0),\n";
  sql.append(kProjectTokenTotal).append(",\nmodel\nFROM sessions\n");
  // The same order is appended twice on purpose: the inner one decides which rows LIMIT and OFFSET
  // pick, the outer one sorts them, since IN passes on no order. If the two differed, the page
  // would hold the right rows in the wrong sequence.
  sql.append("WHERE rowid IN (SELECT rowid FROM sessions WHERE project_id = ?1").append(order);
  sql.append("\nLIMIT ?2 OFFSET ?3)").append(order);
  auto stmt = VESK_TRY(db.prepare(sql));
  stmt.bind(1, project_id).bind(2, result.page_size).bind(3, offset);
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) break;
    auto row = VESK_TRY(read_project_row(stmt));
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace vesk::queries::project_detail
