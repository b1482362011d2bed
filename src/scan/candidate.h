// The two records that every step of a scan passes along: a found project's paths and its id and name.
// Paths stay as the walk produced them (scan root as given, then the names below it), never canonicalised:
// only the id and discovery's de-duplication look at canonical paths.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "parser/records.h"

namespace vesk::scan {

struct ProjectCandidate {
  std::filesystem::path root_path;      // the folder that holds the planning folder
  std::filesystem::path planning_path;  // root_path / ".planning"
  // Ignore files on the walk's way to it that were not read (too large, or past what one path may hold): they
  // might have hidden it. The snapshot reports each as a parse issue of the project.
  std::vector<parser::ParseIssue> discovery_issues{};
  friend bool operator==(const ProjectCandidate&, const ProjectCandidate&) = default;
};

struct ProjectIdentity {
  std::string id;    // slug, "-", eight lower-case hex digits
  std::string name;  // the folder name with "-" and "_" turned into spaces
  friend bool operator==(const ProjectIdentity&, const ProjectIdentity&) = default;
};

}  // namespace vesk::scan
