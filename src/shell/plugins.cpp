// Shell operations. Argument texts follow the command dispatcher's ("invalid args `text` for command …").
#include "shell/plugins.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "app/dispatch_permissions.h"
#include "app/dispatch_wire.h"
#include "commands/args.h"
#include "core/json_writer.h"
#include "shell/gobject_ptr.h"

namespace vesk::shell {

namespace {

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

struct RevealRequest {
  std::string path;
  Respond respond;
};

void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  if (reply) {
    g_variant_unref(reply);
    request->respond(ok_null());
    return;
  }
  // No file manager on the bus (or it refused): the parent folder is the next best thing.
  std::string error_text;
  const std::string parent = std::filesystem::path(request->path).parent_path().string();
  if (open_folder(parent.empty() ? request->path : parent, error_text)) {
    request->respond(ok_null());
  } else {
    request->respond(dispatch::err_text_envelope(error_text));
  }
}

}  // namespace

void ClipboardPlugin::write_text(const nlohmann::json& args, const Respond& respond) const {
  auto text = text_argument("plugin:clipboard|write_text", args, "text", respond);
  if (!text) return;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
  gtk_clipboard_store(clipboard);
  respond(ok_null());
}

void OpenerPlugin::open_url(const nlohmann::json& args, const Respond& respond) const {
  auto url = text_argument("plugin:opener|open_url", args, "url", respond);
  if (!url) return;
  if (!dispatch::opener_url_allowed(*url)) {
    respond(dispatch::err_text_envelope("Not allowed to open url " + *url));
    return;
  }
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    respond(dispatch::err_text_envelope(error ? error->message : "cannot open " + *url));
    return;
  }
  respond(ok_null());
}

void OpenerPlugin::reveal_item_in_dir(const nlohmann::json& args, Respond respond) const {
  auto path = text_argument("plugin:opener|reveal_item_in_dir", args, "path", respond);
  if (!path) return;
  const std::string uri = file_uri(*path);
  if (uri.empty()) {
    respond(dispatch::err_text_envelope("not an absolute path: " + *path));
    return;
  }
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  GErrorPtr error(raw);
  if (bus == nullptr) {
    std::string error_text;
    const std::string parent = std::filesystem::path(*path).parent_path().string();
    if (open_folder(parent.empty() ? *path : parent, error_text)) {
      respond(ok_null());
    } else {
      respond(dispatch::err_text_envelope(error_text));
    }
    return;
  }
  auto owned_bus = adopt(bus);
  const char* uris[] = {uri.c_str(), nullptr};
  auto request = std::make_unique<RevealRequest>(RevealRequest{*path, std::move(respond)});
  g_dbus_connection_call(owned_bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &on_show_items_done, request.release());
}

void RestartPlugin::restart(const Respond& respond) const {
  std::vector<char*> argv;
  for (const auto& arg : argv_) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The cache's connections close with the process image (SQLite opens its files close-on-exec); committed data
  // is in the write-ahead log already.
  execv("/proc/self/exe", argv.data());
  respond(dispatch::err_text_envelope(std::string("restart failed: ") + std::strerror(errno)));
}

void refuse_updater(std::string_view command, const Respond& respond) {
  respond(dispatch::err_text_envelope(std::string(command) + ": the updater is not available in this build"));
}

}  // namespace vesk::shell
