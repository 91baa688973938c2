// The wallet as a separate process for the crash test: the headless host in a data folder the
// test owns (where a wallet was made before) unlocks the wallet, logs in, prepares a transfer
// and confirms it, prints
//   confirmed <draft id>
// once the confirmation has answered, and then waits for the test to kill it.
//
//   orvex_transfer_child <data folder> <service base URL> <CA file> <access code> <recipient> <amount>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/testing/headless_host.h"
#include "transfer_support.h"

int main(int argc, char** argv) {
  using namespace orvex;
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s <folder> <base URL> <CA file> <access code> <recipient> <amount>\n", argv[0]);
    return 2;
  }
  try {
    app::testing::HeadlessHost harness(testing::host_options(argv[2], argv[3]), argv[1]);
    testing::unlock_wallet(harness);
    testing::log_in(harness, std::string(argv[4]));
    testing::ok_value(harness.call("wallet_refresh"));
    const nlohmann::json prepared = testing::ok_value(harness.call("wallet_prepare", testing::prepare_args(argv[5], argv[6])));
    const std::string id = prepared.at("draft").at("draftId");
    testing::ok_value(harness.call("wallet_confirm", testing::draft_args(id)));
    std::printf("confirmed %s\n", id.c_str());
    std::fflush(stdout);
    // The test kills this process; should it only close the pipe, leave as well.
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "transfer child: %s\n", error.what());
    return 1;
  }
}
