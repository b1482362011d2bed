// The real-data folder of the tests and whether a test can read it.
#include "support/realdata.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace vesk::testing {

std::filesystem::path realdata_dir() {
  if (const char* dir = std::getenv("VESK_REALDATA_DIR"); dir != nullptr && *dir != '\0') return dir;
  return std::filesystem::path(VESK_REALDATA_DIR);
}

std::optional<std::string> realdata_missing() {
  std::error_code ec;
  const auto dir = realdata_dir();
  if (std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return "no real data at " + dir.string() + " (a checkout without ../shared/realdata beside it)";
}

bool realdata_required() {
  const char* required = std::getenv("VESK_REALDATA_REQUIRED");
  return required != nullptr && std::string_view(required) == "1";
}

}  // namespace vesk::testing
