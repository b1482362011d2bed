// The copy is read in start order through the covering start index; project ids and day texts are numbered as they
// first appear. A row the chart statement would read otherwise marks the whole copy unusable rather than guessing.
#include "queries/session_figures.h"

#include <string_view>
#include <unordered_map>

#include "queries/global_filter_clause.h"
#include "queries/text_hash.h"
#include "store/session_measures.h"

namespace vesk::queries {

namespace {

// Token totals outside the kept range (the session totals' limit) are left to the statement, whose sums check for
// overflow: below the limit, no sum over fewer than kMaxSessions sessions can overflow.
using store::session_measures::kKeptLimit;
constexpr std::size_t kMaxSessions = std::size_t{1} << 23;

using Numbering = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

std::uint32_t number_of(Numbering& numbers, std::vector<std::string>& texts, std::string_view text) {
  if (auto it = numbers.find(text); it != numbers.end()) return it->second;
  const auto n = static_cast<std::uint32_t>(texts.size());
  texts.emplace_back(text);
  numbers.emplace(std::string(text), n);
  return n;
}

}  // namespace

Result<std::int64_t> session_generation(store::Connection& db) {
  auto stmt = VESK_TRY(db.prepare("SELECT generation FROM session_changes WHERE id = 1"));
  if (!VESK_TRY(stmt.step())) return fail(AppError::store("Query returned no rows"));
  return stmt.checked_int64(0);
}

Result<SessionFigures> load_session_figures(store::Connection& db, std::int64_t generation) {
  using Type = store::Statement::Type;
  std::string sql = "SELECT s.started_at, s.duration_ms, ";
  sql.append(global::kTokenTotalWithCache)
      .append(
          ", s.source, s.project_id, s.local_day, s.local_hour, s.local_wday\n"
          "FROM sessions s WHERE s.started_at IS NOT NULL ORDER BY s.started_at");
  auto stmt = VESK_TRY(db.prepare(sql));

  SessionFigures f;
  f.generation = generation;
  Numbering projects;
  Numbering days;
  auto unusable = [&] {
    SessionFigures none;
    none.generation = generation;
    none.usable = false;
    return none;
  };
  while (VESK_TRY(stmt.step())) {
    const Type start = stmt.type(0), duration = stmt.type(1), total = stmt.type(2), source = stmt.type(3),
               project = stmt.type(4), day = stmt.type(5), hour = stmt.type(6), weekday = stmt.type(7);
    if (start != Type::Integer || (duration != Type::Integer && duration != Type::Null) || total != Type::Integer ||
        source != Type::Text || (project != Type::Text && project != Type::Null) ||
        (day != Type::Text && day != Type::Null) || (hour != Type::Integer && hour != Type::Null) ||
        (weekday != Type::Integer && weekday != Type::Null) || f.size() + 1 >= kMaxSessions) {
      return unusable();
    }
    const std::int64_t tokens = stmt.int64(2);
    const std::string_view source_text = stmt.text_view(3);
    if (tokens < 0 || tokens >= kKeptLimit || (source_text != "claude" && source_text != "codex")) return unusable();

    f.started_at.push_back(stmt.int64(0));
    std::uint8_t flags = source_text == "codex" ? SessionFigures::kCodex : 0;
    if (duration == Type::Integer) flags |= SessionFigures::kHasDuration;
    f.flags.push_back(flags);
    f.duration_ms.push_back(duration == Type::Integer ? stmt.int64(1) : 0);
    f.tokens.push_back(tokens);
    f.project.push_back(project == Type::Null ? SessionFigures::kNone
                                              : number_of(projects, f.project_ids, stmt.text_view(4)));
    f.day.push_back(day == Type::Null ? SessionFigures::kNone : number_of(days, f.days, stmt.text_view(5)));
    const std::int64_t h = hour == Type::Integer ? stmt.int64(6) : -1;
    const std::int64_t w = weekday == Type::Integer ? stmt.int64(7) : -1;
    f.hour.push_back(static_cast<std::int8_t>(h >= 0 && h < 24 ? h : -1));
    f.weekday.push_back(static_cast<std::int8_t>(w >= 0 && w < 7 ? w : -1));
  }
  return f;
}

std::shared_ptr<const SessionFigures> SessionFigureCache::at(std::int64_t generation) {
  std::lock_guard lock(mutex_);
  if (!kept_ || kept_->generation != generation) return nullptr;
  if (kept_->usable) ++kept_served_;
  return kept_;
}

bool SessionFigureCache::worth_reading(std::int64_t generation) {
  std::lock_guard lock(mutex_);
  // A copy of this very state is kept, so it is an unusable one (a usable one would have served): reading the same
  // state again would find the same rows.
  if (kept_ && kept_->generation == generation) return false;
  const bool worth = (kept_ && kept_served_ > 0) || last_missed_ == generation;
  last_missed_ = generation;
  return worth;
}

void SessionFigureCache::keep(std::shared_ptr<const SessionFigures> figures) {
  std::lock_guard lock(mutex_);
  if (kept_ && kept_->generation > figures->generation) return;
  kept_ = std::move(figures);
  kept_served_ = 0;
}

}  // namespace vesk::queries
