/*
 * Asks EGL for its devices through the two device-query functions, looked up at run time, and
 * collects each device's extension string; nullopt when either function is unavailable or the
 * query fails.
 */
#include "platform/linux/graphics.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>

namespace orvex::platform::gtk {

std::optional<std::vector<std::string>> egl_device_extensions() {
  const auto query_devices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  const auto query_string =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (query_devices == nullptr || query_string == nullptr) return std::nullopt;
  // At most 16 devices are listed; count receives how many of them were filled.
  std::array<EGLDeviceEXT, 16> devices{};
  EGLint count = 0;
  if (query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count) != EGL_TRUE) {
    return std::nullopt;
  }
  std::vector<std::string> extensions;
  for (EGLint i = 0; i < count; ++i) {
    const char* text = query_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
    extensions.emplace_back(text != nullptr ? text : "");
  }
  return extensions;
}

}  // namespace orvex::platform::gtk
