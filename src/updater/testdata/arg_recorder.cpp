// Stands in for a new program version in the updater's end-to-end tests. It writes its process
// id and arguments to the file named by ORVEX_TEST_RECORD_FILE (one per line, the id first) and
// exits 0: the test compares the id with that of the process it started, which proves that the
// update replaced the process image instead of starting another program.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* path = std::getenv("ORVEX_TEST_RECORD_FILE");
  if (path == nullptr) return 2;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 3;
  std::fprintf(out, "%ld\n", static_cast<long>(::getpid()));
  for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 4;
}
