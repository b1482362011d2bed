// What the opener may show or open for the page: only a stored project's folder or something inside one. The page
// passes paths it got from the cache; a page that was made to pass another path (any absolute path, a link to a
// script) must not get the desktop to open it. Paths compare component by component, as stored (the display text
// of the path the scan walked); "." and ".." components are refused rather than resolved. When no file manager shows
// an item, the desktop's default handler opens its folder instead, and it is only ever handed a folder: it would
// run a file it was given (a ".jar" under java, a ".desktop" entry).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::dispatch {

// True when `path` is absolute, has no "." or ".." component, and equals one of `project_roots` or lies below one.
bool path_within_projects(std::string_view path, std::span<const std::string> project_roots);

// `path` without its trailing slashes ("/" stays): the item a reveal names, whatever it turns out to be.
std::string item_path(std::string_view path);

// The folder to hand the default handler for revealing `path`: the item itself when it is a folder, else the
// folder that holds it; each checked with lstat, so a link or anything but a folder is never handed on. None
// when neither is a folder (the item does not exist and neither does its folder, or a name on the way is a file).
std::optional<std::string> folder_to_open(std::string_view path);

// The absolute path an editor link "vscode://file/<percent-encoded path>" names, or none when `url` is not such a
// link or its escapes are broken (or decode to a NUL byte).
std::optional<std::string> vscode_link_path(std::string_view url);

}  // namespace vesk::dispatch
