// The running program's window, raised by a later start over the session bus. The program that holds the data
// folder's instance lock owns the folder's bus name from the end of its set-up until its quit begins, and answers
// Show; a later start on the same folder calls Show and ends. The lock decides who runs; the bus only carries the
// request (app/later_start.h decides what a later start does with each answer).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <gio/gio.h>

#include "app/later_start.h"
#include "core/app_error.h"
#include "shell/gobject_ptr.h"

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
// launcher's DESKTOP_STARTUP_ID, "" for none) so the window may take the focus. The session bus is joined at the
// first ask and kept; each ask is one call, answered or failed within `call_wait`.
class ShowRequest {
 public:
  ShowRequest(std::string bus_name, std::string startup_id, std::chrono::milliseconds call_wait);

  instance::ShowAnswer ask();

 private:
  std::string bus_name_;
  std::string startup_id_;
  std::chrono::milliseconds call_wait_;
  bool joined_ = false;
  GObjectPtr<GDBusConnection> bus_;  // none when there is no session bus
  std::string no_bus_text_;
};

// A startup-notification id as it may be passed on: short printable ASCII, else "" (it travels over the bus and
// ends up in a window property).
std::string usable_startup_id(const char* id);

}  // namespace vesk::shell
