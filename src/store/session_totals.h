// The session totals (per local day and source; per source, local hour and weekday; per project and source; per
// project, source and local day) that triggers on sessions keep in step. A change to most rows at once drops the
// triggers for its length and rebuilds the totals from one pass over the sessions afterwards: cheaper than a
// trigger round per row, and done inside the caller's transaction so a failure restores the triggers too.
#pragma once

#include "core/app_error.h"
#include "store/bulk_update.h"
#include "store/connection.h"

namespace vesk::store::session_totals {

// Empties the five tables and fills them from one pass over the sessions, folded here: one read instead of the
// five grouped sorts of session_measures::rebuild_sql, with the same result.
Result<void> rebuild(Connection& db);

// Drops the triggers that keep the totals; the caller holds the transaction or savepoint.
Result<SchemaDefinitions> suspend(Connection& db);

// Rebuilds the totals, counts the bulk change in session_changes (whose triggers were dropped too) and creates
// the triggers again from their stored definitions.
Result<void> resume(Connection& db, const SchemaDefinitions& triggers);

}  // namespace vesk::store::session_totals
