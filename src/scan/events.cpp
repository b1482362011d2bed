// ScanEvent progress messages and the ScanSummary result, written from their field tables (events.h).
#include "scan/events.h"

namespace vesk::scan {

std::string_view tag(const ScanEvent& event) {
  return json::tag(event);
}

std::string to_json(const ScanEvent& event) {
  return json::tagged_text(event);
}

std::string ScanSummary::to_json() const {
  return json::to_text(*this);
}

}  // namespace vesk::scan
