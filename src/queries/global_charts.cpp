// The four charts: the session totals fold when no other filter applies and no total they need is odd; the kept
// copy of the session figures (session_figures.h) when it is of the state read; else one covering pass. All inside
// one deferred transaction, so the four series describe one state of the cache.
#include "queries/global_charts.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "queries/global_filter_clause.h"
#include "queries/text_hash.h"

namespace vesk::queries::global {

namespace {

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
  total = VESK_TRY(checked_sum(total, tokens));
  return {};
}

// One row of the covering pass: (local_day, source, project_id, token total, local_hour, local_wday). The texts are
// read in place; the column types are checked as the typed readers would.
Result<void> fold_chart_row(const store::Statement& stmt, ChartFold& fold) {
  using Type = store::Statement::Type;
  auto type_error = [&](int column, Type wanted) -> Result<void> {
    if (wanted == Type::Text) return fail(stmt.checked_text(column).error());
    return fail(stmt.checked_int64(column).error());
  };
  const Type day_type = stmt.type(0);
  if (day_type != Type::Null && day_type != Type::Text) return type_error(0, Type::Text);
  if (stmt.type(1) != Type::Text) return type_error(1, Type::Text);
  const Type project_type = stmt.type(2);
  if (project_type != Type::Null && project_type != Type::Text) return type_error(2, Type::Text);
  if (stmt.type(3) != Type::Integer) return type_error(3, Type::Integer);
  const Type hour_type = stmt.type(4);
  if (hour_type != Type::Null && hour_type != Type::Integer) return type_error(4, Type::Integer);
  const Type weekday_type = stmt.type(5);
  if (weekday_type != Type::Null && weekday_type != Type::Integer) return type_error(5, Type::Integer);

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
  auto stmt = VESK_TRY(db.prepare("SELECT name FROM projects WHERE id = ?1"));
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [id, tokens] : ranked) {
    stmt.reset();
    stmt.bind(1, id);
    std::string name = id;
    if (VESK_TRY(stmt.step())) {
      if (auto stored = VESK_TRY(stmt.checked_optional_text(0))) name = std::move(*stored);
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
        VESK_TRY(add_tokens(*other, project.second));
      }
    }
    if (entry->second.rest_tokens) {
      if (!other) other = 0;
      VESK_TRY(add_tokens(*other, *entry->second.rest_tokens));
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

// ---- The fold from the session totals ----
// Per day the sources' counts and the unassigned tokens, the hour and weekday counts, every project's token sum
// (for the top five), then the top five's tokens per day; the other projects of a day are carried as one sum (its
// session count tells whether the day has any). Every read is over the totals of one source or of both (?1).

// A day's matched sessions and tokens outside the top five projects: the day's matched totals less each top
// project's.
struct Rest {
  std::int64_t sessions = 0;
  std::int64_t tokens = 0;
};
using RestByDay = std::unordered_map<std::string, Rest>;

// Runs a totals statement with the source bound as ?1 and hands each row to `take`; stops early (returning false)
// when `take` returns false.
template <class Take>
Result<bool> each_total(store::Connection& db, const std::string& sql, const std::optional<std::string>& source,
                        Take take) {
  auto stmt = VESK_TRY(db.prepare(sql));
  stmt.bind(1, source);
  while (VESK_TRY(stmt.step())) {
    if (!VESK_TRY(take(stmt))) return false;
  }
  return true;
}

// Columns first .. first + N - 1 as integers (INTEGER only, as the typed readers).
template <std::size_t N>
Result<std::array<std::int64_t, N>> int_columns(const store::Statement& stmt, int first) {
  std::array<std::int64_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = VESK_TRY(stmt.checked_int64(first + static_cast<int>(i)));
  return out;
}

// The days' counts by source, their unassigned tokens and their matched rest. False when a day counts an odd token
// sum: the totals cannot answer then.
Result<bool> fold_day_totals(store::Connection& db, const std::string& where, const std::optional<std::string>& source,
                             bool unmatched_only, ChartFold& fold, RestByDay& rest) {
  const std::string sql =
      "SELECT local_day, source, sessions, tokens, odd_tokens, unmatched_sessions, unmatched_tokens\n"
      "FROM session_day_totals\n" +
      where;
  return each_total(db, sql, source, [&](const store::Statement& row) -> Result<bool> {
    const std::string day = VESK_TRY(row.checked_text(0));
    const std::string row_source = VESK_TRY(row.checked_text(1));
    const auto [sessions, tokens, odd, unmatched, unmatched_tokens] = VESK_TRY(int_columns<5>(row, 2));
    if (odd != 0) return false;
    const std::int64_t counted = unmatched_only ? unmatched : sessions;
    if (counted == 0) return true;
    DayFold& d = fold.days[day];
    if (row_source == "claude") d.claude += counted;
    if (row_source == "codex") d.codex += counted;
    if (unmatched > 0) d.unassigned_tokens = d.unassigned_tokens.value_or(0) + unmatched_tokens;
    if (!unmatched_only && sessions > unmatched) {
      Rest& r = rest[day];
      r.sessions += sessions - unmatched;
      r.tokens += tokens - unmatched_tokens;
    }
    return true;
  });
}

// The time-of-day and weekday counts.
Result<void> fold_hour_totals(store::Connection& db, const std::string& where, const std::optional<std::string>& source,
                              bool unmatched_only, ChartFold& fold) {
  const std::string sql =
      "SELECT local_hour, local_wday, sessions, unmatched_sessions FROM session_hour_totals\n" + where;
  VESK_TRY(each_total(db, sql, source, [&](const store::Statement& row) -> Result<bool> {
    const auto [hour, weekday, sessions, unmatched] = VESK_TRY(int_columns<4>(row, 0));
    const std::int64_t n = unmatched_only ? unmatched : sessions;
    if (hour >= 0 && hour < 24) fold.hours[static_cast<std::size_t>(hour)] += n;
    if (weekday >= 0 && weekday < 7) fold.weekdays[static_cast<std::size_t>(weekday)] += n;
    return true;
  }));
  return {};
}

// Every project's token sum over its dated sessions, for the ranking.
Result<void> fold_project_totals(store::Connection& db, const std::string& where,
                                 const std::optional<std::string>& source, ChartFold& fold) {
  const std::string sql = "SELECT project_id, SUM(dated_sessions), SUM(dated_tokens) FROM session_project_totals\n" +
                          where + "\nGROUP BY project_id";
  VESK_TRY(each_total(db, sql, source, [&](const store::Statement& row) -> Result<bool> {
    std::string id = VESK_TRY(row.checked_text(0));
    const auto [dated_sessions, dated_tokens] = VESK_TRY(int_columns<2>(row, 1));
    if (dated_sessions > 0) fold.project_tokens[std::move(id)] = dated_tokens;
    return true;
  }));
  return {};
}

// The top projects' tokens per day, each taken out of its day's rest.
Result<void> fold_top_project_days(store::Connection& db, const std::optional<std::string>& source,
                                   const std::vector<std::pair<std::string, std::string>>& top, ChartFold& fold,
                                   RestByDay& rest) {
  auto per_day =
      VESK_TRY(db.prepare("SELECT local_day, sessions, tokens FROM session_project_day_totals\n"
                          "WHERE project_id = ?2 AND (?1 IS NULL OR source = ?1)"));
  for (const auto& [id, name] : top) {
    per_day.reset();
    per_day.bind(1, source).bind(2, id);
    while (VESK_TRY(per_day.step())) {
      const std::string day = VESK_TRY(per_day.checked_text(0));
      const auto [sessions, tokens] = VESK_TRY(int_columns<2>(per_day, 1));
      fold.days[day].project_tokens[id] += tokens;
      Rest& r = rest[day];
      r.sessions -= sessions;
      r.tokens -= tokens;
    }
  }
  return {};
}

// A day whose rest still counts sessions shows it in its "Other" bucket.
void carry_rest(const RestByDay& rest, ChartFold& fold) {
  for (const auto& [day, r] : rest) {
    if (r.sessions > 0) fold.days[day].rest_tokens = r.tokens;
  }
}

// Empty when a total it needs counts an odd token sum: the covering pass then answers, failures included.
Result<std::optional<ChartFold>> fold_from_totals(store::Connection& db, const std::optional<std::string>& source,
                                                  bool unmatched_only) {
  const std::string where = source ? "WHERE source = ?1" : "WHERE ?1 IS NULL";
  ChartFold fold;
  RestByDay rest;
  if (!VESK_TRY(fold_day_totals(db, where, source, unmatched_only, fold, rest))) return std::optional<ChartFold>();
  VESK_TRY(fold_hour_totals(db, where, source, unmatched_only, fold));
  if (unmatched_only) return std::optional<ChartFold>(std::move(fold));
  VESK_TRY(fold_project_totals(db, where, source, fold));
  const auto top = VESK_TRY(top_projects(db, fold));
  VESK_TRY(fold_top_project_days(db, source, top, fold, rest));
  carry_rest(rest, fold);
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
    auto stmt = VESK_TRY(db.prepare(sql));
    bind(stmt);
    if (!VESK_TRY(stmt.step())) return std::int64_t{0};
    return stmt.type(0) == store::Statement::Type::Integer ? stmt.int64(0) : 0;
  };
  const std::int64_t total =
      VESK_TRY(one_int("SELECT COALESCE(SUM(sessions), 0) FROM session_source_totals WHERE ?1 IS NULL OR source = ?1",
                       [&](store::Statement& s) { s.bind(1, source); }));
  std::int64_t estimate = total;
  if (f.project_id) {
    const std::int64_t in_project = VESK_TRY(one_int(
        "SELECT COALESCE(SUM(sessions), 0) FROM session_project_totals WHERE project_id = ?2 AND (?1 IS NULL OR "
        "source = ?1)",
        [&](store::Statement& s) { s.bind(1, source).bind(2, *f.project_id); }));
    estimate = std::min(estimate, in_project);
  }
  if (f.started_after || f.started_before) {
    // Whole local days around the window's ends: an estimate, which is all the choice needs.
    const std::int64_t in_window = VESK_TRY(
        one_int("SELECT COALESCE(SUM(sessions), 0) FROM session_day_totals WHERE (?1 IS NULL OR source = ?1)\n"
                "AND (?2 IS NULL OR local_day >= date(?2 / 1000, 'unixepoch', 'localtime', '-1 day'))\n"
                "AND (?3 IS NULL OR local_day <= date(?3 / 1000, 'unixepoch', 'localtime', '+1 day'))",
                [&](store::Statement& s) { s.bind(1, source).bind(2, f.started_after).bind(3, f.started_before); }));
    estimate = std::min(estimate, in_window);
  }
  return estimate > 0 && estimate * 4 >= total;
}

// The fold without the covering pass, when one serves; in this order: the kept copy of the session figures when it
// is of this state; the session totals when they answer; a new copy when the filter would read most sessions and
// the state has held still since an earlier call (SessionFigureCache::worth_reading). Unmatched-only reads never
// use a copy: their forced partial index already reads only those sessions.
Result<std::optional<ChartFold>> fold_without_pass(store::Connection& db, const GlobalSessionFilters& filters,
                                                   const std::optional<std::string>& source,
                                                   std::string_view token_total, SessionFigureCache* figures) {
  const bool unmatched_only = filters.unmatched_only.value_or(false);
  const bool copy_may_serve = figures != nullptr && !unmatched_only && token_total == kTokenTotalWithCache;
  std::int64_t generation = 0;
  if (copy_may_serve) {
    generation = VESK_TRY(session_generation(db));
    if (auto copy = figures->at(generation); copy && copy->usable)
      return std::optional<ChartFold>(fold_from_figures(*copy, filters, source, unmatched_only));
  }
  if (totals_answer(filters) && token_total == kTokenTotalWithCache) {
    auto folded = VESK_TRY(fold_from_totals(db, source, unmatched_only));
    if (folded) return folded;
  }
  if (copy_may_serve && VESK_TRY(worth_reading_figures(db, filters, source)) && figures->worth_reading(generation)) {
    auto copy = std::make_shared<const SessionFigures>(VESK_TRY(load_session_figures(db, generation)));
    figures->keep(copy);
    if (copy->usable) return std::optional<ChartFold>(fold_from_figures(*copy, filters, source, unmatched_only));
  }
  return std::optional<ChartFold>();
}

// The covering pass over the filtered sessions.
Result<ChartFold> fold_from_pass(store::Connection& db, const GlobalSessionFilters& filters,
                                 const std::optional<std::string>& source, std::string_view token_total) {
  const FilterClause clause =
      build_session_filter_clause(filters, source, filters.unmatched_only.value_or(false), token_total);
  std::string sql = "SELECT s.local_day, s.source, s.project_id, ";
  sql.append(token_total).append(", s.local_hour, s.local_wday\nFROM ");
  sql.append(chart_from_where(clause));
  auto stmt = VESK_TRY(db.prepare(sql));
  bind_params(stmt, clause.params);
  ChartFold fold;
  while (VESK_TRY(stmt.step())) VESK_TRY(fold_chart_row(stmt, fold));
  return fold;
}

// The four series of a finished fold, in their orders.
Result<GlobalChartData> series_of(const ChartFold& fold, const std::vector<std::pair<std::string, std::string>>& top) {
  GlobalChartData data;
  const auto days = days_in_order(fold);
  for (const auto* entry : days)
    data.sessions_per_day_by_source.push_back({entry->first, entry->second.claude, entry->second.codex});
  data.tokens_per_day_by_project = VESK_TRY(tokens_per_day(days, top));
  for (std::size_t h = 0; h < fold.hours.size(); ++h)
    data.time_of_day_histogram.push_back({static_cast<std::int64_t>(h), fold.hours[h]});
  for (std::size_t d = 0; d < fold.weekdays.size(); ++d)
    data.day_of_week_distribution.push_back({static_cast<std::int64_t>(d), fold.weekdays[d]});
  return data;
}

}  // namespace

Result<GlobalChartData> load_global_chart_data(store::Connection& db, const GlobalSessionFilters& filters,
                                               SessionFigureCache* figures) {
  const std::optional<std::string> source = VESK_TRY(checked_source(filters));
  auto tx = VESK_TRY(store::Transaction::begin_read(db));
  const std::string_view token_total = VESK_TRY(token_total_expression(db));
  std::optional<ChartFold> folded = VESK_TRY(fold_without_pass(db, filters, source, token_total, figures));
  if (!folded) folded = VESK_TRY(fold_from_pass(db, filters, source, token_total));
  const auto top = VESK_TRY(top_projects(db, *folded));
  VESK_TRY(tx.commit());
  return series_of(*folded, top);
}

}  // namespace vesk::queries::global
