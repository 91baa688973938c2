/*
 * Keeps the elapsed reading of the last end, judges each end only against that one, then replaces
 * it.
 */
#include "program/page_restarts.h"

namespace orvex::program {

PageRestarts::Decision PageRestarts::on_end() {
  const core::Elapsed now = clock_->elapsed();
  const bool quick = last_end_ && core::elapsed_between(*last_end_, now) <= kQuickPageEnd;
  last_end_ = now;
  return quick ? Decision::kGiveUp : Decision::kReload;
}

}  // namespace orvex::program
