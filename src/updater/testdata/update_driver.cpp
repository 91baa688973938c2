// The program being updated in the updater's end-to-end test: the back end without a window,
// with the updater commands wired as the program wires them, run from a copy in a scratch
// folder. It checks for an update and installs it through the page's entry point; a successful
// installation replaces this process with the new program, so it never returns from there.
//
// Test settings come from the test that starts it (this is a test program, never the wallet):
// ORVEX_TEST_SERVICE_URL, ORVEX_TEST_CA_FILE and ORVEX_TEST_UPDATE_KEY (the "pubkey" setting of
// a key made at test time). It prints its wallet folder first, so the test can remove it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/testing/headless_host.h"
#include "config/assets.h"
#include "updater/commands.h"
#include "updater/state.h"

namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main() {
  using namespace orvex;
  const std::string base_url = setting("ORVEX_TEST_SERVICE_URL");
  const std::string ca_file = setting("ORVEX_TEST_CA_FILE");
  app::testing::HeadlessOptions options;
  options.base_url = base_url;
  options.ca_file = ca_file;
  app::testing::HeadlessHost harness(options);
  std::printf("%s\n", harness.folder().c_str());
  std::fflush(stdout);

  auto context = config::build_app_context(config::embedded_asset_table());
  if (!context) return 20;
  context->service_settings["updater"]["endpoints"] =
      nlohmann::ordered_json::array({base_url + std::string(config::kUpdateFeedPath)});
  context->service_settings["updater"]["pubkey"] = setting("ORVEX_TEST_UPDATE_KEY");
  auto shared = std::make_shared<const config::AppContext>(std::move(*context));
  auto state = std::make_shared<updater::UpdaterState>(*shared, harness.events);
  harness.backend().manage_updater(std::make_shared<updater::UpdaterCommandSet>(
      state, updater::UpdaterSetup{.context = shared, .transport = {ca_file}, .executable = {}, .temp_folder = {}}));

  auto checked = harness.call("updater_check");
  std::printf("%s\n", checked.text.c_str());
  if (!checked.ok()) return 21;
  auto installed = harness.call("updater_install");
  std::printf("%s\n", installed.text.c_str());
  return 22;
}
