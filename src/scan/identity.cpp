// Project identity from the project folder: the name source is its last path component (or "project"), the
// hash text its canonical path (or the path as given when it cannot be resolved).
#include "scan/identity.h"

#include <stdlib.h>

#include <cstdio>
#include <memory>

#include "core/utf8.h"
#include "settings/input.h"

namespace vesk::scan {

namespace {

// The last normal component, or none for a file-system root, "." or "..".
std::string name_source_of(const std::filesystem::path& root_path) {
  std::string text = root_path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string name = std::filesystem::path(text).filename().native();
  if (name.empty() || name == "." || name == ".." || name == "/" || !utf8::is_valid(name)) return "project";
  return name;
}

std::string hash_text_of(const std::filesystem::path& root_path) {
  std::unique_ptr<char, decltype(&::free)> canonical(::realpath(root_path.c_str(), nullptr), &::free);
  if (canonical) return settings::display_path(std::filesystem::path(canonical.get()));
  return settings::display_path(root_path);
}

}  // namespace

std::string project_slug(std::string_view name_source) {
  std::string slug;
  slug.reserve(name_source.size());
  for (const char ch : name_source) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      slug += '-';  // one hyphen per character: continuation bytes add nothing
    }
  }
  const auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "project";
  const auto last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

std::string project_display_name(std::string_view name_source) {
  std::string name(name_source);
  for (char& c : name)
    if (c == '-' || c == '_') c = ' ';
  return name;
}

std::uint32_t fnv1a_low32(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return static_cast<std::uint32_t>(hash);
}

ProjectIdentity project_identity(const ProjectCandidate& candidate) {
  const std::string source = name_source_of(candidate.root_path);
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(fnv1a_low32(hash_text_of(candidate.root_path))));
  return {project_slug(source) + "-" + digits, project_display_name(source)};
}

}  // namespace vesk::scan
