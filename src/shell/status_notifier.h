// Our tray icon as a StatusNotifierItem over GDBus, with its menu over com.canonical.dbusmenu (libdbusmenu-glib).
// AppIndicator was not enough: it shows only a picture file and a menu, has no tooltip and no left click, and
// never reports a missing host. The item owns "org.kde.StatusNotifierItem-<pid>-1", exports /StatusNotifierItem
// and /MenuBar, and registers with org.kde.StatusNotifierWatcher; set-up fails when there is no session bus, no
// watcher (after an optional wait, for a panel that starts after us) or no host. It registers again whenever the
// watcher's name gets a new owner. Window thread only, apart from post().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "app_state/app_state.h"
#include "core/app_error.h"
#include "shell/main_thread.h"
#include "tray/service.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace vesk::shell {

class StatusNotifierItem : public tray::TrayDesktop, public std::enable_shared_from_this<StatusNotifierItem> {
 public:
  struct Hooks {
    MainThreadQueue* queue = nullptr;
    tray::WindowHost* window = nullptr;
    std::function<void(int)> exit;
    // A menu entry was chosen (its id) and a left click (Activate).
    std::function<void(std::string)> on_menu_event;
    std::function<void()> on_activate;
  };

  explicit StatusNotifierItem(Hooks hooks);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Creates the item with the start-up picture and the menu without data and registers it. `done` runs once,
  // on the window thread, with the outcome; `wait` is how long to wait for a watcher to appear.
  void start(std::chrono::milliseconds wait, std::function<void(Result<void>)> done);

  void post(std::function<void()> work) override;
  tray::WindowHost& window() override { return *hooks_.window; }
  void write_clipboard(const std::string& text) override;
  void exit(int code) override;
  Result<void> apply(const tray::TrayVisuals& visuals, const tray::TrayMenu& menu) override;

  // dbusmenu reads "_" as an access-key mark: doubled, a label shows as written.
  static std::string menu_label(std::string_view text);

 private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection* bus, const gchar* name, gpointer self);
  static gboolean on_wait_over(gpointer self);
  static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                                   const gchar* property, GError** error, gpointer self);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  void finish(Result<void> outcome);
  void check_host_and_register();
  void register_with_watcher(bool first);
  void set_menu(const tray::TrayMenu& menu);
  void emit_signal(const char* name, GVariant* parameters);
  GVariant* pixmap_variant() const;

  Hooks hooks_;
  std::function<void(Result<void>)> done_;
  bool decided_ = false;
  bool registered_ = false;
  std::string bus_name_;
  GDBusConnection* bus_ = nullptr;  // referenced
  guint object_id_ = 0;
  guint owner_id_ = 0;
  guint watch_id_ = 0;
  guint wait_source_ = 0;
  GDBusNodeInfo* node_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  // The menu on the bus: a refresh with the same menu keeps its items, so a host holding their ids (an open menu)
  // still reaches them.
  std::optional<tray::TrayMenu> shown_menu_;
  std::string tooltip_;
  tray::TrayPicture icon_;          // already in the pixmap form the item sends
  GCancellable* cancel_ = nullptr;  // ends every pending call when the item goes
};

}  // namespace vesk::shell
