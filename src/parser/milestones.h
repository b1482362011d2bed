// Milestone lists of ROADMAP.md and MILESTONES.md: every flattened line that looks like a milestone entry (a
// bullet, or a "Milestone:" label) names one milestone, numbered in document order. In ROADMAP.md a bullet counts
// only under a heading that says "milestone": a roadmap's other bullets are phases, plans and criteria. A
// document that names none still has one milestone, {1, "Milestone"}, so a project always has one to show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser_error.h"
#include "parser/records.h"

namespace vesk::parser::roadmap {

// Errors: ParserError::InvalidUtf8. Never empty.
ParseResult<std::vector<MilestoneIdentity>> parse_milestone_list(std::string_view bytes);

// The milestone name one flattened line gives, if any.
std::optional<std::string> parse_milestone_line(std::string_view line);

// The milestones of the flattened lines (possibly none), indexed from 1.
std::vector<MilestoneIdentity> collect_milestones(const std::vector<std::string>& lines);

// One flattened ROADMAP.md line, read in document order: a heading line ("# …") opens a milestone section when
// it holds "milestone" in any case and closes it otherwise; a bullet gives a name only inside such a section,
// a "Milestone:" label anywhere.
std::optional<std::string> parse_roadmap_milestone_line(std::string_view line, bool& in_milestone_section);

// The milestones of a roadmap's flattened lines (possibly none), indexed from 1.
std::vector<MilestoneIdentity> collect_roadmap_milestones(const std::vector<std::string>& lines);

// Removes a leading run of status emoji (U+2705, U+26D4, U+274C, U+1F6AB); a space or anything else ends it.
std::string_view strip_status_emoji(std::string_view text);

}  // namespace vesk::parser::roadmap
