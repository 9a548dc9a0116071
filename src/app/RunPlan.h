#pragma once
// What a run is set up from: the options (a replay's taken from its recording) and the files it
// reads and writes, all opened before anything starts, so a bad one stops the run with a
// UsageError before a window opens.
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/Options.h"
#include "app/Recording.h"
#include "app/Script.h"

namespace app {

// A replay's own data folder, gone when the run ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RunPlan {
  Options o;
  std::unique_ptr<RecordingReader> replay;
  std::vector<ScriptEvent> script;
  std::filesystem::path assets;
  std::unique_ptr<std::ofstream> trace;
  std::unique_ptr<std::ofstream> frameTimes;
  // Every run in a window is recorded into the data folder as well (opened once that exists).
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::unique_ptr<TempFolder> replayData;
  std::filesystem::path dataDir;  // a replay's from the start; a run's once the platform is up
};

// Throws UsageError.
RunPlan MakePlan(const Options& given);

// The settings folder: --data-dir, else the system's app data folder.
std::filesystem::path DataDir(const Options& o);

// A replay of a recording cut short says so once it has played.
void ReportCutReplay(const RunPlan& plan);

}  // namespace app
