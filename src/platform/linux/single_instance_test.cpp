/*
 * Checks that identifiers map to the expected bus names and object paths, and that GIO itself
 * accepts each result as a valid name and path.
 */
#include "platform/linux/single_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace orvex::platform::gtk {
namespace {

TEST(SingleInstance, BusNameAndPathFromTheIdentifier) {
  struct Case {
    std::string_view identifier;
    std::string_view name;
    std::string_view path;
  };
  // The cases cover a dash replaced by '_', a digit-led element prefixed with '_', a single
  // element given the "orvex." prefix, and an empty element filled with '_'.
  const Case cases[] = {
      {"ru.quandrel.orvex", "ru.quandrel.orvex", "/ru/quandrel/orvex"},
      {"ru.quandrel.orvex.beta", "ru.quandrel.orvex.beta", "/ru/quandrel/orvex/beta"},
      {"org.ex-ample.9lives", "org.ex_ample._9lives", "/org/ex_ample/_9lives"},
      {"solo", "orvex.solo", "/orvex/solo"},
      {"a..b", "a._.b", "/a/_/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(instance_bus_name(c.identifier), c.name) << c.identifier;
    EXPECT_EQ(instance_object_path(c.identifier), c.path) << c.identifier;
    EXPECT_TRUE(g_dbus_is_name(instance_bus_name(c.identifier).c_str())) << c.identifier;
    EXPECT_TRUE(g_variant_is_object_path(instance_object_path(c.identifier).c_str()))
        << c.identifier;
  }
}

}  // namespace
}  // namespace orvex::platform::gtk
