/*
 * Takes the instance lock on temporary data folders and checks who ends up owning it. A folder
 * that is already held is not an error: acquire still returns a lock, and owned() tells the two
 * outcomes apart, while an error means the lock file itself cannot be used. Ownership lasts as
 * long as the lock object or the process holding it, so the tests free a folder by ending one of
 * these. The bus name is checked beside the lock, since starts on one folder must agree on it and
 * other folders must get another.
 */
#include "app/instance_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/lock_holder.h"
#include "support/temp_dir.h"

namespace vesk::instance {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // The mask drops the file type and keeps the permission bits, so a plain private folder compares
  // equal to 0700.
  return st.st_mode & 07777;
}

InstanceLock acquired(const std::filesystem::path& folder) {
  auto lock = InstanceLock::acquire(folder);
  // There is no lock to return on an error, so this throws, which GoogleTest reports as a failure
  // of the running test.
  if (!lock) throw std::runtime_error(lock.error().debug());
  return std::move(*lock);
}

TEST(InstanceLock, TheFirstStartOwnsItsFolderAndALaterOneFindsItHeld) {
  testing::TempDir dir;
  // Neither part of this path exists yet: acquire has to create the folders as well as the file.
  const auto folder = dir / "data/com.tolvane.vesk-dashboard";
  std::optional<InstanceLock> first = acquired(folder);
  EXPECT_TRUE(first->owned());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / kLockFileName), 0600u);

  // Both locks live in one process, so the lock has to belong to the open file, as flock's does; a
  // POSIX record lock would be granted to the same process again.
  const InstanceLock later = acquired(folder);
  EXPECT_FALSE(later.owned());
  EXPECT_EQ(later.bus_name(), first->bus_name());

  // Ending the first frees the folder for the next start.
  first.reset();
  // The later lock is still alive here, so this also shows that a lock that is not owned does not
  // keep the folder held.
  EXPECT_TRUE(acquired(folder).owned());
}

TEST(InstanceLock, ProgramsOnOtherFoldersNeverMeet) {
  testing::TempDir dir;
  const InstanceLock a = acquired(dir / "a");
  const InstanceLock b = acquired(dir / "b");
  EXPECT_TRUE(a.owned());
  EXPECT_TRUE(b.owned());
  EXPECT_NE(a.bus_name(), b.bus_name());
}

TEST(InstanceLock, AFolderReachedThroughALinkIsTheSameFolder) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
  const InstanceLock real = acquired(dir / "real");
  const InstanceLock linked = acquired(dir / "linked");
  EXPECT_TRUE(real.owned());
  EXPECT_FALSE(linked.owned());
  EXPECT_EQ(linked.bus_name(), real.bus_name());
}

TEST(InstanceLock, AnotherProcessHoldsItUntilItEndsEvenByACrash) {
  testing::TempDir dir;
  const auto folder = dir / "data";
  // The child creates only the lock file, so the folder must be there before it starts.
  std::filesystem::create_directories(folder);
  app::testing_support::OtherProcess other(folder);
  EXPECT_FALSE(acquired(folder).owned());
  // Returns only after the child has been waited for, so the kernel has already released its lock
  // when the next line tries.
  other.kill();
  EXPECT_TRUE(acquired(folder).owned());
}

TEST(InstanceLock, ALockFileThatIsNoRegularFileIsRefusedAndNotFollowed) {
  testing::TempDir dir;
  const auto target = dir / "elsewhere.txt";
  vesk::testing::write_file(target, "kept");
  struct Case {
    std::string_view name;
    void (*make)(const std::filesystem::path& lock, const std::filesystem::path& target);
  };
  const Case cases[] = {
      {"a link", [](const auto& lock, const auto& to) { std::filesystem::create_symlink(to, lock); }},
      {"a folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }},
      {"a pipe", [](const auto& lock, const auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case its own folder, with the space after the article replaced: "a link" becomes
    // "a_link".
    const auto folder = dir / std::string(c.name).replace(1, 1, "_");
    std::filesystem::create_directories(folder);
    c.make(folder / kLockFileName, target);
    auto lock = InstanceLock::acquire(folder);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind(), AppError::Kind::Io);
    EXPECT_NE(lock.error().message().find(kLockFileName), std::string::npos) << lock.error().message();
  }
  // The link pointed here, so following it to write or truncate would have changed this text.
  EXPECT_EQ(vesk::testing::read_file(target), "kept");
}

// The name is a valid well-known bus name for any path, stays the same from one version to the next, and differs
// between folders.
TEST(InstanceLock, BusNamesStandForTheirFolder) {
  // The whole name is pinned, so a change in how it is derived fails here even if the new name is
  // well formed.
  EXPECT_EQ(bus_name_for("/home/u/.local/share/com.tolvane.vesk-dashboard"),
            "com.tolvane.VeskDashboard.Data_8bb531c568e8c3cc");
  // An empty path, the root, non-ASCII letters, a space, a control byte and a byte that is not
  // UTF-8: none of them may reach the name.
  for (std::string_view folder : {"", "/", "/home/ü/.données/com.tolvane.vesk-dashboard", "/a b/\x01\xff"}) {
    const std::string name = bus_name_for(folder);
    ASSERT_EQ(name.size(), std::string_view("com.tolvane.VeskDashboard.Data_").size() + 16) << name;
    ASSERT_TRUE(name.starts_with("com.tolvane.VeskDashboard.Data_")) << name;
    // The prefix ends in its only underscore, so what follows the last one is the 16 digits. The
    // cast is needed because isxdigit is undefined for negative char values.
    for (char c : name.substr(name.rfind('_') + 1)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << name;
  }
  EXPECT_NE(bus_name_for("/d/a"), bus_name_for("/d/b"));
}

}  // namespace
}  // namespace vesk::instance
