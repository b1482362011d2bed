// The opener's scope: a path is shown or opened only when it is a stored project's folder or lies inside one, and
// the default handler is given only a folder.
#include "app/opener_scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vesk::dispatch {
namespace {

namespace fs = std::filesystem;

TEST(OpenerScope, OnlyProjectFoldersAndWhatLiesInsideThem) {
  const std::vector<std::string> roots = {"/home/ada/work/app", "/home/ada/notes/", "relative/project"};
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"/home/ada/work/app", true},
      {"/home/ada/work/app/", true},
      {"/home/ada/work/app/src/main.cpp", true},
      {"/home/ada//work/app/.planning", true},
      {"/home/ada/notes", true},
      {"/home/ada/work", false},       // the folder above a project
      {"/home/ada/work/app2", false},  // a sibling whose name begins the same
      {"/home/ada/work/app/../../.ssh/id_ed25519", false},
      {"/home/ada/work/app/./x", false},
      {"/tmp/evil.desktop", false},
      {"/", false},
      {"", false},
      {"relative/project", false},
      {"home/ada/work/app", false},
      {std::string("/home/ada/work/app/\0x", 20), false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_within_projects(c.path, roots), c.allowed) << c.path;
  EXPECT_FALSE(path_within_projects("/home/ada/work/app", {}));
  EXPECT_FALSE(path_within_projects("/etc/passwd", std::vector<std::string>{"/"}));  // a root of "/" admits nothing
}

// When no file manager shows an item, its folder is opened with the default handler, which is only ever given a
// folder: an item that is a file (also written with a trailing slash, which the scope check lets through), a
// link or a device gives the folder that holds it; a name below a file gives nothing.
TEST(OpenerScope, TheDefaultHandlerIsOnlyGivenAFolder) {
  vesk::testing::TempDir t;
  const fs::path project = t / "project";
  vesk::testing::make_tree(project, {{"tool.jar", "PK"}, {"src/main.cpp", "int main() {}"}});
  fs::create_symlink(project / "tool.jar", project / "linked.jar");
  fs::create_directory_symlink(project / "src", project / "linked-src");
  struct Case {
    std::string path;  // below the project
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"tool.jar/", ""},
      {"tool.jar//", ""},
      {"tool.jar", ""},
      {"src/main.cpp/", "/src"},
      {"src", "/src"},
      {"src///", "/src"},
      {"", ""},
      {"linked.jar/", ""},
      {"linked-src/", ""},  // a link is not opened, its folder is
      {"missing/", ""},
      {"tool.jar/inside", std::nullopt},  // lstat says ENOTDIR, and its "folder" is the file
      {"tool.jar/inside/", std::nullopt},
      {"missing/deeper", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = project.string() + "/" + c.path;
    const auto folder = folder_to_open(path);
    if (!c.folder) {
      EXPECT_EQ(folder, std::nullopt) << c.path;
      continue;
    }
    EXPECT_EQ(folder, project.string() + *c.folder) << c.path;
  }
  EXPECT_EQ(item_path(project.string() + "/tool.jar///"), project.string() + "/tool.jar");
  EXPECT_EQ(item_path("/"), "/");
}

TEST(OpenerScope, EditorLinksDecodeToTheirPath) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"vscode://file/home/ada/work/app", "/home/ada/work/app"},
      {"vscode://file/home/ada/My%20App/x%2Fy", "/home/ada/My App/x/y"},
      {"vscode://file/home/ada/caf%C3%A9", "/home/ada/caf\xC3\xA9"},
      {"vscode://file/home/ada/%2e%2e/x", "/home/ada/../x"},  // decoded, then refused by the scope
      {"vscode://file/home/ada/%zz", std::nullopt},
      {"vscode://file/home/ada/%2", std::nullopt},
      {"vscode://file/home/ada/%00", std::nullopt},
      {"vscode://file/home/ada/app?windowId=1", std::nullopt},
      {"vscode://file/home/ada/app#x", std::nullopt},
      {"vscode://settings/x", std::nullopt},
      {"https://example.com/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vscode_link_path(c.url), c.path) << c.url;
  EXPECT_FALSE(path_within_projects(*vscode_link_path("vscode://file/home/ada/app/%2e%2e/.ssh"),
                                    std::vector<std::string>{"/home/ada/app"}));
}

}  // namespace
}  // namespace vesk::dispatch
