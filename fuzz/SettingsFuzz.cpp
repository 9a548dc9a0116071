// Any bytes as settings.json: the store loads or moves the file aside, never crashes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Log.h"
#include "engine/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps fuzzers running side by side out of each other's folder.
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lb-fuzz-settings-" + std::to_string(getpid()));
  engine::Log::SetQuiet(true);
  // Each input starts from an empty folder, so nothing an earlier one saved or moved aside can
  // affect this run.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // Settings opens it.
  std::ofstream(dir / "settings.json", std::ios::binary).write(reinterpret_cast<const char*>(data), size);
  engine::Settings s(dir);
  (void)s.GetInt("adjflakjdfadfjs.coin");
  (void)s.GetString("adjflakjdfadfjs.FB");
  s.SetInt("adjflakjdfadfjs.best", 1);
  s.Save();
  return 0;
}
