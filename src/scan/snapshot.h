// Snapshot assembly: one ProjectSnapshot from one candidate: identity, milestones and phases, plans, where the
// project stands, its progress percent and next command. It never fails; whatever could not be read is a parse
// issue of the snapshot, and the rules always produce a complete snapshot from the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "parser/records.h"
#include "parser/roadmap.h"
#include "scan/candidate.h"
#include "scan/planning.h"

namespace vesk::scan {

struct BuiltSnapshot {
  parser::ProjectSnapshot snapshot;
  std::vector<parser::ParseIssue> issues;  // the same entries as snapshot.parse_issues
};

// Blocking (file reads): run it on a blocking worker. The candidate's discovery issues follow the planning
// folder's own.
BuiltSnapshot build_project_snapshot(const ProjectCandidate& candidate);

// The assembly rules on what was read (pure).
parser::ProjectSnapshot assemble_snapshot(const ProjectIdentity& identity, const ProjectCandidate& candidate,
                                          PlanningFolder folder);

// The roadmap when there is one, else MILESTONES.md's list (or none), no phases, progress 0 of 0.
parser::roadmap::ParsedRoadmap working_document(const PlanningFolder& folder);

// The percent when no PhasePlan decides it: the roadmap's checkbox percent when it has checkbox phases, else
// done tasks and checked checklist entries over all of them in the plan records (capped at 100), else 0.
std::uint8_t milestone_progress_from_roadmap(const parser::roadmap::ParsedRoadmap& document,
                                             const std::vector<PlanRecord>& records);

// The state's status marks the milestone as done: "complete"/"completed", or it mentions "milestone achieved",
// "milestone archived" or "shipped" (trimmed, ASCII letters compared without case).
bool status_means_complete(std::string_view status);

}  // namespace vesk::scan
