// Local calendar fields: the expressions, the zone fingerprint and the re-derive at start-up.
#include "store/local_time.h"

#include "store/bulk_update.h"
#include "store/session_totals.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace vesk::store::local_time {

namespace {

// With "date(", "started_at" and ", " this gives "date(started_at / 1000, 'unixepoch',
// 'localtime'), ". The start is in milliseconds and is spliced in without parentheses, so it
// should be a column, a parameter or another term that binds tighter than the division.
std::string one_field(std::string_view before, std::string_view start, std::string_view after) {
  std::string sql(before);
  sql.append(start).append(" / 1000, 'unixepoch', 'localtime')").append(after);
  return sql;
}

std::string zone_name() {
  // TZ comes first because it overrides the system setting. Where /etc/localtime is not a readable
  // link, the plain path stands in and the offsets digest alone shows a change.
  if (const char* tz = std::getenv("TZ"); tz != nullptr) return std::string("TZ=") + tz;
  std::error_code ec;
  const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) return target.string();
  return "/etc/localtime";
}

// Offsets (local minus UTC, in seconds) at weekly instants from 1970 to 2100, folded into one 64-bit FNV-1a digest.
constexpr std::string_view kOffsetsSql =
    "WITH RECURSIVE t(x) AS (SELECT 0 UNION ALL SELECT x + 604800 FROM t WHERE x < 4102444800) "
    "SELECT CAST(strftime('%s', x, 'unixepoch', 'localtime') AS INTEGER) - x FROM t";

}  // namespace

std::string fields_of(std::string_view start) {
  return one_field("date(", start, ", ") + one_field("CAST(strftime('%H', ", start, " AS INTEGER), ") +
         one_field("CAST(strftime('%w', ", start, " AS INTEGER)");
}

// These are the same conversions as in fields_of, written as a SET list; a change to one belongs
// in the other too.
std::string assignments_from_started_at() {
  return one_field("local_day = date(", "started_at", ", ") +
         one_field("local_hour = CAST(strftime('%H', ", "started_at", " AS INTEGER), ") +
         one_field("local_wday = CAST(strftime('%w', ", "started_at", " AS INTEGER)");
}

Result<std::string> current_zone(Connection& db) {
  auto stmt = VESK_TRY(db.prepare(kOffsetsSql));
  std::uint64_t digest = 14695981039346656037ull;
  for (;;) {
    auto more = VESK_TRY(stmt.step());
    if (!more) break;
    // Negative offsets wrap to their two's complement form, so zones west of UTC hash
    // consistently. The bytes are taken lowest first by shifting, which gives the same digest on
    // any byte order.
    const auto offset = static_cast<std::uint64_t>(stmt.int64(0));
    for (int shift = 0; shift < 64; shift += 8) {
      digest ^= (offset >> shift) & 0xFF;
      digest *= 1099511628211ull;
    }
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  // The digest catches new zone rules under an unchanged name, and the name catches a move to a
  // zone with equal offsets.
  return zone_name() + " " + hex;
}

Result<void> rederive(Connection& db, std::string_view zone, std::int64_t now_seconds) {
  // Every row changes: the indexes holding the fields and the session totals are built again once afterwards.
  auto triggers = VESK_TRY(session_totals::suspend(db));
  auto indexes = VESK_TRY(suspend_indexes(db, "sessions", {"local_day", "local_hour", "local_wday"}));
  VESK_TRY(db.exec("UPDATE sessions SET " + assignments_from_started_at()));
  VESK_TRY(restore_schema(db, indexes));
  VESK_TRY(session_totals::resume(db, triggers));
  // The zone is recorded after the rows have changed, in the caller's transaction, and always
  // under id 1, so the table's row is replaced rather than added to.
  auto record =
      VESK_TRY(db.prepare("INSERT INTO local_time_zone (id, zone, updated_at) VALUES (1, ?1, ?2) "
                          "ON CONFLICT(id) DO UPDATE SET zone = excluded.zone, updated_at = excluded.updated_at"));
  record.bind(1, zone).bind(2, now_seconds);
  return record.run();
}

Result<bool> refresh_if_zone_changed(Connection& db, std::int64_t now_seconds) {
  // Thousands of offsets are computed here before the write lock is taken. The plain BEGIN below
  // cannot nest, so the connection must not be in a transaction.
  auto zone = VESK_TRY(current_zone(db));
  VESK_TRY(db.exec("BEGIN IMMEDIATE"));
  // The lambda gathers every early return of VESK_TRY in one place, where the rollback follows.
  auto outcome = [&]() -> Result<bool> {
    std::optional<std::string> recorded;
    {
      auto stmt = VESK_TRY(db.prepare("SELECT zone FROM local_time_zone WHERE id = 1"));
      auto row = VESK_TRY(stmt.step());
      if (row) {
        recorded = VESK_TRY(stmt.checked_text(0));
      }
    }  // finished before the re-derive: an open read keeps the schema from changing
    // With no row yet, `recorded` is empty and unequal to any zone, so the first run derives the
    // fields as well.
    if (recorded == zone) return false;
    VESK_TRY(rederive(db, zone, now_seconds));
    return true;
  }();
  if (!outcome) {
    (void)db.exec("ROLLBACK");
    return outcome;
  }
  // An unchanged zone comes through here too, which ends its transaction and frees the write lock.
  if (auto r = db.exec("COMMIT"); !r) {
    (void)db.exec("ROLLBACK");
    return fail(r.error());
  }
  return outcome;
}

}  // namespace vesk::store::local_time
