// The Show request over the session bus. The service's pending calls carry its cancellable, so no callback reaches
// a service that is gone; the bus must not end the process when it closes.
#include "shell/instance_bus.h"

#include <iostream>
#include <utility>

#include "shell/gobject_ptr.h"

namespace vesk::shell {

namespace {

// Carries one D-Bus method, Show, from a later start to the running program. InstanceService gets
// the session bus asynchronously, exports the object, then asks for the name; each call goes
// through on_method to the on_show_ callback, whose error travels back as a D-Bus error.
// ShowRequest makes the blocking call and turns the outcome into a ShowAnswer. The two sides must
// agree on path, interface, method, signature and on Failed meaning a refusal.
constexpr const char* kInstanceXml = R"xml(<node>
  <interface name="com.tolvane.VeskDashboard.Instance">
    <method name="Show"><arg name="startup_id" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// An id of 256 bytes passes; one of 257 is dropped whole, since a shortened id would match no
// launch.
constexpr std::size_t kMaxStartupId = 256;

bool cancelled(GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

bool no_owner(GError* error) {
  return error != nullptr && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
}

}  // namespace

std::string usable_startup_id(const char* id) {
  if (id == nullptr) return {};
  const std::string_view text(id);
  if (text.size() > kMaxStartupId) return {};
  for (char c : text) {
    // Space is refused too. Bytes from 0x80 up fail either way: they are negative where char is
    // signed, and above 0x7E where it is not.
    if (c < 0x21 || c > 0x7E) return {};
  }
  return std::string(text);
}

InstanceService::InstanceService(std::string bus_name, OnShow on_show)
    : bus_name_(std::move(bus_name)), on_show_(std::move(on_show)) {
  cancel_ = g_cancellable_new();
  node_ = g_dbus_node_info_new_for_xml(kInstanceXml, nullptr);
  // The callback gets a bare this, so the destructor must cancel before the object goes. The name
  // is not owned yet when the constructor returns.
  g_bus_get(G_BUS_TYPE_SESSION, cancel_, &InstanceService::on_bus, this);
}

InstanceService::~InstanceService() {
  // Must come first: a pending g_bus_get then ends as cancelled, and on_bus returns without
  // touching the destroyed service.
  g_cancellable_cancel(cancel_);
  // Reverse of the set-up: the name goes before the object, and the connection is released last
  // because both steps need it.
  if (owner_id_ != 0) g_bus_unown_name(owner_id_);
  if (object_id_ != 0 && bus_ != nullptr) g_dbus_connection_unregister_object(bus_, object_id_);
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (bus_ != nullptr) g_object_unref(bus_);
  g_object_unref(cancel_);
}

void InstanceService::on_bus(GObject*, GAsyncResult* result, gpointer self_ptr) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  GErrorPtr error(raw);
  if (cancelled(error.get()) || bus == nullptr) return;  // no bus: the tray's set-up reports it
  auto* self = static_cast<InstanceService*>(self_ptr);
  self->bus_ = bus;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  if (self->node_ == nullptr) return;

  static const GDBusInterfaceVTable vtable{&InstanceService::on_method, nullptr, nullptr, {}};
  GError* reg_raw = nullptr;
  // interfaces[0] is the one interface in kInstanceXml; its name has to equal kInstanceInterface,
  // which ShowRequest calls.
  self->object_id_ = g_dbus_connection_register_object(bus, kInstancePath, self->node_->interfaces[0], &vtable, self,
                                                       nullptr, &reg_raw);
  GErrorPtr reg_error(reg_raw);
  if (self->object_id_ == 0) {
    std::cerr << "a second start cannot show this window: " << (reg_error ? reg_error->message : "unknown error")
              << std::endl;
    return;
  }
  // The object is exported before the name is asked for, so whoever sees the name finds the object.
  self->owner_id_ = g_bus_own_name_on_connection(bus, self->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                 nullptr, &InstanceService::on_name_lost, self, nullptr);
}

// Reached when the name is already owned, as the request does not queue for it. A null bus means
// there is no connection, and that case stays silent.
void InstanceService::on_name_lost(GDBusConnection* bus, const gchar* name, gpointer) {
  if (bus == nullptr) return;
  std::cerr << "a second start cannot show this window: the bus name " << name << " is taken" << std::endl;
}

void InstanceService::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
  auto* self = static_cast<InstanceService*>(self_ptr);
  if (g_strcmp0(method, "Show") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
    return;
  }
  const gchar* startup_id = nullptr;
  // The & borrows the text from parameters, so it is not freed here; usable_startup_id makes the
  // copy that is passed on.
  g_variant_get(parameters, "(&s)", &startup_id);
  auto shown = self->on_show_(usable_startup_id(startup_id));
  if (!shown) {
    // ask() reads Failed as Refused, so another code here would be taken for NoAnswer. The literal
    // form keeps a percent sign in the message from being read as a format.
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  shown.error().display().c_str());
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

ShowRequest::ShowRequest(std::string bus_name, std::string startup_id, std::chrono::milliseconds call_wait)
    : bus_name_(std::move(bus_name)), startup_id_(usable_startup_id(startup_id.c_str())), call_wait_(call_wait) {}

instance::ShowAnswer ShowRequest::ask() {
  using instance::ShowSeen;
  if (!joined_) {
    // Set before the attempt, so a failed join is remembered as well: later asks return NoBus with
    // the same text and do not try again.
    joined_ = true;
    GError* raw = nullptr;
    bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (bus_)
      g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
    else
      no_bus_text_ = std::string("no session bus: ") + (error ? error->message : "unknown error");
  }
  if (!bus_) return {ShowSeen::NoBus, no_bus_text_};

  GError* call_raw = nullptr;
  // Blocks the calling thread for up to call_wait_. The call takes over the floating tuple, and
  // the no-auto-start flag keeps the bus from launching a program to own the name.
  GVariant* reply =
      g_dbus_connection_call_sync(bus_.get(), bus_name_.c_str(), kInstancePath, kInstanceInterface, "Show",
                                  g_variant_new("(s)", startup_id_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                  static_cast<int>(call_wait_.count()), nullptr, &call_raw);
  GErrorPtr call_error(call_raw);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return {ShowSeen::Shown, {}};
  }
  // The running program refuses with Failed only when its window cannot be shown; anything else (no owner yet or
  // any more, no such object, a time-out) comes from a program that is starting, busy or quitting.
  const ShowSeen seen = no_owner(call_error.get())                                             ? ShowSeen::NoOwner
                        : g_error_matches(call_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_FAILED) ? ShowSeen::Refused
                                                                                               : ShowSeen::NoAnswer;
  // Changes the message only, not the code: "GDBus.Error:<error name>: text" becomes "text".
  if (call_error) g_dbus_error_strip_remote_error(call_error.get());
  return {seen, call_error ? call_error->message : "no answer"};
}

}  // namespace vesk::shell
