// Global session list and charts. The list's count runs without the join (or over the session totals when only
// source or unmatched-only narrow it) and its page picks row ids through an index before reading rows; the
// charts fold the session totals when no other filter applies and no total they need is odd, else one covering
// pass, inside a deferred transaction, so the four series describe one state of the cache.
#include "queries/global.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "queries/session_figures.h"
#include "queries/session_sort.h"
#include "store/session_source.h"

namespace vesk::queries::global {

namespace {

// Sort keys of the global list; the token-total key is resolved separately because its text depends on the
// column probe.
constexpr std::string_view kSortTable[][2] = {
    {"startedAt", "COALESCE(s.started_at, 0)"},
    {"source", "s.source"},
    {"tokensIn", "COALESCE(s.tokens_in, 0)"},
    {"tokensOut", "COALESCE(s.tokens_out, 0)"},
    {"durationMs", "COALESCE(s.duration_ms, 0)"},
    {"messageCount", "COALESCE(s.message_count, 0)"},
    {"tokenTotal", ""},
};

Result<std::optional<std::string>> checked_source(const GlobalSessionFilters& filters) {
  if (!filters.source) return std::optional<std::string>();
  // The checker's own "unknown session source: …" text is replaced: the page shows the fixed message.
  if (!store::parse_session_source(*filters.source)) return fail(AppError::store("invalid session source"));
  return filters.source;
}

Result<std::string_view> token_total_expression(store::Connection& db) {
  auto has_cache = sessions_has_cache_token_columns(db);
  if (!has_cache) return fail(has_cache.error());
  return *has_cache ? kTokenTotalWithCache : kTokenTotalWithoutCache;
}

Result<GlobalSessionRow> read_global_row(const store::Statement& stmt) {
  GlobalSessionRow row;
  auto read = stmt.read_columns(0, row.id, row.source, row.project_id, row.project_name, row.source_path,
                                row.started_at, row.ended_at, row.duration_ms, row.message_count, row.tokens_in,
                                row.tokens_out, row.token_total, row.model);
  if (!read) return fail(read.error());
  return row;
}

// The condition of the chart statement: the filters plus a start time.
std::string chart_from_where(const FilterClause& clause) {
  std::string from_where(clause.from);
  from_where.append(" ").append(clause.where).append(" AND s.started_at IS NOT NULL");
  return from_where;
}

Result<std::int64_t> checked_sum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return fail(AppError::store("integer overflow"));
  return sum;
}

// The four series folded from one pass over the filtered sessions (a covering index read): a start SQLite cannot
// place on its calendar has no stored day, hour or weekday and is in no series, as before. Orders and tie-breaks are
// those the grouped statements gave: days in byte order, the top five projects by token sum then id, buckets of a
// day by name. Hash maps while folding; sorted once at the end.
// Maps keyed by text that a row's column text (a view into SQLite's row) can look up without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

template <class T>
T& entry(TextMap<T>& map, std::string_view key) {
  if (auto it = map.find(key); it != map.end()) return it->second;
  return map.emplace(std::string(key), T{}).first->second;
}

struct DayFold {
  std::int64_t claude = 0;
  std::int64_t codex = 0;
  std::optional<std::int64_t> unassigned_tokens;  // sessions without a project
  TextMap<std::int64_t> project_tokens;           // project → tokens that day
  std::optional<std::int64_t> rest_tokens;        // projects outside project_tokens, already summed (totals only)
};

struct ChartFold {
  TextMap<DayFold> days;
  TextMap<std::int64_t> project_tokens;
  std::vector<std::int64_t> hours = std::vector<std::int64_t>(24, 0);
  std::vector<std::int64_t> weekdays = std::vector<std::int64_t>(7, 0);
  // The day of the previous row: rows mostly come in start order, so a run of rows shares one day's entry.
  std::string last_day;
  DayFold* last_fold = nullptr;
};

Result<void> add_tokens(std::int64_t& total, std::int64_t tokens) {
  auto sum = checked_sum(total, tokens);
  if (!sum) return fail(sum.error());
  total = *sum;
  return {};
}

// One row of the covering pass: (local_day, source, project_id, token total, local_hour, local_wday). The texts are
// read in place; the column types are checked as the typed readers would.
Result<void> fold_chart_row(const store::Statement& stmt, ChartFold& fold) {
  using Type = store::Statement::Type;
  auto type_error = [&](int column, const char* wanted) -> Result<void> {
    if (std::string_view(wanted) == "Text") return fail(stmt.checked_text(column).error());
    return fail(stmt.checked_int64(column).error());
  };
  const Type day_type = stmt.type(0);
  if (day_type != Type::Null && day_type != Type::Text) return type_error(0, "Text");
  if (stmt.type(1) != Type::Text) return type_error(1, "Text");
  const Type project_type = stmt.type(2);
  if (project_type != Type::Null && project_type != Type::Text) return type_error(2, "Text");
  if (stmt.type(3) != Type::Integer) return type_error(3, "Integer");
  const Type hour_type = stmt.type(4);
  if (hour_type != Type::Null && hour_type != Type::Integer) return type_error(4, "Integer");
  const Type weekday_type = stmt.type(5);
  if (weekday_type != Type::Null && weekday_type != Type::Integer) return type_error(5, "Integer");

  const std::int64_t tokens = stmt.int64(3);
  if (hour_type == Type::Integer) {
    const std::int64_t hour = stmt.int64(4);
    if (hour >= 0 && hour < 24) ++fold.hours[static_cast<std::size_t>(hour)];
  }
  if (weekday_type == Type::Integer) {
    const std::int64_t weekday = stmt.int64(5);
    if (weekday >= 0 && weekday < 7) ++fold.weekdays[static_cast<std::size_t>(weekday)];
  }
  if (day_type == Type::Null) return {};
  const std::string_view day = stmt.text_view(0);
  if (fold.last_fold == nullptr || day != fold.last_day) {
    fold.last_fold = &entry(fold.days, day);
    fold.last_day.assign(day);
  }
  DayFold& d = *fold.last_fold;
  const std::string_view source = stmt.text_view(1);
  if (source == "claude") ++d.claude;
  if (source == "codex") ++d.codex;
  if (project_type == Type::Null) {
    if (!d.unassigned_tokens) d.unassigned_tokens = 0;
    return add_tokens(*d.unassigned_tokens, tokens);
  }
  const std::string_view project_id = stmt.text_view(2);
  if (auto r = add_tokens(entry(fold.project_tokens, project_id), tokens); !r) return r;
  return add_tokens(entry(d.project_tokens, project_id), tokens);
}

// The five projects with the most tokens (ties by id), each with its display name (the id when the project row is
// gone).
Result<std::vector<std::pair<std::string, std::string>>> top_projects(store::Connection& db, const ChartFold& fold) {
  std::vector<std::pair<std::string, std::int64_t>> ranked(fold.project_tokens.begin(), fold.project_tokens.end());
  const std::size_t n = std::min<std::size_t>(5, ranked.size());
  std::partial_sort(
      ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(n), ranked.end(),
      [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
  ranked.resize(n);
  auto stmt = db.prepare("SELECT name FROM projects WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [id, tokens] : ranked) {
    stmt->reset();
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    std::string name = id;
    if (*row) {
      auto stored = stmt->checked_optional_text(0);
      if (!stored) return fail(stored.error());
      if (*stored) name = std::move(**stored);
    }
    out.emplace_back(std::move(id), std::move(name));
  }
  return out;
}

std::vector<const std::pair<const std::string, DayFold>*> days_in_order(const ChartFold& fold) {
  std::vector<const std::pair<const std::string, DayFold>*> days;
  days.reserve(fold.days.size());
  for (const auto& entry : fold.days) days.push_back(&entry);
  std::sort(days.begin(), days.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return days;
}

Result<std::vector<ProjectDayTokens>> tokens_per_day(
    const std::vector<const std::pair<const std::string, DayFold>*>& days,
    const std::vector<std::pair<std::string, std::string>>& top) {
  std::vector<ProjectDayTokens> out;
  for (const auto* entry : days) {
    const std::string& day = entry->first;
    std::vector<ProjectDayTokens> buckets;
    std::optional<std::int64_t> other = entry->second.unassigned_tokens;
    for (const auto& project : entry->second.project_tokens) {
      const std::string& project_id = project.first;
      auto in_top = std::find_if(top.begin(), top.end(), [&](const auto& t) { return t.first == project_id; });
      if (in_top != top.end()) {
        buckets.push_back({day, project_id, in_top->second, project.second});
      } else {
        if (!other) other = 0;
        if (auto r = add_tokens(*other, project.second); !r) return fail(r.error());
      }
    }
    if (entry->second.rest_tokens) {
      if (!other) other = 0;
      if (auto r = add_tokens(*other, *entry->second.rest_tokens); !r) return fail(r.error());
    }
    if (other) buckets.push_back({day, std::nullopt, "Other", *other});
    std::sort(buckets.begin(), buckets.end(), [](const ProjectDayTokens& a, const ProjectDayTokens& b) {
      if (a.project_name != b.project_name) return a.project_name < b.project_name;
      return a.project_id < b.project_id;  // no project (the "Other" bucket) first, as its group came first
    });
    for (auto& b : buckets) out.push_back(std::move(b));
  }
  return out;
}

// True when only source and unmatched-only narrow the sessions (the filters the chart totals can answer).
bool totals_answer_chart(const GlobalSessionFilters& f) {
  return !f.project_id && !f.started_after && !f.started_before && !f.duration_min_ms && !f.duration_max_ms &&
         !f.tokens_min && !f.tokens_max;
}

// Steps `stmt` and hands each row to `take`; stops early (returning false) when `take` returns false.
template <class Take>
Result<bool> each_row(store::Statement& stmt, Take take) {
  for (;;) {
    auto more = stmt.step();
    if (!more) return fail(more.error());
    if (!*more) return true;
    auto kept = take();
    if (!kept) return fail(kept.error());
    if (!*kept) return false;
  }
}

Result<std::vector<std::int64_t>> int_columns(const store::Statement& stmt, int first, int count) {
  std::vector<std::int64_t> out;
  for (int i = first; i < first + count; ++i) {
    auto v = stmt.checked_int64(i);
    if (!v) return fail(v.error());
    out.push_back(*v);
  }
  return out;
}

// The four series' fold from the session totals: per day the sources' counts and the unassigned tokens, the hour
// and weekday counts, every project's token sum (for the top five), then the top five's tokens per day; the other
// projects of a day are carried as one sum (its session count tells whether the day has any). Empty when a total
// it needs counts an odd token sum: the covering pass then answers, failures included, as before.
Result<std::optional<ChartFold>> fold_from_totals(store::Connection& db, const std::optional<std::string>& source,
                                                  bool unmatched_only) {
  const std::string where = source ? "WHERE source = ?1" : "WHERE ?1 IS NULL";
  ChartFold fold;
  struct Rest {
    std::int64_t sessions = 0;
    std::int64_t tokens = 0;
  };
  std::unordered_map<std::string, Rest> rest;  // day → matched sessions and tokens outside the top five

  auto days = db.prepare(
      "SELECT local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens\n"
      "FROM session_day_totals\n" +
      where);
  if (!days) return fail(days.error());
  days->bind(1, source);
  auto clean = each_row(*days, [&]() -> Result<bool> {
    auto day = days->checked_text(0);
    if (!day) return fail(day.error());
    auto row_source = days->checked_text(1);
    if (!row_source) return fail(row_source.error());
    auto v = int_columns(*days, 2, 5);
    if (!v) return fail(v.error());
    const auto [sessions, tokens, odd, unmatched, unmatched_tokens] =
        std::tuple((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4]);
    if (odd != 0) return false;
    const std::int64_t counted = unmatched_only ? unmatched : sessions;
    if (counted == 0) return true;
    DayFold& d = fold.days[*day];
    if (*row_source == "claude") d.claude += counted;
    if (*row_source == "codex") d.codex += counted;
    if (unmatched > 0) d.unassigned_tokens = d.unassigned_tokens.value_or(0) + unmatched_tokens;
    if (!unmatched_only && sessions > unmatched) {
      Rest& r = rest[*day];
      r.sessions += sessions - unmatched;
      r.tokens += tokens - unmatched_tokens;
    }
    return true;
  });
  if (!clean) return fail(clean.error());
  if (!*clean) return std::optional<ChartFold>();

  auto hours =
      db.prepare("SELECT local_hour, local_wday, sessions, unmatched_sessions FROM session_hour_totals\n" + where);
  if (!hours) return fail(hours.error());
  hours->bind(1, source);
  auto counted = each_row(*hours, [&]() -> Result<bool> {
    auto v = int_columns(*hours, 0, 4);
    if (!v) return fail(v.error());
    const std::int64_t n = unmatched_only ? (*v)[3] : (*v)[2];
    if ((*v)[0] >= 0 && (*v)[0] < 24) fold.hours[static_cast<std::size_t>((*v)[0])] += n;
    if ((*v)[1] >= 0 && (*v)[1] < 7) fold.weekdays[static_cast<std::size_t>((*v)[1])] += n;
    return true;
  });
  if (!counted) return fail(counted.error());
  if (unmatched_only) return std::optional<ChartFold>(std::move(fold));

  auto projects = db.prepare("SELECT project_id, SUM(dated_sessions), SUM(dated_tokens) FROM session_project_totals\n" +
                             where + "\nGROUP BY project_id");
  if (!projects) return fail(projects.error());
  projects->bind(1, source);
  counted = each_row(*projects, [&]() -> Result<bool> {
    auto id = projects->checked_text(0);
    if (!id) return fail(id.error());
    auto v = int_columns(*projects, 1, 2);
    if (!v) return fail(v.error());
    if ((*v)[0] > 0) fold.project_tokens[std::move(*id)] = (*v)[1];
    return true;
  });
  if (!counted) return fail(counted.error());

  auto top = top_projects(db, fold);
  if (!top) return fail(top.error());
  auto per_day = db.prepare(
      "SELECT local_day, sessions, tokens FROM session_project_day_totals\n"
      "WHERE project_id = ?2 AND (?1 IS NULL OR source = ?1)");
  if (!per_day) return fail(per_day.error());
  for (const auto& ranked : *top) {
    const std::string& id = ranked.first;
    per_day->reset();
    per_day->bind(1, source).bind(2, id);
    counted = each_row(*per_day, [&]() -> Result<bool> {
      auto day = per_day->checked_text(0);
      if (!day) return fail(day.error());
      auto v = int_columns(*per_day, 1, 2);
      if (!v) return fail(v.error());
      fold.days[*day].project_tokens[id] += (*v)[1];
      Rest& r = rest[*day];
      r.sessions -= (*v)[0];
      r.tokens -= (*v)[1];
      return true;
    });
    if (!counted) return fail(counted.error());
  }
  for (auto& [day, r] : rest) {
    if (r.sessions > 0) fold.days[day].rest_tokens = r.tokens;
  }
  return std::optional<ChartFold>(std::move(fold));
}

// The four series' fold over the kept copy of the session figures: the rows the statement's condition selects (a
// date window is a range of the copy, which is in start order) and the same fold as the statement's rows get. The
// top five are chosen as top_projects ranks them; their tokens per day come from a second pass over the same rows,
// the other projects of a day are carried as one sum (as the fold from the totals does).
ChartFold fold_from_figures(const SessionFigures& f, const GlobalSessionFilters& filters,
                            const std::optional<std::string>& source, bool unmatched_only) {
  std::size_t first = 0;
  std::size_t last = f.size();
  if (filters.started_after)
    first = static_cast<std::size_t>(
        std::lower_bound(f.started_at.begin(), f.started_at.end(), *filters.started_after) - f.started_at.begin());
  if (filters.started_before)
    last = static_cast<std::size_t>(
        std::lower_bound(f.started_at.begin(), f.started_at.end(), *filters.started_before) - f.started_at.begin());
  std::uint32_t wanted_project = SessionFigures::kNone;
  bool no_project_matches = false;
  if (filters.project_id) {
    auto it = std::find(f.project_ids.begin(), f.project_ids.end(), *filters.project_id);
    if (it == f.project_ids.end()) no_project_matches = true;
    wanted_project = static_cast<std::uint32_t>(it - f.project_ids.begin());
  }
  const bool codex_only = source && *source == "codex";
  const bool claude_only = source && *source == "claude";
  auto selected = [&](std::size_t i) {
    const bool codex = (f.flags[i] & SessionFigures::kCodex) != 0;
    if ((codex_only && !codex) || (claude_only && codex)) return false;
    if (filters.project_id && f.project[i] != wanted_project) return false;
    const bool has_duration = (f.flags[i] & SessionFigures::kHasDuration) != 0;
    if (filters.duration_min_ms && !(has_duration && f.duration_ms[i] >= *filters.duration_min_ms)) return false;
    if (filters.duration_max_ms && !(has_duration && f.duration_ms[i] <= *filters.duration_max_ms)) return false;
    if (filters.tokens_min && f.tokens[i] < *filters.tokens_min) return false;
    if (filters.tokens_max && f.tokens[i] > *filters.tokens_max) return false;
    if (unmatched_only && f.project[i] != SessionFigures::kNone) return false;
    return true;
  };

  struct Day {
    bool seen = false;
    std::int64_t claude = 0;
    std::int64_t codex = 0;
    bool unassigned = false;
    std::int64_t unassigned_tokens = 0;
    std::int64_t project_sessions = 0;  // sessions with a project
    std::int64_t project_tokens = 0;
  };
  std::vector<Day> days(f.days.size());
  std::vector<std::int64_t> project_tokens(f.project_ids.size(), 0);
  std::vector<char> project_seen(f.project_ids.size(), 0);
  ChartFold fold;
  if (no_project_matches) first = last;
  for (std::size_t i = first; i < last; ++i) {
    if (!selected(i)) continue;
    if (f.hour[i] >= 0) ++fold.hours[static_cast<std::size_t>(f.hour[i])];
    if (f.weekday[i] >= 0) ++fold.weekdays[static_cast<std::size_t>(f.weekday[i])];
    if (f.day[i] == SessionFigures::kNone) continue;
    Day& d = days[f.day[i]];
    d.seen = true;
    if ((f.flags[i] & SessionFigures::kCodex) != 0) {
      ++d.codex;
    } else {
      ++d.claude;
    }
    if (f.project[i] == SessionFigures::kNone) {
      d.unassigned = true;
      d.unassigned_tokens += f.tokens[i];
    } else {
      ++d.project_sessions;
      d.project_tokens += f.tokens[i];
      project_tokens[f.project[i]] += f.tokens[i];
      project_seen[f.project[i]] = 1;
    }
  }

  // The five as top_projects ranks them: most tokens, then the smaller id.
  std::vector<std::uint32_t> ranked;
  for (std::uint32_t p = 0; p < project_seen.size(); ++p) {
    if (project_seen[p] != 0) {
      ranked.push_back(p);
      fold.project_tokens.emplace(f.project_ids[p], project_tokens[p]);
    }
  }
  const std::size_t n = std::min<std::size_t>(5, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(n), ranked.end(),
                    [&](std::uint32_t a, std::uint32_t b) {
                      return project_tokens[a] != project_tokens[b] ? project_tokens[a] > project_tokens[b]
                                                                    : f.project_ids[a] < f.project_ids[b];
                    });
  ranked.resize(n);

  // Per day and top project: sessions and tokens.
  struct Top {
    std::int64_t sessions[5] = {};
    std::int64_t tokens[5] = {};
  };
  std::vector<Top> top(ranked.empty() ? 0 : f.days.size());
  std::vector<int> rank_of(f.project_ids.size(), -1);
  for (std::size_t k = 0; k < ranked.size(); ++k) rank_of[ranked[k]] = static_cast<int>(k);
  if (!ranked.empty()) {
    for (std::size_t i = first; i < last; ++i) {
      if (f.day[i] == SessionFigures::kNone || f.project[i] == SessionFigures::kNone) continue;
      const int k = rank_of[f.project[i]];
      if (k < 0 || !selected(i)) continue;
      ++top[f.day[i]].sessions[k];
      top[f.day[i]].tokens[k] += f.tokens[i];
    }
  }

  for (std::size_t day = 0; day < days.size(); ++day) {
    const Day& d = days[day];
    if (!d.seen) continue;
    DayFold& out = fold.days[f.days[day]];
    out.claude = d.claude;
    out.codex = d.codex;
    if (d.unassigned) out.unassigned_tokens = d.unassigned_tokens;
    std::int64_t rest_sessions = d.project_sessions;
    std::int64_t rest_tokens = d.project_tokens;
    for (std::size_t k = 0; k < ranked.size(); ++k) {
      if (top[day].sessions[k] == 0) continue;
      out.project_tokens.emplace(f.project_ids[ranked[k]], top[day].tokens[k]);
      rest_sessions -= top[day].sessions[k];
      rest_tokens -= top[day].tokens[k];
    }
    if (rest_sessions > 0) out.rest_tokens = rest_tokens;
  }
  return fold;
}

// Whether the statement would read a quarter of the sessions or more (estimated from the session totals): then
// reading all of them once into a copy costs about as much, and later calls fold memory. A narrow window or one
// project is read by the statement.
Result<bool> worth_reading_figures(store::Connection& db, const GlobalSessionFilters& f,
                                   const std::optional<std::string>& source) {
  auto one_int = [&](const std::string& sql, auto bind) -> Result<std::int64_t> {
    auto stmt = db.prepare(sql);
    if (!stmt) return fail(stmt.error());
    bind(*stmt);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return std::int64_t{0};
    return stmt->type(0) == store::Statement::Type::Integer ? stmt->int64(0) : 0;
  };
  auto total = one_int("SELECT COALESCE(SUM(sessions), 0) FROM session_source_totals WHERE ?1 IS NULL OR source = ?1",
                       [&](store::Statement& s) { s.bind(1, source); });
  if (!total) return fail(total.error());
  std::int64_t estimate = *total;
  if (f.project_id) {
    auto in_project = one_int(
        "SELECT COALESCE(SUM(sessions), 0) FROM session_project_totals WHERE project_id = ?2 AND (?1 IS NULL OR "
        "source = ?1)",
        [&](store::Statement& s) { s.bind(1, source).bind(2, *f.project_id); });
    if (!in_project) return fail(in_project.error());
    estimate = std::min(estimate, *in_project);
  }
  if (f.started_after || f.started_before) {
    // Whole local days around the window's ends: an estimate, which is all the choice needs.
    auto in_window = one_int(
        "SELECT COALESCE(SUM(sessions), 0) FROM session_day_totals WHERE (?1 IS NULL OR source = ?1)\n"
        "AND (?2 IS NULL OR local_day >= date(?2 / 1000, 'unixepoch', 'localtime', '-1 day'))\n"
        "AND (?3 IS NULL OR local_day <= date(?3 / 1000, 'unixepoch', 'localtime', '+1 day'))",
        [&](store::Statement& s) { s.bind(1, source).bind(2, f.started_after).bind(3, f.started_before); });
    if (!in_window) return fail(in_window.error());
    estimate = std::min(estimate, *in_window);
  }
  return estimate > 0 && estimate * 4 >= *total;
}

// The list's count from the session totals when only source and unmatched-only narrow it. A project filter is
// counted by the statement itself: the project index holds its sessions together.
Result<std::optional<std::int64_t>> count_from_totals(store::Connection& db, const GlobalSessionFilters& f,
                                                      const std::optional<std::string>& source) {
  if (!totals_answer_chart(f)) return std::optional<std::int64_t>();
  auto stmt = db.prepare(
      f.unmatched_only.value_or(false)
          ? "SELECT COALESCE(SUM(unmatched_sessions), 0) FROM session_source_totals WHERE ?1 IS NULL OR source = ?1"
          : "SELECT COALESCE(SUM(sessions), 0) FROM session_source_totals WHERE ?1 IS NULL OR source = ?1");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, source);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(AppError::store("Query returned no rows"));
  auto total = stmt->checked_int64(0);
  if (!total) return fail(total.error());
  return std::optional<std::int64_t>(*total);
}

}  // namespace

FilterClause build_session_filter_clause(const GlobalSessionFilters& filters, const std::optional<std::string>& source,
                                         bool unmatched_only, std::string_view token_total) {
  FilterClause c{"WHERE 1 = 1", {}, unmatched_only ? kFromUnmatchedSessions : kFromSessions};
  auto add_int = [&](const std::optional<std::int64_t>& value, std::string_view piece) {
    if (!value) return;
    c.where.append(piece);
    c.params.emplace_back(*value);
  };
  auto add_token_bound = [&](const std::optional<std::int64_t>& value, std::string_view comparison) {
    if (!value) return;
    c.where.append(" AND (").append(token_total).append(") ").append(comparison);
    c.params.emplace_back(*value);
  };
  if (source) {
    c.where.append(" AND s.source = ?");
    c.params.emplace_back(*source);
  }
  if (filters.project_id) {
    c.where.append(" AND s.project_id = ?");
    c.params.emplace_back(*filters.project_id);
  }
  add_int(filters.started_after, " AND s.started_at >= ?");
  add_int(filters.started_before, " AND s.started_at < ?");
  add_int(filters.duration_min_ms, " AND s.duration_ms >= ?");
  add_int(filters.duration_max_ms, " AND s.duration_ms <= ?");
  add_token_bound(filters.tokens_min, ">= ?");
  add_token_bound(filters.tokens_max, "<= ?");
  if (unmatched_only) c.where.append(" AND s.project_id IS NULL");
  return c;
}

Result<bool> sessions_has_cache_token_columns(store::Connection& db) {
  // Asked of the schema SQLite already holds, not with "PRAGMA table_info": every list and chart call asks.
  auto read_tokens = db.has_column("sessions", "cache_read_tokens");
  if (!read_tokens) return fail(read_tokens.error());
  auto creation_tokens = db.has_column("sessions", "cache_creation_tokens");
  if (!creation_tokens) return fail(creation_tokens.error());
  return *read_tokens && *creation_tokens;
}

void bind_params(store::Statement& stmt, const std::vector<SqlValue>& params) {
  int index = 1;
  for (const auto& p : params) {
    if (const auto* i = std::get_if<std::int64_t>(&p))
      stmt.bind(index, *i);
    else
      stmt.bind(index, std::get<std::string>(p));
    ++index;
  }
}

Result<GlobalSessionPage> list_global_sessions_page(store::Connection& db, const GlobalSessionFilters& filters,
                                                    const std::optional<std::string>& sort,
                                                    const std::optional<std::string>& direction,
                                                    std::optional<std::int64_t> page,
                                                    std::optional<std::int64_t> page_size) {
  auto source = checked_source(filters);
  if (!source) return fail(source.error());
  auto token_total_text = token_total_expression(db);
  if (!token_total_text) return fail(token_total_text.error());
  const std::string_view token_total = *token_total_text;

  auto sort_expr = lookup_sort(kSortTable, sort.value_or("startedAt"));
  if (!sort_expr) return fail(AppError::store("invalid session sort"));
  // The stored total (same values) where the table has it: its index serves the sort.
  if (sort_expr->empty()) sort_expr = token_total == kTokenTotalWithCache ? kTokenTotalColumn : token_total;
  auto dir = resolve_sort_direction(direction);
  if (!dir) return fail(dir.error());

  GlobalSessionPage result;
  result.page = normalize_page(page);
  result.page_size = normalize_page_size(page_size, 100);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  FilterClause clause =
      build_session_filter_clause(filters, *source, filters.unmatched_only.value_or(false), token_total);

  auto from_totals = count_from_totals(db, filters, *source);
  if (!from_totals) return fail(from_totals.error());
  if (*from_totals) {
    result.total = **from_totals;
  } else {
    std::string count_sql = "SELECT COUNT(*) FROM ";
    count_sql.append(clause.from).append(" ").append(clause.where);
    auto count = db.prepare(count_sql);
    if (!count) return fail(count.error());
    bind_params(*count, clause.params);
    auto counted = count->step();
    if (!counted) return fail(counted.error());
    if (!*counted) return fail(AppError::store("Query returned no rows"));
    auto total = count->checked_int64(0);
    if (!total) return fail(total.error());
    result.total = *total;
  }

  // The page's row ids come from the index alone; only those rows are read and joined, in the same total order.
  std::string order = "\nORDER BY ";
  order.append(*sort_expr).append(" ").append(*dir).append(", s.id ASC");
  std::string sql =
      "SELECT s.id, s.source, s.project_id, projects.name, s.source_path,\n"
      "s.started_at, s.ended_at, s.duration_ms,\n"
      "COALESCE(s.message_count, 0), COALESCE(s.tokens_in, 0), COALESCE(s.tokens_out, 0),\n";
  sql.append(token_total).append(",\ns.model\nFROM sessions s\nLEFT JOIN projects ON projects.id = s.project_id\n");
  sql.append("WHERE s.rowid IN (SELECT s.rowid FROM ").append(clause.from).append(" ").append(clause.where);
  sql.append(order).append("\nLIMIT ? OFFSET ?)").append(order);
  clause.params.emplace_back(result.page_size);
  clause.params.emplace_back(offset);
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  bind_params(*stmt, clause.params);
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto row = read_global_row(*stmt);
    if (!row) return fail(row.error());
    result.rows.push_back(std::move(*row));
  }
  return result;
}

Result<GlobalChartData> load_global_chart_data(store::Connection& db, const GlobalSessionFilters& filters,
                                               SessionFigureCache* figures) {
  auto source = checked_source(filters);
  if (!source) return fail(source.error());
  const bool unmatched_only = filters.unmatched_only.value_or(false);

  auto tx = store::Transaction::begin_read(db);
  if (!tx) return fail(tx.error());
  auto token_total_text = token_total_expression(db);
  if (!token_total_text) return fail(token_total_text.error());
  const std::string_view token_total = *token_total_text;

  // In this order: the kept copy of the session figures when it is of this state; the session totals when they
  // answer; a new copy when the filter would read most sessions and the state has held still since an earlier
  // call (SessionFigureCache::worth_reading); else the statement. Unmatched-only reads never use a copy: their
  // forced partial index already reads only those sessions.
  std::optional<ChartFold> totals;
  const bool copy_may_serve = figures != nullptr && !unmatched_only && token_total == kTokenTotalWithCache;
  std::optional<std::int64_t> generation;
  if (copy_may_serve) {
    auto g = session_generation(db);
    if (!g) return fail(g.error());
    generation = *g;
    if (auto copy = figures->at(*generation); copy && copy->usable)
      totals = fold_from_figures(*copy, filters, *source, unmatched_only);
  }
  if (!totals && totals_answer_chart(filters) && token_total == kTokenTotalWithCache) {
    auto folded = fold_from_totals(db, *source, unmatched_only);
    if (!folded) return fail(folded.error());
    totals = std::move(*folded);
  }
  if (!totals && copy_may_serve) {
    auto worth = worth_reading_figures(db, filters, *source);
    if (!worth) return fail(worth.error());
    if (*worth && figures->worth_reading(*generation)) {
      auto read = load_session_figures(db, *generation);
      if (!read) return fail(read.error());
      auto copy = std::make_shared<const SessionFigures>(std::move(*read));
      figures->keep(copy);
      if (copy->usable) totals = fold_from_figures(*copy, filters, *source, unmatched_only);
    }
  }
  ChartFold fold;
  if (totals) {
    fold = std::move(*totals);
  } else {
    const FilterClause clause = build_session_filter_clause(filters, *source, unmatched_only, token_total);
    std::string sql = "SELECT s.local_day, s.source, s.project_id, ";
    sql.append(token_total).append(", s.local_hour, s.local_wday\nFROM ");
    sql.append(chart_from_where(clause));
    auto stmt = db.prepare(sql);
    if (!stmt) return fail(stmt.error());
    bind_params(*stmt, clause.params);
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      if (auto r = fold_chart_row(*stmt, fold); !r) return fail(r.error());
    }
  }
  auto top = top_projects(db, fold);
  if (!top) return fail(top.error());
  if (auto r = tx->commit(); !r) return fail(r.error());

  GlobalChartData data;
  const auto days = days_in_order(fold);
  for (const auto* entry : days)
    data.sessions_per_day_by_source.push_back({entry->first, entry->second.claude, entry->second.codex});
  auto tokens = tokens_per_day(days, *top);
  if (!tokens) return fail(tokens.error());
  data.tokens_per_day_by_project = std::move(*tokens);
  for (std::size_t h = 0; h < fold.hours.size(); ++h)
    data.time_of_day_histogram.push_back({static_cast<std::int64_t>(h), fold.hours[h]});
  for (std::size_t d = 0; d < fold.weekdays.size(); ++d)
    data.day_of_week_distribution.push_back({static_cast<std::int64_t>(d), fold.weekdays[d]});
  return data;
}

}  // namespace vesk::queries::global
