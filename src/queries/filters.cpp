// Reading GlobalSessionFilters from the parsed `filters` argument, through the shared record reader so its
// failure texts are the ones every other argument record gives.
#include "queries/filters.h"

#include <utility>

namespace vesk::queries {

namespace {

using json::FieldSpec;
using json::Presence;

constexpr FieldSpec kFields[] = {
    {"source", Presence::Optional},        {"projectId", Presence::Optional},     {"startedAfter", Presence::Optional},
    {"startedBefore", Presence::Optional}, {"durationMinMs", Presence::Optional}, {"durationMaxMs", Presence::Optional},
    {"tokensMin", Presence::Optional},     {"tokensMax", Presence::Optional},     {"unmatchedOnly", Presence::Optional},
};
static_assert(std::size(kFields) == kGlobalSessionFilterKeys.size());

constexpr json::RecordSpec kSpec{"struct GlobalSessionFilters", kFields, true};

template <class T, class Read>
json::value::Read<void> read_into(std::optional<T>& field, const nlohmann::json& v, Read read) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  auto value = read(v);
  if (!value) return tl::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

}  // namespace

json::value::Read<GlobalSessionFilters> read_global_session_filters(const nlohmann::json& value) {
  GlobalSessionFilters filters;
  auto read = json::value::read_record(value, kSpec,
                                       [&](std::size_t index, const nlohmann::json& v) -> json::value::Read<void> {
                                         switch (index) {
                                           case 0: return read_into(filters.source, v, json::value::read_string);
                                           case 1: return read_into(filters.project_id, v, json::value::read_string);
                                           case 2: return read_into(filters.started_after, v, json::value::read_i64);
                                           case 3: return read_into(filters.started_before, v, json::value::read_i64);
                                           case 4: return read_into(filters.duration_min_ms, v, json::value::read_i64);
                                           case 5: return read_into(filters.duration_max_ms, v, json::value::read_i64);
                                           case 6: return read_into(filters.tokens_min, v, json::value::read_i64);
                                           case 7: return read_into(filters.tokens_max, v, json::value::read_i64);
                                           default: return read_into(filters.unmatched_only, v, json::value::read_bool);
                                         }
                                       });
  if (!read) return tl::unexpected(std::move(read.error()));
  return filters;
}

}  // namespace vesk::queries
