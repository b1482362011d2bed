// The progress messages of scan_projects and rebuild_cache (ScanEvent) and their result (ScanSummary).
// Messages are {"event":tag,"data":{snake_case keys}}, the tag being each variant's table name; the summary is
// camelCase like every command result.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/json_fields.h"

namespace vesk::scan {

namespace scan_event {
// First alternative of ScanEvent, so a default-constructed event is a Started with root_count 0.
// The defaulted operator== here and in the structs below is what lets std::variant compare two
// events: it checks that both hold the same alternative, then compares the members.
struct Started {
  std::uint64_t root_count = 0;
  friend bool operator==(const Started&, const Started&) = default;
};
// The json::Of<Started> parameter makes scan_event an associated namespace, so an unqualified
// json_table call finds this overload. It has to stay in the namespace of its struct.
constexpr auto json_table(json::Of<Started>) {
  return json::record<Started>("started", json::field("root_count", &Started::root_count));
}
struct RootStarted {
  std::string root_path;
  friend bool operator==(const RootStarted&, const RootStarted&) = default;
};
// A root "/home/u" gives {"event":"rootStarted","data":{"root_path":"/home/u"}}. Both strings in
// the table are part of the message format, so renaming the C++ member leaves the output alone
// while editing a string changes it.
constexpr auto json_table(json::Of<RootStarted>) {
  return json::record<RootStarted>("rootStarted", json::field("root_path", &RootStarted::root_path));
}
// An aggregate of three strings: initialised by position, swapped values compile without
// complaint, so keep the member order in step with the places that build it.
struct ProjectFound {
  std::string project_id;
  std::string project_name;
  std::string root_path;
  friend bool operator==(const ProjectFound&, const ProjectFound&) = default;
};
constexpr auto json_table(json::Of<ProjectFound>) {
  return json::record<ProjectFound>("projectFound", json::field("project_id", &ProjectFound::project_id),
                                    json::field("project_name", &ProjectFound::project_name),
                                    json::field("root_path", &ProjectFound::root_path));
}
// Unlike ProjectFound it carries no root_path; a reader that needs the root must keep it from the
// earlier message and join on project_id.
struct ProjectParsed {
  std::string project_id;
  std::string project_name;
  friend bool operator==(const ProjectParsed&, const ProjectParsed&) = default;
};
constexpr auto json_table(json::Of<ProjectParsed>) {
  return json::record<ProjectParsed>("projectParsed", json::field("project_id", &ProjectParsed::project_id),
                                     json::field("project_name", &ProjectParsed::project_name));
}
struct ProjectParseError {
  std::string project_id;
  std::string project_name;
  std::string file_path;  // the project's planning folder
  std::string message;
  friend bool operator==(const ProjectParseError&, const ProjectParseError&) = default;
};
constexpr auto json_table(json::Of<ProjectParseError>) {
  return json::record<ProjectParseError>("projectParseError", json::field("project_id", &ProjectParseError::project_id),
                                         json::field("project_name", &ProjectParseError::project_name),
                                         json::field("file_path", &ProjectParseError::file_path),
                                         json::field("message", &ProjectParseError::message));
}
// Holds the same three counts as ScanSummary, but under snake_case keys: discovered_count here is
// discoveredCount there. A count added to one has to be added to the other, in struct and table,
// to keep them alike.
struct Finished {
  std::uint64_t discovered_count = 0;
  std::uint64_t parsed_count = 0;
  std::uint64_t error_count = 0;
  friend bool operator==(const Finished&, const Finished&) = default;
};
constexpr auto json_table(json::Of<Finished>) {
  return json::record<Finished>("finished", json::field("discovered_count", &Finished::discovered_count),
                                json::field("parsed_count", &Finished::parsed_count),
                                json::field("error_count", &Finished::error_count));
}
}  // namespace scan_event

using ScanEvent = std::variant<scan_event::Started, scan_event::RootStarted, scan_event::ProjectFound,
                               scan_event::ProjectParsed, scan_event::ProjectParseError, scan_event::Finished>;

// The variant's table name: "started", "rootStarted", "projectFound", "projectParsed", "projectParseError",
// "finished".
std::string_view tag(const ScanEvent& event);
// {"event":tag,"data":{...}}: every variant has a data object, keys in table order.
std::string to_json(const ScanEvent& event);

struct ScanSummary {
  std::uint64_t discovered_count = 0;
  std::uint64_t parsed_count = 0;
  std::uint64_t error_count = 0;

  // Defined in events.cpp because json_table below returns auto: its body must have been seen
  // before code that uses it can compile.
  std::string to_json() const;
  friend bool operator==(const ScanSummary&, const ScanSummary&) = default;
};
// The name "ScanSummary" is no event tag: the summary is written with json::to_text, not with the
// tagged_text that wraps a ScanEvent in "event" and "data".
constexpr auto json_table(json::Of<ScanSummary>) {
  return json::record<ScanSummary>("ScanSummary", json::field("discoveredCount", &ScanSummary::discovered_count),
                                   json::field("parsedCount", &ScanSummary::parsed_count),
                                   json::field("errorCount", &ScanSummary::error_count));
}

}  // namespace vesk::scan
