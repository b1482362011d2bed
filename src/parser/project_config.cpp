// Project configuration JSON, read and written through the field tables (project_config.h).
#include "parser/project_config.h"

namespace vesk::parser {

Result<ConfigInput> deserialize_config_input(std::string_view bytes) {
  return json::parse<ConfigInput>(bytes);
}

void write_json(json::Writer& w, const ProjectConfig& config) {
  json::write(w, config);
}

Result<ProjectConfig> read_project_config(json::Reader& r) {
  return json::read<ProjectConfig>(r);
}

}  // namespace vesk::parser
