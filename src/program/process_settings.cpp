#include "program/process_settings.h"

#include <malloc.h>

namespace orvex::program {

bool keep_freed_heap_memory() {
  return ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold)) == 1;
}

}  // namespace orvex::program
