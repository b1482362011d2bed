// Git's exclude-file locations. Only what finding the files needs of git's configuration syntax is read:
// sections, keys, quoting, escapes and comments; includes and conditional sections are not followed.
// Every read is capped: a ".git" file is one line, and one that is gigabytes (sparse, or a link to a device) is
// not a checkout but a trap. A linked checkout's files are read from the folder each is in, never through a link
// as the last component: a ".git" file that someone else wrote can name any folder, but not make us read a key
// file or a device as an exclude file.
#include "scan/git_excludes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/ascii.h"
#include "scan/folder_reader.h"

namespace vesk::scan {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii::to_lower(c);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii::is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && ascii::is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A ".git" file and "commondir" hold one path; the user's git configuration files are larger but not huge.
constexpr std::size_t kMaxGitFileBytes = 4096;
constexpr std::size_t kMaxConfigBytes = std::size_t{1} << 20;

// A regular file of at most `max_bytes`, links followed (the user's own configuration).
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return std::nullopt;
  out.resize(got);
  return out;
}

// A folder that a git file names, relative to the folder open as `base_fd` unless the text is absolute: not through
// a link as its last component (a trailing "/" would make the kernel follow one, so it goes), and without waiting
// on whatever else the name turns out to be.
Fd open_git_folder(int base_fd, std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return Fd(::openat(base_fd, text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// A value after "=", as git reads it: quotes group, escapes \\ \" \n \t \b, "#" or ";" outside quotes
// starts a comment, white space inside is kept as spaces and at the end dropped. `pos` ends past the line
// (a backslash before the newline continues the value on the next line).
std::string parse_value(std::string_view text, std::size_t& pos) {
  std::string out;
  bool quoted = false;
  std::size_t pending_spaces = 0;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '\n' && !quoted) break;
    if (c == '\r' && pos < text.size() && text[pos] == '\n') continue;
    if (!quoted && (c == '#' || c == ';')) {
      while (pos < text.size() && text[pos] != '\n') ++pos;
      continue;
    }
    if (!quoted && ascii::is_space(static_cast<unsigned char>(c))) {
      if (!out.empty()) ++pending_spaces;
      continue;
    }
    out.append(pending_spaces, ' ');
    pending_spaces = 0;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && pos < text.size()) {
      const char e = text[pos++];
      switch (e) {
        case '\n': break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'b':
          if (!out.empty()) out.pop_back();
          break;
        default: out += e; break;
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::filesystem::path expand_tilde(const std::string& value, const std::filesystem::path& home) {
  if (value == "~") return home;
  if (value.rfind("~/", 0) == 0) return home / value.substr(2);
  return value;
}

std::filesystem::path xdg_config_dir(const std::filesystem::path& home, std::string_view xdg_config_home) {
  if (!xdg_config_home.empty()) return std::filesystem::path(xdg_config_home);
  return home / ".config";
}

}  // namespace

std::optional<std::string> core_excludes_file_setting(std::string_view text) {
  std::optional<std::string> result;
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && ascii::is_space(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= text.size()) break;
    const char c = text[pos];
    if (c == '#' || c == ';') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
      continue;
    }
    if (c == '[') {
      const std::size_t close = text.find(']', pos);
      if (close == std::string_view::npos) break;
      std::string_view header = trim(text.substr(pos + 1, close - pos - 1));
      // [core] counts; [core "x"] and [core.x] are subsections of another name.
      section = header.find_first_of(" \t\".") == std::string_view::npos ? lower(header) : std::string();
      pos = close + 1;
      continue;
    }
    std::size_t key_end = pos;
    while (key_end < text.size() &&
           (ascii::is_alnum(static_cast<unsigned char>(text[key_end])) || text[key_end] == '-'))
      ++key_end;
    const std::string key = lower(text.substr(pos, key_end - pos));
    pos = key_end;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::optional<std::string> value;
    if (pos < text.size() && text[pos] == '=') {
      ++pos;
      value = parse_value(text, pos);
    } else {
      while (pos < text.size() && text[pos] != '\n') ++pos;
    }
    if (key.empty() && !value) ++pos;  // a stray character: step over it
    if (section == "core" && key == "excludesfile" && value) result = std::move(value);
  }
  return result;
}

std::filesystem::path global_excludes_file(const std::filesystem::path& home, std::string_view xdg_config_home) {
  const std::filesystem::path xdg = xdg_config_dir(home, xdg_config_home);
  // git reads the XDG file first and ~/.gitconfig after it, so a setting in ~/.gitconfig wins.
  std::optional<std::string> setting;
  for (const auto& file : {xdg / "git" / "config", home / ".gitconfig"}) {
    if (auto text = read_small_file(file, kMaxConfigBytes)) {
      if (auto value = core_excludes_file_setting(*text)) setting = std::move(value);
    }
  }
  if (setting && !setting->empty()) return expand_tilde(*setting, home);
  return xdg / "git" / "ignore";
}

std::filesystem::path global_excludes_file(const std::filesystem::path& home) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  return global_excludes_file(home, xdg != nullptr ? std::string_view(xdg) : std::string_view());
}

LinkedExclude read_linked_exclude(int work_tree_fd, const std::filesystem::path& work_tree) {
  LinkedExclude out;
  out.read.status = OpenStatus::Missing;
  const ReadFile dot_git = read_file_at(work_tree_fd, ".git", kMaxGitFileBytes);
  if (dot_git.status != OpenStatus::Ok) return out;
  std::string_view line = trim(dot_git.bytes);
  line = trim(line.substr(0, line.find('\n')));
  if (line.rfind("gitdir:", 0) != 0) return out;
  const std::string git_dir_text(trim(line.substr(7)));
  if (git_dir_text.empty()) return out;
  const Fd git_dir = open_git_folder(work_tree_fd, git_dir_text);
  if (!git_dir) return out;
  std::filesystem::path shown = work_tree / git_dir_text;  // an absolute text replaces the work tree

  // A linked worktree's own git folder names the shared one in "commondir"; info/exclude lives there.
  Fd common_dir;
  const ReadFile common = read_file_at(git_dir.get(), "commondir", kMaxGitFileBytes);
  if (common.status == OpenStatus::Ok) {
    const std::string common_text(trim(common.bytes));
    if (!common_text.empty()) {
      common_dir = open_git_folder(git_dir.get(), common_text);
      if (!common_dir) return out;
      shown /= common_text;
    }
  } else if (common.status != OpenStatus::Missing) {
    return out;  // a link, a FIFO, a device or a file far too large for one path
  }
  const OpenedFolder info = open_folder_at(common_dir ? common_dir.get() : git_dir.get(), "info");
  if (info.status != OpenStatus::Ok) return out;
  out.path = (shown / "info" / "exclude").native();
  out.read = read_file_at(info.fd.get(), "exclude", kMaxExcludeFileBytes);
  return out;
}

}  // namespace vesk::scan
