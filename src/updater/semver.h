// Semantic versions: strict parse of "MAJOR.MINOR.PATCH[-pre][+build]" and precedence by the semver rules
// (pre-releases sort below their release, build metadata does not count). "v1.0" and "1.0" are not versions.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers after "-", empty for a release
};

std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: less, equal or greater (equal also for versions that differ only in build metadata).
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace vesk::updater
