// Launch at login: the autostart entry written, overwritten and removed, its Exec quoting, and where it lives.
#include "commands/launch_at_login.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::commands {
namespace {

LaunchAtLogin make(const vesk::testing::TempDir& dir,
                   std::filesystem::path exe = "/opt/Vesk Dashboard/vesk-dashboard") {
  return LaunchAtLogin("Vesk Dashboard", std::move(exe), {"--autostart"}, dir / "config" / "autostart");
}

TEST(LaunchAtLogin, EnableWritesTheEntryAndDisableRemovesIt) {
  vesk::testing::TempDir dir;
  auto entry = make(dir);
  EXPECT_FALSE(entry.is_enabled());
  ASSERT_TRUE(entry.enable());
  EXPECT_TRUE(entry.is_enabled());
  EXPECT_EQ(entry.entry_path(), dir / "config" / "autostart" / "com.tolvane.vesk-dashboard.desktop");
  EXPECT_EQ(vesk::testing::read_file(entry.entry_path()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vesk Dashboard\n"
            "Exec=\"/opt/Vesk Dashboard/vesk-dashboard\" --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  // On again over an existing entry: the same text, no error.
  ASSERT_TRUE(entry.enable());
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(entry.autostart_dir()), std::filesystem::directory_iterator()),
      1);

  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(entry.is_enabled());
  auto again = entry.disable();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), AppError::Kind::Settings);
}

TEST(LaunchAtLogin, ExecArgumentsAreQuoted) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : {Case{"/usr/bin/app", R"("/usr/bin/app")"}, Case{"/a b/c", R"("/a b/c")"}, Case{"/a\"b", R"("/a\\"b")"},
                 Case{"/a$b`c", R"("/a\\$b\\`c")"}, Case{"/a\\b", R"("/a\\\\b")"}, Case{"/100%/x", R"("/100%%/x")"}}) {
    EXPECT_EQ(quote_exec_argument(c.in), c.out) << c.in;
  }
}

TEST(LaunchAtLogin, PathsAnExecLineCannotCarryAreRefused) {
  vesk::testing::TempDir dir;
  for (const char* exe : {"/a\nb", ""}) {
    auto result = make(dir, exe).enable();
    ASSERT_FALSE(result) << exe;
    EXPECT_EQ(result.error().kind(), AppError::Kind::Settings);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "config" / "autostart" / "com.tolvane.vesk-dashboard.desktop"));
}

TEST(LaunchAtLogin, CurrentProcessUsesTheConfigFolderAndOurExecutable) {
  vesk::testing::TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto entry = LaunchAtLogin::for_current_process();
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");

  EXPECT_EQ(entry.autostart_dir(), dir / "autostart");
  auto text = entry.entry_text();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(quote_exec_argument(std::filesystem::read_symlink("/proc/self/exe").string()) + " --autostart"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::commands
