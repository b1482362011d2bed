// Asset lookup and content types. The table is small (a dozen files), but sorted anyway, so a binary search
// costs nothing to keep.
#include "shell/assets.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vesk::shell {

// Finds an embedded file by binary search in the path-sorted table, and picks a content type from
// the last extension of a path. The two lookups are independent and share no state. A found entry
// points into the caller's table, so it lives only as long as that table.
const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  // The search stops at the first path not less than the wanted one, which may be a neighbour or
  // the end.
  if (it == table.end() || it->path != path || it->data == nullptr) return nullptr;
  return &*it;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has its dot at 3 and slash at
  // 5, so no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const auto ext = path.substr(dot);
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace vesk::shell
