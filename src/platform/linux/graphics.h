// The machine's graphics devices as EGL sees them: the web view's compositing runs through GL on
// one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvex::platform::gtk {

// The extension string of every EGL device (a graphics card's names EGL_EXT_device_drm, Mesa's
// processor renderer EGL_MESA_device_software); nullopt when EGL cannot list its devices. Listing
// them loads no driver and opens no display, so it costs the start-up next to nothing.
std::optional<std::vector<std::string>> egl_device_extensions();

}  // namespace orvex::platform::gtk
