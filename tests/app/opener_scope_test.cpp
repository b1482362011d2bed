// The opener's scope: a path is shown or opened only when it is a stored project's folder or lies inside one.
#include "app/opener_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::dispatch {
namespace {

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
