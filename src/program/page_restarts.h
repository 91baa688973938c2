// What the program does when the page's web process ends (it crashed, or the system ended it):
// the back end holds every state the page shows, so a page loaded anew carries on where the
// old one stopped. An end that follows the previous one within kQuickPageEnd means the page
// cannot run here at all; loading it once more would only blank the window again, so the
// program reports it instead.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "core/clock.h"

namespace orvex::program {

inline constexpr std::chrono::seconds kQuickPageEnd{10};

class PageRestarts {
 public:
  enum class Decision {
    kReload,  // load the page again
    kGiveUp,  // report the failure and end the program
  };

  // `clock` measures the time between ends (its elapsed reading).
  explicit PageRestarts(std::shared_ptr<const core::Clock> clock) : clock_(std::move(clock)) {}

  // Records one end of the page's process and says what to do: kGiveUp when the previous end
  // lies kQuickPageEnd or less before this one, kReload otherwise.
  [[nodiscard]] Decision on_end();

 private:
  std::shared_ptr<const core::Clock> clock_;
  std::optional<core::Elapsed> last_end_;
};

}  // namespace orvex::program
