// Shell operations. Argument texts follow the command dispatcher's ("invalid args `text` for command …").
#include "shell/plugins.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <linux/close_range.h>
#include <unistd.h>
#include <asio/post.hpp>

#include "app/dispatch_permissions.h"
#include "app/dispatch_wire.h"
#include "app/opener_scope.h"
#include "commands/args.h"
#include "core/json_writer.h"
#include "shell/gobject_ptr.h"

namespace vesk::shell {

namespace {

// Carries out shell requests from the page and answers them with envelopes through a Respond
// callback. The argument helpers send a refusal themselves and return nullopt, so a caller that
// gets nullopt must return without answering again. The clipboard is written directly on the
// calling thread, while the opener checks its scope on the blocking pool and comes back to the
// window thread through the queue. A restart answers first and runs later from a timer. The
// updater works on the pool, so its offers and id counter are shared between threads under a
// mutex.
std::string ok_null() {
  return dispatch::ok_envelope("null");
}

// The required text argument `key`, or the refusal already sent.
std::optional<std::string> text_argument(std::string_view command, const nlohmann::json& args, std::string_view key,
                                         const Respond& respond) {
  commands::Args reader(std::string(command), args.is_object() ? args : nlohmann::json());
  auto value = reader.required_text(key);
  if (!value) {
    respond(dispatch::err_text_envelope(value.error()));
    return std::nullopt;
  }
  return std::move(*value);
}

std::string file_uri(const std::string& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// Opens a folder with the desktop's default handler.
bool open_folder(const std::string& folder, std::string& error_text) {
  GError* raw = nullptr;
  const std::string uri = file_uri(folder);
  if (uri.empty()) {
    error_text = "not an absolute path: " + folder;
    return false;
  }
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    error_text = error ? error->message : "cannot open " + folder;
    return false;
  }
  return true;
}

// Opens the folder that holds `path` with the default handler, or `path` itself when it is a folder (not a link):
// the handler is never given a file, which it might run (dispatch::folder_to_open decides).
void open_folder_of(const std::string& path, const Respond& respond) {
  const std::optional<std::string> folder = dispatch::folder_to_open(path);
  std::string error_text;
  if (!folder) {
    respond(dispatch::err_text_envelope("cannot open the folder of " + path));
  } else if (open_folder(*folder, error_text)) {
    respond(ok_null());
  } else {
    respond(dispatch::err_text_envelope(error_text));
  }
}

// Keeps the path and the callback alive across the asynchronous bus call. Ownership passes through
// the call's user data and is taken back in on_show_items_done.
struct RevealRequest {
  std::string path;
  Respond respond;
};

void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
  // GIO calls back once for success, error or timeout, so taking ownership here frees the request
  // on both ways out.
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  if (reply) {
    g_variant_unref(reply);
    request->respond(ok_null());
    return;
  }
  // No file manager on the bus (or it refused): the item's folder is the next best thing.
  open_folder_of(request->path, request->respond);
}

}  // namespace

void ClipboardPlugin::write_text(const nlohmann::json& args, const Respond& respond) const {
  auto text = text_argument("plugin:clipboard|write_text", args, "text", respond);
  if (!text) return;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // GTK copies the text, so `text` may go away when this function returns.
  gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
  gtk_clipboard_store(clipboard);
  respond(ok_null());
}

// Two thread hops: the roots are read on the pool because that blocks, then `then` is posted back
// because it launches handlers from the window thread. The plugin and its queue must outlive the
// posted task, which holds `this`.
void OpenerPlugin::when_in_scope(std::string path, std::string refusal, Respond respond,
                                 std::function<void(std::string, Respond)> then) const {
  asio::post(runtime_.blocking_pool(), [this, path = std::move(path), refusal = std::move(refusal),
                                        respond = std::move(respond), then = std::move(then)]() mutable {
    const std::vector<std::string> roots = roots_ ? roots_() : std::vector<std::string>();
    if (!dispatch::path_within_projects(path, roots)) {
      // This refusal is sent from the pool worker, so `respond` must be callable off the window
      // thread.
      respond(dispatch::err_text_envelope(refusal));
      return;
    }
    queue_.post([path = std::move(path), respond = std::move(respond), then = std::move(then)]() mutable {
      then(std::move(path), std::move(respond));
    });
  });
}

