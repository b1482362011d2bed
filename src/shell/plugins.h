// The shell operations the page may call besides the program's commands ("plugin:<module>|<operation>"):
// application version, clipboard text, the opener (editor links and reveal in the file manager), process
// restart and the updater. Each is a small class run on the window thread; each answers exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::shell {

// Receives the answer envelope (app/dispatch_wire.h).
using Respond = std::function<void(std::string envelope)>;

class ClipboardPlugin {
 public:
  // "plugin:clipboard|write_text" {text}: puts the text on the clipboard (and hands it to the clipboard manager,
  // so it survives the program).
  void write_text(const nlohmann::json& args, const Respond& respond) const;
};

class OpenerPlugin {
 public:
  // "plugin:opener|open_url" {url}: only editor links that begin with "vscode://file/"; others are refused
  // before anything is launched.
  void open_url(const nlohmann::json& args, const Respond& respond) const;
  // "plugin:opener|reveal_item_in_dir" {path}: asks the file manager to show the item
  // (org.freedesktop.FileManager1.ShowItems); when no file manager answers, opens the parent folder.
  void reveal_item_in_dir(const nlohmann::json& args, Respond respond) const;
};

class RestartPlugin {
 public:
  explicit RestartPlugin(std::vector<std::string> argv) : argv_(std::move(argv)) {}
  // "plugin:process|restart": replaces this process with a fresh start of our own executable, same arguments.
  // Answers only when that fails.
  void restart(const Respond& respond) const;

 private:
  std::vector<std::string> argv_;
};

// "plugin:updater|…": refused until the updater exists.
void refuse_updater(std::string_view command, const Respond& respond);

}  // namespace vesk::shell
