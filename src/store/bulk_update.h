// Index suspension for changes that touch most rows of a table at once (a zone change re-deriving every session's
// local fields, a cache rebuild orphaning or re-attributing every session): the indexes that hold the changed
// columns are dropped, the rows changed, and the indexes built again from their own stored definitions — one sort
// each instead of an index update at a scattered place per row. Triggers are suspended the same way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "store/connection.h"

namespace vesk::store {

// The (name, CREATE statement) of each index (or trigger) of a table.
using SchemaDefinitions = std::vector<std::pair<std::string, std::string>>;

// Drops the indexes of `table` whose definition names one of `columns` and returns their definitions for
// restore_schema. The caller holds the transaction and has no statement of its own open on the connection. Table
// and column names are fixed pieces, never outside input.
Result<SchemaDefinitions> suspend_indexes(Connection& db, std::string_view table,
                                          std::initializer_list<std::string_view> columns);

// Drops every trigger on `table` and returns their definitions for restore_schema; same conditions as above.
Result<SchemaDefinitions> suspend_triggers(Connection& db, std::string_view table);

// Creates the objects again, in the order given.
Result<void> restore_schema(Connection& db, const SchemaDefinitions& objects);

// Below this many changed rows the per-row index updates cost less than rebuilding the indexes.
inline constexpr std::int64_t kBulkChangeRows = 5'000;

}  // namespace vesk::store
