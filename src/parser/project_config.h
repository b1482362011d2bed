// config.json and the `config` member of the stored snapshot: one reader per record, shared by both places so a
// nested record accepts the same keys in each (its camelCase key or the snake_case second spelling). Only the top
// level differs: config.json says research_enabled/commit_docs, the snapshot researchEnabled/commitDocs.
// Every member is optional; absent and present-but-empty nested records stay distinct through write and read.
#pragma once

#include <string_view>

#include "core/app_error.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "parser/records.h"

namespace vesk::parser {

// The whole of config.json (bytes, not checked as UTF-8 beforehand). Errors: AppError::store with the reader's
// display text ("duplicate field `git` at line 1 column 15"); the scanner turns it into a "json" ParseIssue.
Result<ConfigInput> deserialize_config_input(std::string_view bytes);

// Stored form: every member under its first spelling, absent as null, nested records as objects.
void write_json(json::Writer& w, const WorkflowConfig& config);
void write_json(json::Writer& w, const GitConfig& config);
void write_json(json::Writer& w, const HooksConfig& config);
void write_json(json::Writer& w, const ProjectConfig& config);

// One record at the reader's position (object or array form; null is the caller's business).
Result<WorkflowConfig> read_workflow_config(json::Reader& r);
Result<GitConfig> read_git_config(json::Reader& r);
Result<HooksConfig> read_hooks_config(json::Reader& r);
Result<ConfigInput> read_config_input(json::Reader& r);
Result<ProjectConfig> read_project_config(json::Reader& r);

}  // namespace vesk::parser
