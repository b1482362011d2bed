// The shell operations the page may call besides the program's commands ("plugin:<module>|<operation>"):
// application version, clipboard text, the opener (editor links and reveal in the file manager), process
// restart and the updater. Each is a small class called on the window thread; each answers exactly once (the
// updater from a blocking worker).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime.h"
#include "shell/main_thread.h"
#include "updater/updater.h"

namespace vesk::shell {

// Receives the answer envelope (app/dispatch_wire.h).
using Respond = std::function<void(std::string envelope)>;

class ClipboardPlugin {
 public:
  // "plugin:clipboard|write_text" {text}: puts the text on the clipboard (and hands it to the clipboard manager,
  // so it survives the program).
  void write_text(const nlohmann::json& args, const Respond& respond) const;
};

// The root folders of the stored projects (blocking: it reads the cache); empty when there is no cache yet.
using ProjectRoots = std::function<std::vector<std::string>()>;

class OpenerPlugin {
 public:
  // Both operations check their path against `roots` on a blocking worker of `runtime` and do the rest on the
  // window thread through `queue`.
  OpenerPlugin(Runtime& runtime, MainThreadQueue& queue, ProjectRoots roots)
      : runtime_(runtime), queue_(queue), roots_(std::move(roots)) {}
  // "plugin:opener|open_url" {url}: only editor links "vscode://file/<path>" whose path is a stored project's
  // folder or lies inside one; others are refused before anything is launched.
  void open_url(const nlohmann::json& args, const Respond& respond) const;
  // "plugin:opener|reveal_item_in_dir" {path}: only a stored project's folder or a path inside one. Asks the file
  // manager to show the item (org.freedesktop.FileManager1.ShowItems); when no file manager answers, opens the
  // item's folder (the item itself when it is a folder, never a file) with the default handler.
  void reveal_item_in_dir(const nlohmann::json& args, Respond respond) const;

 private:
  // Runs `then` on the window thread when `path` is in scope; otherwise answers `refusal`.
  void when_in_scope(std::string path, std::string refusal, Respond respond,
                     std::function<void(std::string, Respond)> then) const;

  Runtime& runtime_;
  MainThreadQueue& queue_;
  ProjectRoots roots_;
};

class RestartPlugin {
 public:
  // `executable`: the program's path taken at start (after an update, /proc/self/exe names the replaced, deleted
  // file); `argv`: the arguments it was started with, the program name first.
  RestartPlugin(std::filesystem::path executable, std::vector<std::string> argv)
      : executable_(std::move(executable)), argv_(std::move(argv)) {}
  // "plugin:process|restart": answers at once, then, once the answer had time to reach the page, runs
  // `before_exec` (stops the watcher, closes the cache's free connections) and replaces this process with a
  // fresh start of `executable` with the same arguments but "--autostart", so the window comes back. When the
  // exec fails it prints one line and the program keeps running.
  void restart(const Respond& respond, std::function<void()> before_exec) const;

 private:
  std::filesystem::path executable_;
  std::vector<std::string> argv_;
};

// The arguments of a restart: the start's arguments without "--autostart".
std::vector<std::string> restart_arguments(const std::vector<std::string>& argv);

// "plugin:updater|check", "plugin:updater|download_and_install" and "plugin:resource|close". A check's offer is
// kept under a resource id that the page hands back to install it and releases when it is done with it. The
// network work runs on the blocking pool.
class UpdaterPlugin {
 public:
  UpdaterPlugin(updater::UpdaterSettings settings, std::filesystem::path executable)
      : settings_(std::move(settings)), executable_(std::move(executable)) {}
  // Answers null or {rid, version, currentVersion, date, body}.
  void check(Runtime& runtime, const Respond& respond);
  // {rid, onEvent}: downloads, checks and installs the offer; answers null.
  void download_and_install(Runtime& runtime, const nlohmann::json& args, const Respond& respond);
  // {rid}: forgets the offer; answers null, also for an unknown id.
  void close_resource(const nlohmann::json& args, const Respond& respond);

 private:
  updater::UpdaterSettings settings_;
  std::filesystem::path executable_;
  std::mutex mutex_;
  std::map<std::uint64_t, updater::Release> offers_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace vesk::shell
