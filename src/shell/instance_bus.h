// The running program's window, raised by a later start over the session bus. The program that holds the data
// folder's instance lock owns the folder's bus name and answers Show; a later start on the same folder calls Show
// and ends. The lock decides who runs; the bus only carries the request, so without a session bus a second start
// still ends, it just cannot raise the window.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <gio/gio.h>

#include "core/app_error.h"

namespace vesk::shell {

// Object path, interface and method of the request.
inline constexpr const char* kInstancePath = "/com/tolvane/VeskDashboard";
inline constexpr const char* kInstanceInterface = "com.tolvane.VeskDashboard.Instance";

class InstanceService {
 public:
  // The window thread's side of a request: the start's startup-notification id ("" for none). Its error goes back
  // to the caller.
  using OnShow = std::function<Result<void>(const std::string& startup_id)>;

  // Starts owning `bus_name` on the session bus from the window thread's loop. Without a bus, or when the name
  // is taken, nothing answers; a line on standard error says why when there is a bus.
  InstanceService(std::string bus_name, OnShow on_show);
  InstanceService(const InstanceService&) = delete;
  InstanceService& operator=(const InstanceService&) = delete;
  ~InstanceService();

 private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static void on_name_lost(GDBusConnection* bus, const gchar* name, gpointer self);

  std::string bus_name_;
  OnShow on_show_;
  GCancellable* cancel_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0;
  guint owner_id_ = 0;
};

// A later start's request: asks the program that owns `bus_name` to show its window, passing `startup_id` (the
// launcher's DESKTOP_STARTUP_ID, "" for none) so the window may take the focus. The running program owns the name
// once its own start-up is done, so a name without an owner is asked again until `wait` has passed.
// Errors: Io (no session bus, no owner within `wait`, or the running program's answer).
Result<void> ask_running_instance_to_show(const std::string& bus_name, const std::string& startup_id,
                                          std::chrono::milliseconds wait);

// A startup-notification id as it may be passed on: short printable ASCII, else "" (it travels over the bus and
// ends up in a window property).
std::string usable_startup_id(const char* id);

}  // namespace vesk::shell
