// Stored snapshot JSON, written and read through the field tables (snapshot_json.h).
#include "parser/snapshot_json.h"

namespace vesk::parser {

std::string serialize_snapshot(const ProjectSnapshot& snapshot) {
  // The field tables in the header drive the text, nested records included, so a key changed there
  // changes the stored form without an edit here.
  return json::to_text(snapshot);
}

Result<ProjectSnapshot> deserialize_snapshot(std::string_view text) {
  return json::parse<ProjectSnapshot>(text);
}

std::string write_checklist_items_json(const std::vector<PlanChecklistItem>& items) {
  return json::to_text(items);
}

Result<std::vector<PlanChecklistItem>> read_checklist_items_json(std::string_view text) {
  // Shares the PlanChecklistItem table with the snapshot's own checklist, so the two stored forms
  // change together.
  return json::parse<std::vector<PlanChecklistItem>>(text);
}

std::string write_parse_issues_json(const std::vector<ParseIssue>& issues) {
  return json::to_text(issues);
}

}  // namespace vesk::parser
