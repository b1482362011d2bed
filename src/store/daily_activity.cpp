// Daily activity rebuild and the date-key reader. Days are the sessions' stored local days (computed by SQLite's
// 'localtime', never in C++), so the rebuild and the dashboard queries that group sessions by day agree on where a
// day starts. The rebuild reads its window through the start-time index: a start whose local day is in the window
// lies within a day and a half of that window in UTC, so a range three days wider on each side loses none.
#include "store/daily_activity.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace vesk::store::daily_activity {

namespace {

constexpr std::string_view kEndDay = "SELECT date(?1 / 1000, 'unixepoch', 'localtime')";
constexpr std::string_view kDeleteWindow = "DELETE FROM daily_activity WHERE date BETWEEN ?1 AND ?2";
constexpr std::string_view kRebuild =
    "INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at) "
    "WITH session_days AS ("
    " SELECT local_day AS date, project_id,"
    " COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0)"
    " + COALESCE(cache_creation_tokens, 0) AS token_total"
    " FROM sessions"
    " WHERE started_at >= ?4 AND started_at < ?5 AND local_day BETWEEN ?1 AND ?2"
    "), day_totals AS ("
    " SELECT date, COUNT(*) AS session_count, COALESCE(SUM(token_total), 0) AS token_total"
    " FROM session_days"
    " GROUP BY date"
    "), project_rank AS ("
    " SELECT date, project_id, COUNT(*) AS project_session_count,"
    " ROW_NUMBER() OVER ("
    " PARTITION BY date"
    " ORDER BY COUNT(*) DESC, project_id ASC"
    " ) AS row_number"
    " FROM session_days"
    " WHERE project_id IS NOT NULL"
    " GROUP BY date, project_id"
    ") "
    "SELECT day_totals.date, day_totals.session_count, day_totals.token_total, project_rank.project_id, ?3 "
    "FROM day_totals "
    "LEFT JOIN project_rank"
    " ON project_rank.date = day_totals.date"
    " AND project_rank.row_number = 1";

constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// A date key the caller gave that is not one: Store, as the page has always seen it.
AppError invalid(std::string_view message) {
  return AppError::store(std::string(message), AppError::Code::InvalidArgument);
}

// Decimal integer reader with the usual strict rules: an optional sign ("-" only for signed targets), then one or
// more ASCII digits and nothing else; faults are reported in the order the characters are met.
template <class Int>
Result<Int> parse_integer(std::string_view text) {
  if (text.empty()) return fail(invalid(kEmpty));
  bool negative = false;
  std::string_view digits = text;
  if (text.front() == '+' || text.front() == '-') {
    if (text.size() == 1) return fail(invalid(kInvalidDigit));
    if (text.front() == '+') {
      digits.remove_prefix(1);
    } else if constexpr (std::numeric_limits<Int>::is_signed) {
      negative = true;
      digits.remove_prefix(1);
    }
  }
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail(invalid(kInvalidDigit));
    const int digit = c - '0';
    value = value * 10 + (negative ? -digit : digit);
    if (value > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
      return fail(invalid(kTooLarge));
    }
    if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
      return fail(invalid(kTooSmall));
    }
  }
  return static_cast<Int>(value);
}

}  // namespace

Result<std::chrono::year_month_day> parse_date_key(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hyphen = text.find('-', pos);
    if (hyphen == std::string_view::npos) {
      parts.push_back(text.substr(pos));
      break;
    }
    parts.push_back(text.substr(pos, hyphen - pos));
    pos = hyphen + 1;
  }
  if (parts.size() == 1) return fail(invalid("missing month"));
  if (parts.size() == 2) return fail(invalid("missing day"));
  if (parts.size() > 3) return fail(invalid("invalid date key"));

  const auto year = VESK_TRY(parse_integer<std::int32_t>(parts[0]));
  const auto month = VESK_TRY(parse_integer<std::uint8_t>(parts[1]));
  const auto day = VESK_TRY(parse_integer<std::uint8_t>(parts[2]));

  if (month < 1 || month > 12) return fail(invalid("month was not in range"));
  if (year < -9999 || year > 9999) return fail(invalid("year was not in range"));
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!date.ok()) return fail(invalid("day was not in range"));
  return date;
}

std::string format_date_key(std::chrono::year_month_day date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

Result<void> rebuild_daily_activity(Connection& db, std::int64_t days, std::int64_t end_millis) {
  const std::int64_t window = std::clamp<std::int64_t>(days, 1, 365);

  auto end_stmt = VESK_TRY(db.prepare(kEndDay));
  end_stmt.bind(1, end_millis);
  if (!VESK_TRY(end_stmt.step())) return fail(AppError::store("Query returned no rows"));
  const auto end_key = VESK_TRY(end_stmt.checked_text(0));  // NULL when the time is outside SQLite's date range
  const auto end_day = VESK_TRY(parse_date_key(end_key));

  const auto start_day = std::chrono::year_month_day{std::chrono::sys_days{end_day} - std::chrono::days{window - 1}};
  const std::string start = format_date_key(start_day);
  const std::string end = format_date_key(end_day);

  auto remove = VESK_TRY(db.prepare(kDeleteWindow));
  remove.bind(1, start).bind(2, end);
  VESK_TRY(remove.run());

  auto insert = VESK_TRY(db.prepare(kRebuild));
  constexpr std::int64_t kMargin = 3 * 86'400'000;
  const std::int64_t from =
      std::chrono::sys_days{start_day}.time_since_epoch() / std::chrono::milliseconds{1} - kMargin;
  const std::int64_t to =
      (std::chrono::sys_days{end_day} + std::chrono::days{1}).time_since_epoch() / std::chrono::milliseconds{1} +
      kMargin;
  insert.bind(1, start).bind(2, end).bind(3, end_millis / 1000).bind(4, from).bind(5, to);
  return insert.run();
}

Result<void> rebuild_daily_activity_in_transaction(Connection& db, std::int64_t days, std::int64_t end_millis) {
  auto tx = VESK_TRY(Transaction::begin(db));
  VESK_TRY(rebuild_daily_activity(db, days, end_millis));
  return tx.commit();
}

}  // namespace vesk::store::daily_activity
