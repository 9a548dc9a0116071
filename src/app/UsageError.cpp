/*
 * Writes one prefixed error line to stderr, filtered through engine::Printable.
 */
#include "app/UsageError.h"

#include <cstdio>

#include "engine/Log.h"

namespace app {

void PrintError(const std::string& text) { std::fprintf(stderr, "laneblaze: %s\n", engine::Printable(text).c_str()); }

}  // namespace app
