/*
 * Implements the single-instance handshake over the session bus with GIO. instance_bus_name and
 * instance_object_path turn an identifier into a valid well-known name and a matching object path.
 * start fills a State with these names and an introspection node for one method, then asks GIO to
 * own the name, passing the State as user data to every callback. Once the bus is acquired the
 * object is registered on it, and the destructor undoes ownership, registration and references.
 * present_running_instance is the client side: a synchronous call of the same method on the same
 * name, path and interface.
 */
#include "platform/linux/single_instance.h"

#include <gio/gio.h>

#include <cctype>

namespace orvex::platform::gtk {

// Builds the name one character at a time, with element_start true at the beginning and after each
// dot. Example "a..b": 'a' is written, then '.', and the second '.' finds element_start still
// true, so '_' goes in first, giving "a._.b". An element "9lives" gets '_' before the digit.
std::string instance_bus_name(std::string_view identifier) {
  std::string name;
  bool element_start = true;
  for (char c : identifier) {
    if (c == '.') {
      if (element_start) name.push_back('_');  // no empty element
      name.push_back('.');
      element_start = true;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    const bool allowed = std::isalnum(u) || c == '_';
    if (element_start && std::isdigit(u)) name.push_back('_');
    name.push_back(allowed ? c : '_');
    element_start = false;
  }
  // A trailing dot or an empty identifier leaves element_start true, so '_' closes the last
  // element. An empty identifier therefore becomes "_" and then "orvex._".
  if (element_start) name.push_back('_');
  // A well-known name needs two elements at least.
  if (name.find('.') == std::string::npos) name = "orvex." + name;
  return name;
}

std::string instance_object_path(std::string_view identifier) {
  // The bus name holds only alphanumerics, '_' and '.', so turning dots into slashes yields valid
  // path elements: "ru.x.y" gives "/ru/x/y".
  std::string path = "/" + instance_bus_name(identifier);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  return path;
}

// GIO callbacks reach this State through a raw pointer. The InstanceService owns it through a
// unique_ptr, so its address stays fixed while the name is owned. Zero ids and null pointers mark
// parts the destructor has nothing to undo for.
struct InstanceService::State {
  std::string bus_name;
  std::string object_path;
  std::string interface_name;
  std::function<void()> on_present;
  std::function<void()> on_owned;
  guint owner_id = 0;
  guint registration_id = 0;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* introspection = nullptr;
};

namespace {

// Only kPresentMethod is accepted; other names get an UnknownMethod error. The empty reply is sent
// after on_present returns, so a caller waiting in present_running_instance sees success only once
// the callback has run.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                    const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                    gpointer data) {
  auto* state = static_cast<InstanceService::State*>(data);
  if (std::string_view(method) != kPresentMethod) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
    return;
  }
  if (state->on_present) state->on_present();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Only method calls are handled; the property getter and setter are null because the interface
// declares no properties.
const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto* state = static_cast<InstanceService::State*>(data);
  // The connection is referenced here so the destructor can still unregister the object on it.
  state->connection = G_DBUS_CONNECTION(g_object_ref(connection));
  // interfaces[0] is the single interface from the XML built in start, and passing state as user
  // data lets on_method_call find the callbacks.
  state->registration_id = g_dbus_connection_register_object(
      connection, state->object_path.c_str(), state->introspection->interfaces[0], &kVTable, state,
      nullptr, nullptr);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* state = static_cast<InstanceService::State*>(data);
  if (state->on_owned) state->on_owned();
}

// Failing to get or losing the name does nothing, so the object stays registered but the name is
// not answered by this process.
void on_name_lost(GDBusConnection*, const gchar*, gpointer) {}

}  // namespace

InstanceService::InstanceService(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceService::~InstanceService() {
  // Unowning first stops GIO from invoking the name callbacks that use this State before its
  // members are torn down.
  if (state_->owner_id != 0) g_bus_unown_name(state_->owner_id);
  if (state_->connection != nullptr) {
    if (state_->registration_id != 0) {
      g_dbus_connection_unregister_object(state_->connection, state_->registration_id);
    }
    g_object_unref(state_->connection);
  }
  if (state_->introspection != nullptr) g_dbus_node_info_unref(state_->introspection);
}

std::unique_ptr<InstanceService> InstanceService::start(std::string_view identifier,
                                                        std::function<void()> on_present,
                                                        std::function<void()> on_owned) {
  auto state = std::make_unique<State>();
  state->bus_name = instance_bus_name(identifier);
  state->object_path = instance_object_path(identifier);
  state->interface_name = state->bus_name + std::string(kInstanceInterfaceSuffix);
  state->on_present = std::move(on_present);
  state->on_owned = std::move(on_owned);
  // The introspection XML declares one argument-less method on an interface named by the bus name
  // plus kInstanceInterfaceSuffix.
  const std::string xml = "<node><interface name='" + state->interface_name +
                          "'><method name='" + std::string(kPresentMethod) +
                          "'/></interface></node>";
  state->introspection = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
  // When parsing fails nothing has been registered or owned yet, so dropping the State is the only
  // cleanup needed.
  if (state->introspection == nullptr) return nullptr;
  // The raw pointer given to GIO stays valid after state is moved into the service, because moving
  // a unique_ptr leaves the State where it is.
  State* raw = state.get();
  // With DO_NOT_QUEUE, a process finding the name held is not queued to receive it later;
  // on_name_lost runs instead.
  state->owner_id = g_bus_own_name(G_BUS_TYPE_SESSION, raw->bus_name.c_str(),
                                   G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus_acquired,
                                   on_name_acquired, on_name_lost, raw, nullptr);
  return std::unique_ptr<InstanceService>(new InstanceService(std::move(state)));
}

bool present_running_instance(std::string_view identifier, std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const std::string bus_name = instance_bus_name(identifier);
  const std::string path = instance_object_path(identifier);
  const std::string interface_name = bus_name + std::string(kInstanceInterfaceSuffix);
  const std::string method(kPresentMethod);
  // NO_AUTO_START keeps the bus from launching anything for the name. The timeout is passed in
  // milliseconds, narrowed to gint.
  GVariant* result = g_dbus_connection_call_sync(
      connection, bus_name.c_str(), path.c_str(), interface_name.c_str(), method.c_str(),
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()),
      nullptr, &error);
  // The connection reference is dropped right after the call, whatever its result.
  g_object_unref(connection);
  // Any failure, whether no owner, an unknown method or a timeout, comes back as a null result and
  // reads as false.
  if (result == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(result);
  return true;
}

}  // namespace orvex::platform::gtk
