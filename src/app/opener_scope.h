// What the opener may show or open for the page: only a stored project's folder or something inside one. The page
// passes paths it got from the cache; a page that was made to pass another path (any absolute path, a link to a
// script) must not get the desktop to open it. Paths compare component by component, as stored (the display text
// of the path the scan walked); "." and ".." components are refused rather than resolved.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::dispatch {

// True when `path` is absolute, has no "." or ".." component, and equals one of `project_roots` or lies below one.
bool path_within_projects(std::string_view path, std::span<const std::string> project_roots);

// The absolute path an editor link "vscode://file/<percent-encoded path>" names, or none when `url` is not such a
// link or its escapes are broken (or decode to a NUL byte).
std::optional<std::string> vscode_link_path(std::string_view url);

}  // namespace vesk::dispatch
