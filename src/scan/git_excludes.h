// Where git keeps the exclude files that apply besides `.gitignore`: the user's global excludes file
// (core.excludesFile of the user's git configuration, else git's default location) and a repository's
// info/exclude, also for linked checkouts whose ".git" is a file pointing at the real git folder. The files of a
// linked checkout lie in a tree someone else wrote and are read as confined as the tree itself (folder_reader.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scan/folder_reader.h"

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

// An info/exclude file holds rules, not data: a larger one is not read.
inline constexpr std::size_t kMaxExcludeFileBytes = std::size_t{1} << 20;

struct LinkedExclude {
  std::string path;  // the file as the ".git" file and "commondir" name it, for messages; empty when not reached
  ReadFile read;     // Missing when there is no usable ".git" file or git folder
};

// The info/exclude of the linked checkout (a worktree or submodule) whose work tree is open as `work_tree_fd` and
// named `work_tree`: its ".git" file ("gitdir: …", at most 4 KiB), the git folder that names, that folder's
// "commondir" (at most 4 KiB; the shared git folder) and that folder's info/exclude (at most 1 MiB). Every file
// must be a regular file and every folder a folder, none of them a link as its last component, and nothing is
// opened in a way that could wait (a FIFO). The git folder may lie anywhere: a worktree's lies outside it.
LinkedExclude read_linked_exclude(int work_tree_fd, const std::filesystem::path& work_tree);

}  // namespace vesk::scan
