#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/Game.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // One heap for every thread, set before any starts. Art is rasterised on workers and freed on
  // the main thread, so a heap per worker kept megabytes of freed rasters each: a drawn run
  // peaked 4-5 MiB higher and crept up for minutes.
  mallopt(M_ARENA_MAX, 1);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return app::Main(args);
}