void OpenerPlugin::open_url(const nlohmann::json& args, const Respond& respond) const {
  auto url = text_argument("plugin:opener|open_url", args, "url", respond);
  if (!url) return;
  // The path is extracted only from a link that passed the first check; failing either step leaves
  // nullopt and gives the same refusal.
  const auto path = dispatch::opener_url_allowed(*url) ? dispatch::vscode_link_path(*url) : std::nullopt;
  const std::string refusal = "Not allowed to open url " + *url;
  if (!path) {
    respond(dispatch::err_text_envelope(refusal));
    return;
  }
  // The path serves the scope check alone; the handler receives the whole link as the page sent
  // it.
  when_in_scope(*path, refusal, respond, [url = *url](std::string, Respond respond) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
      GErrorPtr error(raw);
      respond(dispatch::err_text_envelope(error ? error->message : "cannot open " + url));
      return;
    }
    respond(ok_null());
  });
}

void OpenerPlugin::reveal_item_in_dir(const nlohmann::json& args, Respond respond) const {
  auto path = text_argument("plugin:opener|reveal_item_in_dir", args, "path", respond);
  if (!path) return;
  // file_uri doubles as the test for an absolute path, so a relative one gets its own message
  // before any thread hop.
  if (file_uri(*path).empty()) {
    respond(dispatch::err_text_envelope("not an absolute path: " + *path));
    return;
  }
  when_in_scope(*path, "Not allowed to reveal " + *path + ": it is not a project folder", std::move(respond),
                [](std::string path, Respond respond) {
                  const std::string uri = file_uri(dispatch::item_path(path));
                  GError* raw = nullptr;
                  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
                  GErrorPtr error(raw);
                  // Without a session bus there is nobody to ask, so the fallback runs at once.
                  // `respond` is still intact here; it is moved into the request only further
                  // down.
                  if (bus == nullptr) {
                    open_folder_of(path, respond);
                    return;
                  }
                  auto owned_bus = adopt(bus);
                  const char* uris[] = {uri.c_str(), nullptr};
                  auto request = std::make_unique<RevealRequest>(RevealRequest{path, std::move(respond)});
                  // The "^as" format copies the null-terminated list, so `uris` and `uri` may die
                  // when this lambda ends. After 5000 ms without a reply the callback runs with an
                  // error and opens the folder instead.
                  g_dbus_connection_call(owned_bus.get(), "org.freedesktop.FileManager1",
                                         "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
                                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                         nullptr, &on_show_items_done, request.release());
                });
}

// The first entry is kept whatever it says, since it is the program name. Every later
// "--autostart" goes: {"app", "--autostart", "x", "--autostart"} becomes {"app", "x"}.
std::vector<std::string> restart_arguments(const std::vector<std::string>& argv) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0 && argv[i] == "--autostart") continue;
    out.push_back(argv[i]);
  }
  return out;
}

