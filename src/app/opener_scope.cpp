// The opener's path scope: split at "/", empty parts dropped, compared part by part; and the one folder a reveal
// may open when no file manager answers. A path that ends in "/" names its item all the same: "tool.jar/" is the
// file tool.jar to everyone but lstat (which says ENOTDIR), so the slashes go before anything is looked at.
#include "app/opener_scope.h"

#include <sys/stat.h>

#include <vector>

namespace vesk::dispatch {

namespace {

// The parts of an absolute path, or none for a relative one or one with "." or "..".
std::optional<std::vector<std::string_view>> parts_of(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view part = path.substr(pos, next - pos);
    if (part == "." || part == "..") return std::nullopt;
    if (!part.empty()) parts.push_back(part);
    pos = next + 1;
  }
  return parts;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool path_within_projects(std::string_view path, std::span<const std::string> project_roots) {
  if (path.find('\0') != std::string_view::npos) return false;
  const auto parts = parts_of(path);
  if (!parts) return false;
  for (const auto& root : project_roots) {
    const auto root_parts = parts_of(root);
    // A stored root of "/" alone would admit everything; the scan never stores one.
    if (!root_parts || root_parts->empty() || root_parts->size() > parts->size()) continue;
    bool inside = true;
    for (std::size_t i = 0; i < root_parts->size() && inside; ++i) inside = (*root_parts)[i] == (*parts)[i];
    if (inside) return true;
  }
  return false;
}

std::string item_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::optional<std::string> folder_to_open(std::string_view path) {
  auto is_folder = [](const std::string& p) {
    struct stat st {};
    return !p.empty() && ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  const std::string item = item_path(path);
  if (is_folder(item)) return item;
  const std::size_t slash = item.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string holder = item_path(item.substr(0, slash == 0 ? 1 : slash));
  if (is_folder(holder)) return holder;
  return std::nullopt;
}

std::optional<std::string> vscode_link_path(std::string_view url) {
  constexpr std::string_view kPrefix = "vscode://file/";
  if (!url.starts_with(kPrefix)) return std::nullopt;
  const std::string_view encoded = url.substr(kPrefix.size());
  std::string path = "/";
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '?' || c == '#') return std::nullopt;  // a query or fragment is more than a path
    if (c != '%') {
      path += c;
      continue;
    }
    const int high = i + 1 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    const int low = i + 2 < encoded.size() ? hex_value(encoded[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

}  // namespace vesk::dispatch
