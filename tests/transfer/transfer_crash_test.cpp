// The program killed with SIGKILL right after a confirmation has answered: a child process
// running the headless host confirms a transfer and is killed; the test then opens the same
// data folder again, as the next start of the program does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/paths.h"
#include "app/testing/headless_host.h"
#include "reference_service.h"
#include "shifted_clock.h"
#include "storage/files_test_support.h"
#include "transfer_support.h"

namespace orvex::testing {
namespace {

using namespace std::chrono_literals;
using app::testing::HeadlessHost;
using app::testing::HeadlessOptions;

const std::string kRecipient = "0x" + std::string(38, '5') + "31";

// The child process, its output read line by line (blocking reads, no polling).
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(in[0], STDIN_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::close(in[0]);
      ::close(in[1]);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    to_child_ = in[1];
    from_child_ = ::fdopen(out[0], "r");
  }
  ~Child() {
    if (pid_ > 0) kill();
    if (from_child_ != nullptr) std::fclose(from_child_);
    if (to_child_ >= 0) ::close(to_child_);
  }

  // The next line the child prints; empty when it ended without one.
  std::string read_line() {
    std::string line;
    for (int c = std::fgetc(from_child_); c != EOF && c != '\n'; c = std::fgetc(from_child_)) {
      line.push_back(static_cast<char>(c));
    }
    return line;
  }

  // SIGKILL, and waits until the process is gone.
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  FILE* from_child_ = nullptr;
};

struct Confirmed {
  std::string id;
  std::string address;
};

class KilledAfterConfirmation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ReferenceService(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // A wallet made in the folder by an earlier run of the program, and funded.
  void SetUp() override {
    service_->reset({{"accessCodes", {service_->access_code()}}});
    HeadlessHost first(host_options(service_->base_url(), service_->ca_file()), folder_.path());
    address_ = create_wallet(first);
    service_->fund(address_, {"50000"});
  }

  // Runs the child until it has confirmed, waits until the service has received the
  // submission, and kills the child.
  std::string confirm_in_child_and_kill() {
    Child child({ORVEX_TRANSFER_CHILD, folder_.path().string(), service_->base_url(), service_->ca_file(),
                 service_->access_code(), kRecipient, "2.5"});
    std::istringstream line(child.read_line());
    std::string word;
    std::string id;
    line >> word >> id;
    if (word != "confirmed") throw std::runtime_error("the child did not confirm");
    service_->await_requests(1, api::submit_draft_path(id));
    child.kill();
    return id;
  }

  // The next start of the program on the same folder, unlocked and logged in again.
  void restart() {
    harness_.emplace(host_options(service_->base_url(), service_->ca_file(), clock_), folder_.path());
    unlock_wallet(*harness_);
    log_in(*harness_, std::nullopt);
  }

  // A second transfer is refused while the first is pending, before any request.
  void expect_no_second_transfer() {
    const std::size_t mark = service_->requests().size();
    EXPECT_EQ(harness_->call("wallet_prepare", prepare_args(kRecipient, "1")).code(), "TRANSFER_PENDING");
    EXPECT_EQ(count_requests(service_->requests(mark), api::kPreparePath), 0u);
  }

  static ReferenceService* service_;
  storage::testing::ScratchFolder folder_;
  std::string address_;
  std::shared_ptr<ShiftedClock> clock_ = std::make_shared<ShiftedClock>();
  std::optional<HeadlessHost> harness_;
};

ReferenceService* KilledAfterConfirmation::service_ = nullptr;

TEST_F(KilledAfterConfirmation, TheNextStartFollowsTheSubmittedTransferToItsEnd) {
  // The service keeps the operation queued until the test moves it.
  service_->set_schedule({{"manual", true}});
  const std::string id = confirm_in_child_and_kill();
  EXPECT_EQ(pending_ids_on_disk(folder_.path()), std::vector<std::string>{id});

  restart();
  nlohmann::json state = ok_value(harness_->call("wallet_refresh"));
  EXPECT_EQ(operation_in(state, id).at("status"), "queued") << state.dump();
  EXPECT_EQ(pending_ids_on_disk(folder_.path()), std::vector<std::string>{id});
  expect_no_second_transfer();

  service_->advance_operation(id, "confirmed");
  state = ok_value(harness_->call("wallet_refresh"));
  EXPECT_EQ(operation_in(state, id).at("status"), "confirmed") << state.dump();
  EXPECT_TRUE(pending_ids_on_disk(folder_.path()).empty());
  EXPECT_EQ(orvex_of(state).at("balance"), "25000");
  EXPECT_TRUE(harness_->call("wallet_prepare", prepare_args(kRecipient, "1")).ok());
}

TEST_F(KilledAfterConfirmation, ASubmissionTheServiceNeverTookIsDroppedOnceItsTimeHasPassed) {
  service_->set_schedule({{"challengeSeconds", 10}});
  service_->script_fault("/v1/orvex/drafts/*", {{"kind", "status"}, {"status", 503}, {"body", nlohmann::json::object()}},
                         1, "POST");
  const std::string id = confirm_in_child_and_kill();
  const std::vector<records::Saved> written = pending_on_disk(folder_.path());
  ASSERT_EQ(written.size(), 1u);
  const std::int64_t lapse_millis = static_cast<std::int64_t>(written[0].expires_at + 600) * 1000;

  restart();
  // The service does not know the transfer: it stays pending, and blocks a second one.
  nlohmann::json state = ok_value(harness_->call("wallet_refresh"));
  EXPECT_EQ(operation_in(state, id).at("status"), "unknown") << state.dump();
  expect_no_second_transfer();

  // Time passes (with the user active, so the wallet stays unlocked). Short of the moment the
  // entry stays; from it on the next refresh drops it.
  const auto pass_time_until = [&](std::int64_t wall_millis) {
    while (clock_->wall_millis() < wall_millis) {
      clock_->advance(200s);
      ok_value(harness_->call("wallet_activity"));
    }
  };
  pass_time_until(lapse_millis - 300'000);
  ASSERT_LT(clock_->wall_millis(), lapse_millis);
  state = ok_value(harness_->call("wallet_refresh"));
  EXPECT_EQ(pending_ids_on_disk(folder_.path()), std::vector<std::string>{id});
  pass_time_until(lapse_millis);
  state = ok_value(harness_->call("wallet_refresh"));
  EXPECT_TRUE(pending_ids_on_disk(folder_.path()).empty());
  EXPECT_TRUE(operation_in(state, id).is_null()) << state.dump();

  // The wallet no longer holds a transfer back: a new preparation goes out to the service.
  // (Only the wallet's clock was moved on; the service, still minutes behind, keeps the coins
  // under its own unsigned proposal and answers that for itself.)
  clock_->reset_wall();
  const std::size_t mark = service_->requests().size();
  (void)harness_->call("wallet_prepare", prepare_args(kRecipient, "1"));
  EXPECT_EQ(count_requests(service_->requests(mark), api::kPreparePath, "POST"), 1u);
}

}  // namespace
}  // namespace orvex::testing