namespace {

// Owns the argument strings that the exec call's pointer array refers to, so it must live until
// execv has been called.
struct PendingRestart {
  std::filesystem::path executable;
  std::vector<std::string> argv;
  std::function<void()> before_exec;
};

gboolean run_restart(gpointer data) {
  std::unique_ptr<PendingRestart> pending(static_cast<PendingRestart*>(data));
  // Nothing is stopped for an executable that cannot start.
  if (::access(pending->executable.c_str(), X_OK) != 0) {
    std::cerr << "restart failed: " << pending->executable.string() << ": " << std::strerror(errno) << std::endl;
    return G_SOURCE_REMOVE;
  }
  if (pending->before_exec) pending->before_exec();
  // execv wants an array of mutable C strings closed by a null pointer. The entries point into
  // `pending->argv`, which must not change from here on.
  std::vector<char*> argv;
  for (auto& arg : pending->argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // No descriptor of this process survives into the new one, whoever opened it.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(pending->executable.c_str(), argv.data());
  // execv returns only on failure, so reaching this line means the old image is still running and
  // errno holds the reason.
  std::cerr << "restart failed: " << pending->executable.string() << ": " << std::strerror(errno) << std::endl;
  return G_SOURCE_REMOVE;
}

}  // namespace

void RestartPlugin::restart(const Respond& respond, std::function<void()> before_exec) const {
  respond(ok_null());
  // The answer goes out from the window thread; give it a moment to reach the page before the image goes.
  auto pending =
      std::make_unique<PendingRestart>(PendingRestart{executable_, restart_arguments(argv_), std::move(before_exec)});
  // Gives the new process an argv[0] even when no start arguments were recorded.
  if (pending->argv.empty()) pending->argv.push_back(executable_.string());
  // The 250 ms timer runs on the main loop, which stays free to deliver the queued answer
  // meanwhile. run_restart frees the released request and removes the timer by its return value.
  g_timeout_add(250, &run_restart, pending.release());
}

namespace {

// Accepts only a JSON unsigned integer: 7 passes, while -1, 7.0 and "7" are refused with the same
// text as a missing key.
std::optional<std::uint64_t> rid_argument(std::string_view command, const nlohmann::json& args,
                                          const Respond& respond) {
  if (args.is_object()) {
    auto it = args.find("rid");
    if (it != args.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
  }
  respond(dispatch::err_text_envelope("invalid args `rid` for command `" + std::string(command) + "`: command " +
                                      std::string(command) + " missing required key rid"));
  return std::nullopt;
}

}  // namespace

void UpdaterPlugin::check(Runtime& runtime, const Respond& respond) {
  // `respond` is captured by copy because the caller's reference may be gone when the worker runs;
  // the plugin itself must outlive the task.
  asio::post(runtime.blocking_pool(), [this, respond] {
    auto checked = updater::check(settings_);
    if (!checked) {
      respond(dispatch::err_text_envelope(checked.error().message()));
      return;
    }
    // Two layers: the outer result tells whether the check worked, the inner optional whether
    // there is a release to offer.
    if (!checked->has_value()) {
      respond(ok_null());
      return;
    }
    const updater::Release& release = **checked;
    std::uint64_t rid = 0;
    {
      // The lock covers just the counter and the table, not the network work before it. Ids count
      // up from 1 and are not reused, so two successful offers get 1 and 2 even if the first is
      // closed in between.
      std::lock_guard lock(mutex_);
      rid = next_rid_++;
      offers_.emplace(rid, release);
    }
    // An empty date is sent as JSON null, not as an empty string.
    nlohmann::ordered_json answer = {
        {"rid", rid},
        {"version", release.version},
        {"currentVersion", release.current_version},
        {"date", release.date.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(release.date)},
        {"body", release.body}};
    respond(dispatch::ok_envelope(answer.dump()));
  });
}

void UpdaterPlugin::download_and_install(Runtime& runtime, const nlohmann::json& args, const Respond& respond) {
  constexpr std::string_view command = "plugin:updater|download_and_install";
  auto rid = rid_argument(command, args, respond);
  if (!rid) return;
  // The offer is copied out under the lock, so the long download runs without holding it and a
  // close in the meantime cannot pull the release away. The stored offer stays until
  // close_resource erases it.
  std::optional<updater::Release> release;
  {
    std::lock_guard lock(mutex_);
    if (auto it = offers_.find(*rid); it != offers_.end()) release = it->second;
  }
  if (!release) {
    respond(dispatch::err_text_envelope("the update offer " + std::to_string(*rid) + " is no longer known"));
    return;
  }
  asio::post(runtime.blocking_pool(), [this, respond, release = std::move(*release)] {
    auto installed = updater::download_and_install(settings_, release, executable_);
    respond(installed ? ok_null() : dispatch::err_text_envelope(installed.error().message()));
  });
}

void UpdaterPlugin::close_resource(const nlohmann::json& args, const Respond& respond) {
  auto rid = rid_argument("plugin:resource|close", args, respond);
  if (!rid) return;
  {
    std::lock_guard lock(mutex_);
    // An install already under way works on its own copy and is not stopped by this.
    offers_.erase(*rid);
  }
  respond(ok_null());
}

}  // namespace vesk::shell
