// The autostart entry as the desktop reads it: GIO (what GNOME's session and most others use to start autostart
// entries) loads the file and its Exec line splits back into [program path, "--autostart"] for awkward paths,
// and desktop-file-validate accepts it. GIO is linked into this test program only; the app never uses it.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "commands/launch_at_login.h"
#include "support/temp_dir.h"

namespace vesk::commands {
namespace {

namespace fs = std::filesystem;

// A real executable (GIO refuses an entry whose program does not exist).
fs::path make_executable(const fs::path& path) {
  vesk::testing::write_file(path, "#!/bin/sh\nexit 0\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return path;
}

// The argument vector a desktop starts for the entry: the Exec value (desktop-entry string escapes undone), the
// field code "%%" expanded (the only field code an entry of ours holds), split by GLib's shell rules, as
// g_desktop_app_info_launch does. Read through GDesktopAppInfo, or through a plain GKeyFile where GIO cannot load
// the entry (see the test).
std::vector<std::string> launched_argv(const fs::path& entry_file, bool through_app_info, std::string& error) {
  std::string commandline;
  if (through_app_info) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_file.c_str());
    if (info == nullptr) {
      error = "GIO refused the entry";
      return {};
    }
    commandline = g_app_info_get_commandline(G_APP_INFO(info));
    g_object_unref(info);
  } else {
    GKeyFile* file = g_key_file_new();
    GError* load_error = nullptr;
    gchar* exec = nullptr;
    if (g_key_file_load_from_file(file, entry_file.c_str(), G_KEY_FILE_NONE, &load_error)) {
      exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &load_error);
    }
    g_key_file_free(file);
    if (exec == nullptr) {
      error = load_error ? load_error->message : "no Exec";
      if (load_error) g_error_free(load_error);
      return {};
    }
    commandline = exec;
    g_free(exec);
  }
  std::string expanded;
  for (std::size_t i = 0; i < commandline.size(); ++i) {
    expanded += commandline[i];
    if (commandline[i] == '%' && i + 1 < commandline.size() && commandline[i + 1] == '%') ++i;
  }
  gchar** argv = nullptr;
  GError* parse_error = nullptr;
  if (!g_shell_parse_argv(expanded.c_str(), nullptr, &argv, &parse_error)) {
    error = parse_error->message;
    g_error_free(parse_error);
    return {};
  }
  std::vector<std::string> out;
  for (gchar** arg = argv; *arg != nullptr; ++arg) out.emplace_back(*arg);
  g_strfreev(argv);
  return out;
}

// GDesktopAppInfo checks that the Exec program exists before it expands field codes, so it refuses an entry whose
// program path holds "%" (written "%%", as the entry format requires): those paths are decoded with GLib's key
// file reader and shell parser alone, the same steps its launch takes.
TEST(AutostartEntry, ExecRoundTripsThroughGioForAwkwardPaths) {
  vesk::testing::TempDir dir;
  for (const char* name : {
           "plain/vesk-dashboard",
           "with blanks/Vesk Dashboard",
           "quote\"d/it's \"here\"",
           "dollar/$HOME $(true) ${x}",
           "back`tick`/`id`",
           "back\\slash/a\\b\\\\c\\",
           "Grüße/Ärger ñ 日本",
           "mixed/ $`\"\\ é ' ; & | * ? [ ] # ~",
           "percent/100%% %U %f",
           "all/ $`\"\\% é ' ; & | * ? [ ] # ~",
       }) {
    const auto program = make_executable(dir / "bin" / name);
    const auto config = dir / "config" / fs::path(name).parent_path();
    LaunchAtLogin entry(std::string(LaunchAtLogin::kAppName), program, {"--autostart"}, config / "autostart");
    ASSERT_TRUE(entry.enable()) << name;
    const bool gio_loads = std::string_view(name).find('%') == std::string_view::npos;
    std::string error;
    const auto argv = launched_argv(entry.entry_path(), gio_loads, error);
    EXPECT_EQ(argv, (std::vector<std::string>{program.string(), "--autostart"})) << name << ": " << error;
  }
}

TEST(AutostartEntry, DesktopFileValidateAcceptsTheEntry) {
  vesk::testing::TempDir dir;
  const auto program = make_executable(dir / "bin" / "Vesk Dashboard $%");
  LaunchAtLogin entry(std::string(LaunchAtLogin::kAppName), program, {"--autostart"}, dir / "autostart");
  ASSERT_TRUE(entry.enable());
  const std::string command = "desktop-file-validate '" + entry.entry_path().string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(output, "");  // not even a hint or a warning
}

}  // namespace
}  // namespace vesk::commands
