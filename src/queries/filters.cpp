// Reading GlobalSessionFilters from the parsed `filters` argument through its field table, so its failure texts
// are the ones every other argument record gives.
#include "queries/filters.h"

namespace vesk::queries {

json::value::Read<GlobalSessionFilters> read_global_session_filters(const nlohmann::json& value) {
  static constexpr auto kTable = json_table(json::Of<GlobalSessionFilters>{});
  return json::value::read_object<GlobalSessionFilters>(value, kTable);
}

}  // namespace vesk::queries
