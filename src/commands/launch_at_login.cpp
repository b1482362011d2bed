// The autostart entry file. Written to a temporary file beside it (a name the session does not read, since it
// does not end in ".desktop"), synced, and renamed over the entry, so a crash or a power cut never leaves half an
// entry that the session would try to run. Removal treats a missing entry as done.
#include "commands/launch_at_login.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "settings/input.h"

namespace vesk::commands {

namespace {

bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// An Exec argument that needs no quotes: letters, digits and a few safe punctuation marks.
bool is_plain_argument(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '/' || c == '=' || c == ',' || c == '+' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Closes the descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; the error of close() (a delayed write error on some file systems), or 0.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return (fd >= 0 && ::close(fd) != 0) ? errno : 0;
  }

 private:
  int fd_;
};

// Flushes a folder's entries to disk. File systems that cannot sync a folder (EINVAL) have nothing to flush.
int sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes `text` to a new file at `temporary` and syncs it. 0, or the errno of the first failing step.
int write_synced_file(const std::filesystem::path& temporary, std::string_view text) {
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return errno;  // left by an interrupted write
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return errno;
  if (int err = write_all(fd.get(), text)) return err;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::filesystem::path user_config_dir(const std::filesystem::path& home) {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  return home / ".config";
}

LaunchAtLogin::LaunchAtLogin(std::string app_name, std::filesystem::path executable, std::vector<std::string> args,
                             std::filesystem::path autostart_dir)
    : app_name_(std::move(app_name)),
      executable_(std::move(executable)),
      args_(std::move(args)),
      autostart_dir_(std::move(autostart_dir)) {}

LaunchAtLogin LaunchAtLogin::for_current_process(const std::filesystem::path& config_dir) {
  std::error_code ec;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) executable.clear();  // entry_text() refuses an unknown path
  return LaunchAtLogin(std::string(kAppName), std::move(executable), {"--autostart"}, config_dir / "autostart");
}

Result<std::string> LaunchAtLogin::entry_text() const {
  const auto refused = [&](std::string_view why) {
    return fail(AppError::settings("cannot write autostart entry " + settings::display_path(entry_path()) + ": " +
                                   std::string(why)));
  };
  if (executable_.empty()) return refused("the path of the running program is not known");
  if (has_control_character(executable_.native()) || has_control_character(app_name_)) {
    return refused("the program path holds a line break or another control character");
  }
  std::string exec = quote_exec_argument(executable_.native());
  for (const auto& arg : args_) {
    if (has_control_character(arg)) return refused("a launch argument holds a control character");
    exec += ' ';
    exec += is_plain_argument(arg) ? arg : quote_exec_argument(arg);
  }
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + app_name_ + "\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<void> LaunchAtLogin::enable() const {
  const std::string text = VESK_TRY(entry_text());
  const auto target = entry_path();
  const auto failed = [&](int error) {
    return fail(AppError::settings("cannot write autostart entry " + settings::display_path(target) + ": " +
                                   os_error_text(error))
                    .with_os_error(error));
  };

  std::error_code ec;
  const bool created = std::filesystem::create_directories(autostart_dir_, ec);
  if (ec) return failed(ec.value());
  if (created) {
    // The new folder's own name must reach the disk too, or a power cut loses the folder with the entry.
    if (int err = sync_folder(autostart_dir_.parent_path())) return failed(err);
  }

  auto temporary = target;
  temporary += ".tmp";
  const auto drop_temporary = [&] { ::unlink(temporary.c_str()); };
  if (int err = write_synced_file(temporary, text)) {
    drop_temporary();
    return failed(err);
  }
  if (int err = sync_folder(autostart_dir_)) {
    drop_temporary();
    return failed(err);
  }
  // rename() replaces a link in the entry's place with the file; the link's target is never touched.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int err = errno;
    drop_temporary();
    return failed(err);
  }
  if (int err = sync_folder(autostart_dir_)) return failed(err);
  return {};
}

Result<void> LaunchAtLogin::disable() const {
  const auto target = entry_path();
  const auto failed = [&](int error) {
    return fail(AppError::settings("cannot remove autostart entry " + settings::display_path(target) + ": " +
                                   os_error_text(error))
                    .with_os_error(error));
  };
  if (::unlink(target.c_str()) != 0) {
    const int err = errno;
    // No entry (or no autostart folder at all): the wanted end state already holds.
    if (err == ENOENT || err == ENOTDIR) return {};
    return failed(err);
  }
  if (int err = sync_folder(autostart_dir_)) return failed(err);
  return {};
}

bool LaunchAtLogin::is_enabled() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(entry_path(), ec);
}

}  // namespace vesk::commands
