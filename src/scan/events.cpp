// ScanEvent progress messages and the ScanSummary result.
#include "scan/events.h"

#include <type_traits>

namespace vesk::scan {

std::string_view tag(const ScanEvent& event) {
  static constexpr std::string_view kTags[] = {"started",       "rootStarted",       "projectFound",
                                               "projectParsed", "projectParseError", "finished"};
  return kTags[event.index()];
}

std::string to_json(const ScanEvent& event) {
  json::Writer w;
  w.begin_object();
  w.key("event").string(tag(event));
  w.key("data").begin_object();
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, scan_event::Started>) {
          w.key("root_count").unsigned_integer(e.root_count);
        } else if constexpr (std::is_same_v<T, scan_event::RootStarted>) {
          w.key("root_path").string(e.root_path);
        } else if constexpr (std::is_same_v<T, scan_event::ProjectFound>) {
          w.key("project_id").string(e.project_id);
          w.key("project_name").string(e.project_name);
          w.key("root_path").string(e.root_path);
        } else if constexpr (std::is_same_v<T, scan_event::ProjectParsed>) {
          w.key("project_id").string(e.project_id);
          w.key("project_name").string(e.project_name);
        } else if constexpr (std::is_same_v<T, scan_event::ProjectParseError>) {
          w.key("project_id").string(e.project_id);
          w.key("project_name").string(e.project_name);
          w.key("file_path").string(e.file_path);
          w.key("message").string(e.message);
        } else {
          w.key("discovered_count").unsigned_integer(e.discovered_count);
          w.key("parsed_count").unsigned_integer(e.parsed_count);
          w.key("error_count").unsigned_integer(e.error_count);
        }
      },
      event);
  w.end_object();
  w.end_object();
  return std::move(w).take();
}

void ScanSummary::write(json::Writer& w) const {
  w.begin_object();
  w.key("discoveredCount").unsigned_integer(discovered_count);
  w.key("parsedCount").unsigned_integer(parsed_count);
  w.key("errorCount").unsigned_integer(error_count);
  w.end_object();
}

std::string ScanSummary::to_json() const {
  json::Writer w;
  write(w);
  return std::move(w).take();
}

}  // namespace vesk::scan
