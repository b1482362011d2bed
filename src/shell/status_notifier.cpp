// StatusNotifierItem and its dbusmenu (see the header). Every pending bus call carries the item's cancellable,
// so no callback reaches an item that is gone. The session bus must not end the process when it closes.
#include "shell/status_notifier.h"

#include <unistd.h>

#include <utility>

#include <gtk/gtk.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>

#include "shell/gobject_ptr.h"

namespace vesk::shell {

namespace {

// The item and its menu are two separate objects on one connection. A host learns the menu's path
// from the Menu property, so on_bus() and on_get_property() must both use kMenuPath.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Key under which build_item() attaches an entry's id to its menu item. set_menu() connects the
// items that have it, and on_item_activated() reads it back.
constexpr const char* kIdKey = "vesk-menu-id";

// Parsed in the constructor. on_bus() registers interfaces[0], so this interface has to stay the
// first in the node, and on_get_property() has to return each property in exactly the type
// declared here.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The destructor cancels pending calls, so a callback has to make this test before it touches its
// self pointer: after a cancel that pointer may lead to a destroyed item.
bool cancelled(GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// With no child to infer it from, GVariant needs the element type spelled out. The result is
// floating, and whoever receives it takes it over.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Builds one entry and, for a submenu, its children by recursion. The caller owns the returned
// reference. A separator returns early, without label or id, so set_menu() never connects it.
DbusmenuMenuitem* build_item(const tray::TrayMenuEntry& entry) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  if (entry.kind == tray::TrayMenuEntry::Kind::Separator) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    return item;
  }
  const std::string label = StatusNotifierItem::menu_label(entry.text);
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str());
  dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled ? TRUE : FALSE);
  // The item holds its own copy of the id and frees it when it is finalised, so the id stays valid
  // after the TrayMenuEntry is gone.
  g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
  if (entry.kind == tray::TrayMenuEntry::Kind::Submenu) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (const auto& child : entry.children) {
      DbusmenuMenuitem* built = build_item(child);
      dbusmenu_menuitem_child_append(item, built);
      // The parent took its own reference in the append; without this release the child would
      // outlive the menu.
      g_object_unref(built);
    }
  }
  return item;
}

}  // namespace

// Touches nothing on the bus yet; that begins with start(). The pid keeps processes apart, for
// example "org.kde.StatusNotifierItem-4242-1" for pid 4242. The final 1 is fixed, so a second item
// in the same process would ask for the same name.
StatusNotifierItem::StatusNotifierItem(Hooks hooks)
    : hooks_(std::move(hooks)), bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1") {
  cancel_ = g_cancellable_new();
  // A parse failure leaves node_ null, which start() turns into an Io error.
  node_ = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
}

// Set-up may have stopped at any step, hence the tests for zero and null. Cancelling comes first
// so that pending replies end as cancelled; the timer, the watch and the exported object hold a
// raw pointer to this item and must go too. The connection is released only after everything that
// still uses it.
StatusNotifierItem::~StatusNotifierItem() {
  g_cancellable_cancel(cancel_);
  if (wait_source_ != 0) g_source_remove(wait_source_);
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (owner_id_ != 0) g_bus_unown_name(owner_id_);
  if (object_id_ != 0 && bus_ != nullptr) g_dbus_connection_unregister_object(bus_, object_id_);
  if (menu_server_ != nullptr) g_object_unref(menu_server_);
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (bus_ != nullptr) g_object_unref(bus_);
  g_object_unref(cancel_);
}

// Works byte by byte, which is sound for UTF-8 because an "_" byte never occurs inside a longer
// sequence. "log_file" becomes "log__file", which dbusmenu shows as "log_file".
std::string StatusNotifierItem::menu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Only begins the set-up; on_bus(), the watcher callbacks and the call replies carry it on from
// the main loop. The two early failures run `done` before start() returns, so the caller must be
// ready for that.
void StatusNotifierItem::start(std::chrono::milliseconds wait, std::function<void(Result<void>)> done) {
  done_ = std::move(done);
  auto visuals = tray::initial_tray_visuals();
  if (!visuals) {
    finish(fail(visuals.error()));
    return;
  }
  // Stored before the item is exported, so the first property read already finds a picture and a
  // tooltip.
  icon_ = std::move(visuals->icon);
  tooltip_ = visuals->tooltip;
  if (node_ == nullptr) {
    finish(fail(AppError::io("the status notifier interface does not parse")));
    return;
  }
  // Without a wait, wait_source_ stays 0, and on_watcher_vanished() takes that as leave to fail at
  // once.
  if (wait.count() > 0) {
    wait_source_ = g_timeout_add(static_cast<guint>(wait.count()), &StatusNotifierItem::on_wait_over, this);
  }
  g_bus_get(G_BUS_TYPE_SESSION, cancel_, &StatusNotifierItem::on_bus, this);
}

