// Launch at login: the autostart entry written, overwritten and removed, its Exec quoting, where it lives, and
// what a broken autostart folder gives (Settings texts that name the entry and carry the system's error).
#include "commands/launch_at_login.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vesk::commands {
namespace {

namespace fs = std::filesystem;

LaunchAtLogin make(const fs::path& autostart_dir, fs::path exe = "/opt/Vesk Dashboard/vesk-dashboard") {
  return LaunchAtLogin("Vesk Dashboard", std::move(exe), {"--autostart"}, autostart_dir);
}

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(LaunchAtLogin, EnableWritesTheEntryAndDisableRemovesIt) {
  vesk::testing::TempDir dir;
  auto entry = make(dir / "config" / "autostart");
  EXPECT_FALSE(entry.is_enabled());
  ASSERT_TRUE(entry.enable());
  EXPECT_TRUE(entry.is_enabled());
  EXPECT_EQ(entry.entry_path(), dir / "config" / "autostart" / "com.tolvane.vesk-dashboard.desktop");
  const std::string first = vesk::testing::read_file(entry.entry_path());
  EXPECT_EQ(first,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vesk Dashboard\n"
            "Exec=\"/opt/Vesk Dashboard/vesk-dashboard\" --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  // On again over an existing entry: the same text, no error, no temporary file left beside it.
  ASSERT_TRUE(entry.enable());
  EXPECT_EQ(entries_in(entry.autostart_dir()), 1u);

  // Off, off again (nothing there: "off" already holds), and on: the same bytes as the first time.
  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(entry.is_enabled());
  EXPECT_TRUE(entry.disable());
  ASSERT_TRUE(entry.enable());
  EXPECT_EQ(vesk::testing::read_file(entry.entry_path()), first);
  EXPECT_EQ(entries_in(entry.autostart_dir()), 1u);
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
  for (const char* exe : {"/a\nb", "/a\tb", "/a\x7f", ""}) {
    auto result = make(dir / "autostart", exe).enable();
    ASSERT_FALSE(result) << exe;
    EXPECT_EQ(result.error().kind(), AppError::Kind::Settings);
    EXPECT_NE(result.error().message().find("cannot write autostart entry"), std::string::npos)
        << result.error().message();
  }
  EXPECT_FALSE(fs::exists(dir / "autostart"));
}

// A broken autostart folder: each failure is Settings "cannot write|remove autostart entry <path>: <system
// text> (os error N)", the text the settings view recognises by "autostart".
TEST(LaunchAtLogin, BrokenFoldersFailWithTheEntryAndTheSystemText) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& config);
    bool enable;
    const char* system_text;  // empty: succeeds
  };
  const Case cases[] = {
      {"autostart is a file, on", [](const fs::path& c) { vesk::testing::write_file(c / "autostart", "x"); }, true,
       "Not a directory (os error 20)"},
      {"autostart is a file, off", [](const fs::path& c) { vesk::testing::write_file(c / "autostart", "x"); }, false,
       ""},
      {"config folder is a file, on", [](const fs::path& c) { vesk::testing::write_file(c, "x"); }, true,
       "Not a directory (os error 20)"},
      {"a folder with the entry's name, on",
       [](const fs::path& c) { fs::create_directories(c / "autostart" / LaunchAtLogin::kEntryName / "inner"); }, true,
       "Is a directory (os error 21)"},
      {"a folder with the entry's name, off",
       [](const fs::path& c) { fs::create_directories(c / "autostart" / LaunchAtLogin::kEntryName); }, false,
       "Is a directory (os error 21)"},
      {"no config folder at all, off", [](const fs::path&) {}, false, ""},
  };
  for (const auto& c : cases) {
    vesk::testing::TempDir dir;
    const auto config = dir / "config";
    c.arrange(config);
    auto entry = make(config / "autostart");
    auto result = c.enable ? entry.enable() : entry.disable();
    if (std::string_view(c.system_text).empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().message();
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind(), AppError::Kind::Settings) << c.name;
    const std::string verb = c.enable ? "write" : "remove";
    EXPECT_EQ(result.error().message(),
              "cannot " + verb + " autostart entry " + entry.entry_path().string() + ": " + c.system_text)
        << c.name;
    EXPECT_FALSE(fs::exists(entry.entry_path().string() + ".tmp")) << c.name;
  }
}

// rename() replaces a link in the entry's place; the file the link pointed to keeps its bytes.
TEST(LaunchAtLogin, AnEntryThatIsALinkIsReplacedNotFollowed) {
  vesk::testing::TempDir dir;
  auto entry = make(dir / "autostart");
  vesk::testing::write_file(dir / "elsewhere.desktop", "someone else's file\n");
  fs::create_directories(entry.autostart_dir());
  fs::create_symlink(dir / "elsewhere.desktop", entry.entry_path());
  // A stale temporary file from an interrupted write, here a link too: never written through.
  fs::create_symlink(dir / "elsewhere.desktop", entry.entry_path().string() + ".tmp");

  ASSERT_TRUE(entry.enable());
  EXPECT_FALSE(fs::is_symlink(entry.entry_path()));
  EXPECT_EQ(vesk::testing::read_file(entry.entry_path()), *entry.entry_text());
  EXPECT_EQ(vesk::testing::read_file(dir / "elsewhere.desktop"), "someone else's file\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry.entry_path().string() + ".tmp")));

  fs::remove(entry.entry_path());
  fs::create_symlink(dir / "elsewhere.desktop", entry.entry_path());
  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(fs::exists(fs::symlink_status(entry.entry_path())));
  EXPECT_TRUE(fs::exists(dir / "elsewhere.desktop"));
}

TEST(LaunchAtLogin, CurrentProcessUsesTheConfigFolderAndOurExecutable) {
  vesk::testing::TempDir dir;
  auto entry = LaunchAtLogin::for_current_process(dir.path());
  EXPECT_EQ(entry.autostart_dir(), dir / "autostart");
  EXPECT_EQ(entry.executable(), fs::read_symlink("/proc/self/exe"));
  auto text = entry.entry_text();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Exec=" + quote_exec_argument(fs::read_symlink("/proc/self/exe").string()) + " --autostart\n"),
            std::string::npos);
}

// $XDG_CONFIG_HOME when absolute; unset, empty or relative falls back to ~/.config.
TEST(LaunchAtLogin, ConfigFolderFollowsXdgConfigHome) {
  struct Case {
    const char* value;  // nullptr: unset
    const char* expected;
  };
  for (auto c : {Case{"/elsewhere/cfg", "/elsewhere/cfg"}, Case{nullptr, "/home/u/.config"},
                 Case{"", "/home/u/.config"}, Case{"relative/cfg", "/home/u/.config"}}) {
    vesk::testing::ScopedEnv config_home("XDG_CONFIG_HOME", c.value);
    EXPECT_EQ(user_config_dir("/home/u"), fs::path(c.expected)) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace vesk::commands
