#include "program/process_settings.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace orvex::program {
namespace {

TEST(HardwareAcceleration, OnlyExactlyOneTurnsItOff) {
  EXPECT_TRUE(hardware_acceleration_disabled(std::string("1")));
  const std::optional<std::string> left_on[] = {
      std::nullopt, std::string(), std::string("0"), std::string("true"), std::string("yes"),
      std::string(" 1"), std::string("1 "), std::string("01"), std::string("11"), std::string("1\n"),
      std::string("1\0", 2),
  };
  for (const auto& value : left_on) {
    EXPECT_FALSE(hardware_acceleration_disabled(value)) << (value ? "\"" + *value + "\"" : "unset");
  }
}

TEST(HardwareAcceleration, OffWhereGlDrawsOnTheProcessor) {
  using Devices = std::optional<std::vector<std::string>>;
  const std::string software = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
  const std::string card = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
  struct Case {
    Devices devices;
    std::optional<std::string> libgl_always_software;
    bool off;
  };
  const Case cases[] = {
      // Mesa's software renderer is the only device (a virtual display, a machine without a card)
      {Devices{{software}}, std::nullopt, true},
      {Devices{{"EGL_MESA_device_software"}}, std::nullopt, true},
      // a graphics card beside it, or alone
      {Devices{{card, software}}, std::nullopt, false},
      {Devices{{card}}, std::nullopt, false},
      {Devices{{""}}, std::nullopt, false},
      // a name that only contains the software one is another extension
      {Devices{{"EGL_MESA_device_software_x"}}, std::nullopt, false},
      // EGL could not list its devices, or listed none: the web engine chooses
      {std::nullopt, std::nullopt, false},
      {Devices{std::vector<std::string>{}}, std::nullopt, false},
      // Mesa told to draw on the processor, as Mesa reads its switch
      {Devices{{card}}, std::string("1"), true},
      {Devices{{card}}, std::string("true"), true},
      {Devices{{card}}, std::string("YES"), true},
      {std::nullopt, std::string("y"), true},
      {Devices{{card}}, std::string("0"), false},
      {Devices{{card}}, std::string("false"), false},
      {Devices{{card}}, std::string(), false},
      {Devices{{software}}, std::string("0"), true},
  };
  for (const Case& c : cases) {
    std::string devices = "unlisted";
    if (c.devices) {
      devices.clear();
      for (const std::string& d : *c.devices) devices += "[" + d + "]";
    }
    EXPECT_EQ(renders_in_software(c.devices, c.libgl_always_software), c.off)
        << devices << " LIBGL_ALWAYS_SOFTWARE=" << c.libgl_always_software.value_or("(unset)");
  }
}

// In a child process, so that the test runner itself stays dumpable. The child reports through
// its exit code which of the settings did not hold.
TEST(ReleaseHardening, NoCoreFileAndNoTracingAfterTheCall) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1) status |= 1;  // the check could not tell
    if (!forbid_core_dumps_and_tracing()) status |= 2;
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) status |= 4;
    struct rlimit core {};
    if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) status |= 8;
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int result = WEXITSTATUS(status);
  EXPECT_EQ(result & 1, 0) << "the child was not dumpable to begin with";
  EXPECT_EQ(result & 2, 0) << "forbid_core_dumps_and_tracing() reported a failure";
  EXPECT_EQ(result & 4, 0) << "the process is still dumpable (and traceable by the user)";
  EXPECT_EQ(result & 8, 0) << "the core-file limit is not zero";
}

}  // namespace
}  // namespace orvex::program
