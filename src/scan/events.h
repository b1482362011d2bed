// The progress messages of scan_projects and rebuild_cache (ScanEvent) and their result (ScanSummary).
// Messages are {"event":tag,"data":{snake_case keys}}; the summary is camelCase like every command result.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/json_writer.h"

namespace vesk::scan {

namespace scan_event {
struct Started {
  std::uint64_t root_count = 0;
  friend bool operator==(const Started&, const Started&) = default;
};
struct RootStarted {
  std::string root_path;
  friend bool operator==(const RootStarted&, const RootStarted&) = default;
};
struct ProjectFound {
  std::string project_id;
  std::string project_name;
  std::string root_path;
  friend bool operator==(const ProjectFound&, const ProjectFound&) = default;
};
struct ProjectParsed {
  std::string project_id;
  std::string project_name;
  friend bool operator==(const ProjectParsed&, const ProjectParsed&) = default;
};
struct ProjectParseError {
  std::string project_id;
  std::string project_name;
  std::string file_path;  // the project's planning folder
  std::string message;
  friend bool operator==(const ProjectParseError&, const ProjectParseError&) = default;
};
struct Finished {
  std::uint64_t discovered_count = 0;
  std::uint64_t parsed_count = 0;
  std::uint64_t error_count = 0;
  friend bool operator==(const Finished&, const Finished&) = default;
};
}  // namespace scan_event

using ScanEvent = std::variant<scan_event::Started, scan_event::RootStarted, scan_event::ProjectFound,
                               scan_event::ProjectParsed, scan_event::ProjectParseError, scan_event::Finished>;

// "started", "rootStarted", "projectFound", "projectParsed", "projectParseError", "finished".
std::string_view tag(const ScanEvent& event);
// {"event":tag,"data":{...}}: every variant has a data object, keys in declaration order.
std::string to_json(const ScanEvent& event);

struct ScanSummary {
  std::uint64_t discovered_count = 0;
  std::uint64_t parsed_count = 0;
  std::uint64_t error_count = 0;

  // {"discoveredCount":…,"parsedCount":…,"errorCount":…}
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const ScanSummary&, const ScanSummary&) = default;
};

}  // namespace vesk::scan
