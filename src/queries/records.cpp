// JSON texts of the query records, written from their field tables (records.h).
#include "queries/records.h"

namespace vesk::queries {

std::string ProjectSummary::to_json() const {
  return json::to_text(*this);
}
std::string Portfolio::to_json() const {
  return json::to_text(*this);
}
std::string PhasePanel::to_json() const {
  return json::to_text(*this);
}
std::string ProjectChartData::to_json() const {
  return json::to_text(*this);
}
std::string GlobalChartData::to_json() const {
  return json::to_text(*this);
}

std::string to_json(const std::vector<MilestoneSummary>& milestones) {
  return json::to_text(milestones);
}

}  // namespace vesk::queries