// The first outcome wins. The timer, the watcher callbacks and the call replies can each get here,
// and whatever comes later is dropped.
void StatusNotifierItem::finish(Result<void> outcome) {
  if (decided_) return;
  decided_ = true;
  if (wait_source_ != 0) {
    g_source_remove(wait_source_);
    wait_source_ = 0;
  }
  if (done_) {
    // Moved to a local so the callable stays alive while it runs, even if it releases the item.
    // For the same reason no member is used after the call.
    auto done = std::move(done_);
    done(std::move(outcome));
  }
}

void StatusNotifierItem::on_bus(GObject*, GAsyncResult* result, gpointer self_ptr) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  GErrorPtr error(raw);
  if (cancelled(error.get())) return;
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  if (bus == nullptr) {
    self->finish(fail(AppError::io(std::string("no session bus: ") + (error ? error->message : "unknown error"))));
    return;
  }
  // g_bus_get_finish() handed us this reference; the destructor gives it back.
  self->bus_ = bus;
  // A closing bus leaves the program running without a tray icon.
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  // The setter slot is null because every property in kItemXml is read-only.
  static const GDBusInterfaceVTable vtable{
      &StatusNotifierItem::on_method, &StatusNotifierItem::on_get_property, nullptr, {}};
  GError* reg_raw = nullptr;
  // The order matters: object and menu are in place before the name is requested and the watcher
  // is told, so a host that reacts to the registration finds something to read.
  self->object_id_ =
      g_dbus_connection_register_object(bus, kItemPath, self->node_->interfaces[0], &vtable, self, nullptr, &reg_raw);
  GErrorPtr reg_error(reg_raw);
  if (self->object_id_ == 0) {
    self->finish(fail(AppError::io(std::string("cannot export the tray icon: ") +
                                   (reg_error ? reg_error->message : "unknown error"))));
    return;
  }
  self->menu_server_ = dbusmenu_server_new(kMenuPath);
  // Needs menu_server_ from the line above, since set_menu() does nothing without it.
  self->set_menu(tray::build_tray_menu(nullptr));
  self->owner_id_ = g_bus_own_name_on_connection(bus, self->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                 nullptr, nullptr, nullptr);
  // GDBus reports the present state after this call, as appeared or vanished, even if the name
  // never had an owner. That first report drives the next step of the set-up.
  self->watch_id_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   &StatusNotifierItem::on_watcher_appeared,
                                                   &StatusNotifierItem::on_watcher_vanished, self, nullptr);
}

// While undecided, a watcher continues the set-up. After a success, a new owner is told about the
// item again. After a failure nothing happens: a late watcher does not revive the set-up.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  if (!self->decided_) {
    self->check_host_and_register();
  } else if (self->registered_) {
    self->register_with_watcher(false);  // a new panel: tell it about us
  }
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  // A running timer means the absence is still tolerated. With a wait of 0 the first report fails
  // the set-up; with 3000 ms the decision is left to on_wait_over(). Once set-up is decided, a
  // lost watcher is ignored and the item stays exported.
  if (!self->decided_ && self->wait_source_ == 0) {
    self->finish(fail(AppError::io("no status notifier watcher on the session bus")));
  }
}

gboolean StatusNotifierItem::on_wait_over(gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  // The source ends with this callback, so its id is cleared before finish() or the destructor
  // could try to remove it again.
  self->wait_source_ = 0;
  if (!self->decided_) self->finish(fail(AppError::io("no status notifier watcher on the session bus")));
  return G_SOURCE_REMOVE;
}

// A watcher can run without any panel that displays icons. Asking first makes that case a failure
// instead of an icon nobody sees.
void StatusNotifierItem::check_host_and_register() {
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer self_ptr) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        if (cancelled(error.get())) return;
        auto* self = static_cast<StatusNotifierItem*>(self_ptr);
        // Stays false for a failed call, a timeout after 5000 ms or a value that is not a boolean,
        // so all of these count as no host.
        bool host = false;
        if (reply != nullptr) {
          GVariant* boxed = nullptr;
          g_variant_get(reply, "(v)", &boxed);
          if (boxed != nullptr && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN))
            host = g_variant_get_boolean(boxed);
          if (boxed != nullptr) g_variant_unref(boxed);
          g_variant_unref(reply);
        }
        if (!host) {
          self->finish(fail(AppError::io("no status notifier host on the session bus")));
          return;
        }
        self->register_with_watcher(true);
      },
      this);
}

