// The sessions view's four charts over the filtered sessions: sessions per day by source, tokens per day of the top
// five projects (the rest as "Other"), the time-of-day histogram and the weekday distribution, all of one state of
// the cache (one deferred read transaction).
#pragma once

#include "core/app_error.h"
#include "queries/filters.h"
#include "queries/records.h"
#include "queries/session_figures.h"
#include "store/connection.h"

namespace vesk::queries::global {

// The four series in one deferred transaction. Sessions without a start time, and sessions whose start SQLite's
// date functions cannot place on a calendar, are in no series. Errors: "invalid session source", SQLite's message.
// With `figures`, a filter the session totals cannot answer folds the kept copy of the session figures when it is
// of the state this transaction reads (reading a new one when the filter would read most sessions); the answer is
// the same either way.
Result<GlobalChartData> load_global_chart_data(store::Connection& db, const GlobalSessionFilters& filters,
                                               SessionFigureCache* figures = nullptr);

}  // namespace vesk::queries::global
