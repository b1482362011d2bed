// The watcher's path rules.
#include "watcher/paths.h"

#include <string>
#include <vector>

namespace vesk::watcher {

namespace {

// The names are views into the string given to components(), so that string must outlive this
// value.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> names;
};

Components components(const std::string& text) {
  Components out;
  // Kept apart from the names because "/a" and "a" both yield the single name "a".
  out.absolute = !text.empty() && (text.front() == '/' || text.front() == '\\');
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto cut = rest.find_first_of("/\\");
    const auto part = rest.substr(0, cut);
    // "a//./b/" yields "a" and "b". A ".." is kept as an ordinary name and not resolved.
    if (!part.empty() && part != ".") out.names.push_back(part);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

std::string_view final_component(const std::string& text) {
  std::string_view rest(text);
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  const auto cut = rest.find_last_of("/\\");
  // For text made only of separators nothing is left, and the result is empty.
  return cut == std::string_view::npos ? rest : rest.substr(cut + 1);
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ca = components(a.native());
  const auto cb = components(b.native());
  return ca.absolute == cb.absolute && ca.names == cb.names;
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root) {
  const auto cp = components(path.native());
  const auto cr = components(root.native());
  // The size test also keeps `cp.names[i]` in range below.
  if (cp.absolute != cr.absolute || cp.names.size() < cr.names.size()) return false;
  for (std::size_t i = 0; i < cr.names.size(); ++i) {
    // Whole names are compared, so "/a/bc" does not start with "/a/b", though its text does.
    if (cp.names[i] != cr.names[i]) return false;
  }
  return true;
}

bool is_planning_folder(const std::filesystem::path& path) {
  return final_component(path.native()) == ".planning";
}

bool has_jsonl_extension(const std::filesystem::path& path) {
  const auto name = final_component(path.native());
  const auto dot = name.rfind('.');
  // "a.b.jsonl" passes with its last dot at 3, "a.jsonl.bak" fails on "bak", and ".jsonl" fails
  // here with its dot at 0.
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "jsonl";
}

}  // namespace vesk::watcher