// With `first` set, the reply decides the set-up through finish(). Otherwise the item is already
// running and the reply is only released.
void StatusNotifierItem::register_with_watcher(bool first) {
  if (bus_ == nullptr) return;
  // The unary plus turns each lambda into a plain function pointer; the two closure types would
  // otherwise have no common type for the conditional.
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancel_,
      first ? +[](GObject* source, GAsyncResult* result, gpointer self_ptr) {
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        if (cancelled(error.get())) return;
        auto* self = static_cast<StatusNotifierItem*>(self_ptr);
        if (reply == nullptr) {
          self->finish(fail(AppError::io(std::string("the status notifier watcher refused the tray icon: ") +
                                         (error ? error->message : "unknown error"))));
          return;
        }
        g_variant_unref(reply);
        // Set only here, so an item the watcher refused is not offered to a later one by
        // on_watcher_appeared().
        self->registered_ = true;
        self->finish({});
      }
            : +[](GObject* source, GAsyncResult* result, gpointer) {
                GError* raw = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
                GErrorPtr error(raw);
                if (reply != nullptr) g_variant_unref(reply);
              },
      this);
}

void StatusNotifierItem::post(std::function<void()> work) {
  // The queue is used without a test, unlike the callbacks in hooks_, so the creator must set it.
  hooks_.queue->post(std::move(work));
}

void StatusNotifierItem::write_clipboard(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Asks the clipboard manager to keep the text, which would otherwise vanish when the program
  // ends.
  gtk_clipboard_store(clipboard);
}

void StatusNotifierItem::exit(int code) {
  if (hooks_.exit) hooks_.exit(code);
}

// The signals carry no values: a host answers them by reading the property again. Each field must
// therefore be updated before its signal goes out.
Result<void> StatusNotifierItem::apply(const tray::TrayVisuals& visuals, const tray::TrayMenu& menu) {
  icon_ = visuals.icon;
  emit_signal("NewIcon", nullptr);
  tooltip_ = visuals.tooltip;
  emit_signal("NewToolTip", nullptr);
  emit_signal("NewTitle", nullptr);
  set_menu(menu);
  return {};
}

void StatusNotifierItem::set_menu(const tray::TrayMenu& menu) {
  // Before the first call shown_menu_ is empty and equals no menu, so even a menu without entries
  // gets a root.
  if (menu_server_ == nullptr || shown_menu_ == menu) return;
  shown_menu_ = menu;
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : menu) {
    DbusmenuMenuitem* item = build_item(entry);
    dbusmenu_menuitem_child_append(root, item);
    g_object_unref(item);
  }
  // Every item of the new root reports its activation to us.
  std::function<void(DbusmenuMenuitem*)> connect = [&](DbusmenuMenuitem* parent) {
    // Calls itself for each child, so entries inside submenus are connected as well.
    for (GList* l = dbusmenu_menuitem_get_children(parent); l != nullptr; l = l->next) {
      auto* child = DBUSMENU_MENUITEM(l->data);
      if (g_object_get_data(G_OBJECT(child), kIdKey) != nullptr) {
        g_signal_connect(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(&StatusNotifierItem::on_item_activated), this);
      }
      connect(child);
    }
  };
  connect(root);
  // The server takes its own reference to the new root and drops the old tree, so ours is released
  // next.
  dbusmenu_server_set_root(menu_server_, root);
  g_object_unref(root);
}

void StatusNotifierItem::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  // The hook takes a std::string, so it works on a copy of the id even if handling the event
  // replaces the menu and frees this item.
  if (id != nullptr && self->hooks_.on_menu_event) self->hooks_.on_menu_event(id);
}

// Takes over `parameters` in both cases: a sent signal consumes the floating variant, and the
// early return sinks and frees it.
void StatusNotifierItem::emit_signal(const char* name, GVariant* parameters) {
  if (bus_ == nullptr || object_id_ == 0) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
}

// An array holding a single picture as width, height and bytes. At four bytes a pixel, a 22 by 22
// picture takes 1936 bytes. They are copied, so a later apply() cannot change a variant already
// handed out.
GVariant* StatusNotifierItem::pixmap_variant() const {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_.argb.data(), icon_.argb.size(), 1);
  GVariant* entry =
      g_variant_new("(ii@ay)", static_cast<gint32>(icon_.width), static_cast<gint32>(icon_.height), bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &entry, 1);
}

void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  const std::string_view name(method);
  // Every method gets its empty reply before any hook runs, so the calling host does not wait for
  // the window work.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The left click; SecondaryActivate, ContextMenu and Scroll do nothing (hosts show the menu themselves).
  if (name == "Activate" && self->hooks_.on_activate) self->hooks_.on_activate();
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  const std::string_view name(property);
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string("main-tray");
  if (name == "Title") return g_variant_new_string("Vesk Dashboard");
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName") return g_variant_new_string("");
  if (name == "IconPixmap") return self->pixmap_variant();
  if (name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "ToolTip") {
    // The tooltip text travels in the title field, the third of the struct; the picture list is
    // empty.
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->tooltip_.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  // GDBus expects a null return to come with the error set.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace vesk::shell
