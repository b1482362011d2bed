// Fuzzes the strict JSON reader through its three stored-text entry points: any input either fails with a
// positioned message or reads to a value that writes and reads back unchanged. Deep nesting, huge numbers and
// broken UTF-8 must never crash, hang or overflow the stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.h"
#include "parser/project_config.h"
#include "parser/snapshot_json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_error(const vesk::AppError& error) {
  check(error.message().find(" at line ") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto list = vesk::json::read_string_list(text); !list) check_error(list.error());

  {
    vesk::json::Reader r(text);
    if (auto skipped = r.skip_value(); !skipped) check_error(skipped.error());
  }

  if (auto snapshot = vesk::parser::deserialize_snapshot(text)) {
    const auto written = vesk::parser::serialize_snapshot(*snapshot);
    auto again = vesk::parser::deserialize_snapshot(written);
    check(again.has_value() && *again == *snapshot);
    check(vesk::parser::serialize_snapshot(*again) == written);
  } else {
    check_error(snapshot.error());
  }

  if (auto config = vesk::parser::deserialize_config_input(text)) {
    const auto project = vesk::parser::ProjectConfig::from_input(*config);
    vesk::json::Writer w;
    vesk::parser::write_json(w, project);
    const std::string written = std::move(w).take();
    vesk::json::Reader r(written);
    auto back = vesk::parser::read_project_config(r);
    check(back.has_value() && *back == project);
  } else {
    check_error(config.error());
  }
  return 0;
}
