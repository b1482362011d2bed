// Where git keeps the exclude files that apply besides `.gitignore`: the user's global excludes file
// (core.excludesFile of the user's git configuration, else git's default location) and a repository's
// info/exclude, also for linked checkouts whose ".git" is a file pointing at the real git folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::scan {

// The last core.excludesFile value of one git configuration text (sections and keys compared without regard
// to case, quotes and escapes resolved, comments dropped); none when the text sets none.
std::optional<std::string> core_excludes_file_setting(std::string_view config_text);

// The global excludes file git would read for this user: core.excludesFile from ~/.gitconfig, else from
// $XDG_CONFIG_HOME/git/config (~/.config/git/config when that variable is unset or empty), with "~/"
// expanded against `home`; else $XDG_CONFIG_HOME/git/ignore (~/.config/git/ignore). The file may not exist.
std::filesystem::path global_excludes_file(const std::filesystem::path& home, std::string_view xdg_config_home);

// The same, reading XDG_CONFIG_HOME from the environment.
std::filesystem::path global_excludes_file(const std::filesystem::path& home);

// info/exclude of the repository whose work tree is `work_tree` (the folder that holds ".git"): inside the
// ".git" folder, or, when ".git" is a file ("gitdir: …"), inside the common git folder it leads to.
// None when a ".git" file cannot be read or understood.
std::optional<std::filesystem::path> repository_exclude_file(const std::filesystem::path& work_tree);

}  // namespace vesk::scan
