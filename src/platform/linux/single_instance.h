// One running wallet per data folder: the data-folder lock decides; these let a second start
// bring the running instance's window forward instead of opening its own. The running instance
// owns a well-known name on the session bus (derived from the identifier) once its window
// exists, with one method, Present, that presents that window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::platform::gtk {

// The bus name for an identifier: its dot-separated elements with every character outside
// [A-Za-z0-9_] written as '_' and an element that would start with a digit prefixed with '_'.
// "ru.quandrel.orvex" stays as it is.
std::string instance_bus_name(std::string_view identifier);
// The object path: "/" and the bus name's elements joined with '/'.
std::string instance_object_path(std::string_view identifier);
inline constexpr std::string_view kInstanceInterfaceSuffix = ".Instance";
inline constexpr std::string_view kPresentMethod = "Present";

// Owns the name for as long as it lives. Main thread.
class InstanceService {
 public:
  // Starts owning the name (asynchronously). `on_present` runs on the main thread for every
  // Present call; `on_owned` once the name is ours. Another process holding the name already
  // (an instance of another data folder) is no error: this one then simply does not answer.
  static std::unique_ptr<InstanceService> start(std::string_view identifier,
                                                std::function<void()> on_present,
                                                std::function<void()> on_owned = {});
  ~InstanceService();
  InstanceService(const InstanceService&) = delete;
  InstanceService& operator=(const InstanceService&) = delete;

  struct State;

 private:
  explicit InstanceService(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Asks the running instance to present its window. Returns true when it answered within
// `timeout`; false when there is no session bus, nobody owns the name, or no answer came.
bool present_running_instance(std::string_view identifier, std::chrono::milliseconds timeout);

}  // namespace orvex::platform::gtk
