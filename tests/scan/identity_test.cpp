// Project identity: slug, display name and the hash of the canonical project path.
#include "scan/identity.h"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using vesk::testing::TempDir;

std::string hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v));
  return buf;
}

TEST(ProjectIdentity, SlugAndName) {
  struct Case {
    const char* source;
    const char* slug;
    const char* name;
  };
  const Case cases[] = {
      {"My App (beta)", "my-app--beta", "My App (beta)"},
      {"data_tools-api", "data-tools-api", "data tools api"},
      {"---", "project", "   "},
      {"Ünïcode", "n-code", "Ünïcode"},  // each non-ASCII character is one hyphen, whatever its length
      {"日本語", "project", "日本語"},   // only non-ASCII letters: nothing is left of the slug
      {"ÀB", "b", "ÀB"},                 // upper case beyond ASCII is not lowered
      {"  x  ", "x", "  x  "},
      {"a__b", "a--b", "a  b"},  // runs stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(project_slug(c.source), c.slug) << c.source;
    EXPECT_EQ(project_display_name(c.source), c.name) << c.source;
  }
}

TEST(ProjectIdentity, HashValues) {
  EXPECT_EQ(hex8(fnv1a_low32("abc")), "0541574b");
  EXPECT_EQ(hex8(fnv1a_low32("")), "84222325");
}

TEST(ProjectIdentity, IdFromCanonicalPath) {
  TempDir t;
  fs::create_directories(t / "one" / "my-app");
  fs::create_directories(t / "two" / "my-app");
  const auto a = project_identity({t / "one" / "my-app", t / "one" / "my-app" / ".planning"});
  const auto b = project_identity({t / "two" / "my-app", t / "two" / "my-app" / ".planning"});
  EXPECT_EQ(a.id, "my-app-" + hex8(fnv1a_low32((t / "one" / "my-app").string())));
  EXPECT_EQ(a.name, "my app");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.substr(0, 7), b.id.substr(0, 7));

  // Through a link: same digits (canonical path), but slug and name from the link's own name.
  fs::create_directory_symlink(t / "one" / "my-app", t / "Other_Name");
  const auto linked = project_identity({t / "Other_Name", t / "Other_Name" / ".planning"});
  EXPECT_EQ(linked.id, "other-name-" + a.id.substr(7));
  EXPECT_EQ(linked.name, "Other Name");
  // A path spelled with "." and ".." hashes as its canonical form.
  EXPECT_EQ(project_identity({t / "two" / ".." / "one" / "." / "my-app", {}}).id, a.id);
}

TEST(ProjectIdentity, MissingFolderHashesThePathAsGiven) {
  TempDir t;
  const fs::path gone = t / "gone" / "app";
  EXPECT_EQ(project_identity({gone, gone / ".planning"}).id, "app-" + hex8(fnv1a_low32(gone.string())));
}

TEST(ProjectIdentity, UnusableNamesFallBackToProject) {
  for (const fs::path& p : {fs::path("/"), fs::path("/tmp/\xff\xfe"), fs::path("/tmp/x/..")}) {
    const auto id = project_identity({p, p / ".planning"});
    EXPECT_EQ(id.id.substr(0, 8), "project-") << p;
    EXPECT_EQ(id.name, "project") << p;
  }
  EXPECT_EQ(project_identity({"/tmp/trailing/", {}}).name, "trailing");
}

}  // namespace
}  // namespace vesk::scan
