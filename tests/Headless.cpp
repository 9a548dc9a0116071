#include "Headless.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Game.h"

namespace testing_support {

namespace fs = std::filesystem;

std::string TempDir(const std::string& tag) {
  static int counter = 0;
  const char* base = std::getenv("LB_TEST_TMP");
  fs::path root = base ? fs::path(base) : fs::temp_directory_path();
  fs::path dir = root / ("lb-" + std::to_string(::getpid()) + "-" + tag + "-" + std::to_string(++counter));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

Run RunHeadless(std::vector<std::string> args, const std::string& script, const std::string& dataDir) {
  Run run;
  std::string dir = TempDir("run");
  run.dataDir = dataDir.empty() ? dir + "/data" : dataDir;
  std::vector<std::string> full = {"--headless", "--data-dir", run.dataDir, "--trace", dir + "/trace.jsonl"};
  bool render = false;
  for (auto& a : args)
    if (a == "--render") render = true;
  if (!render) full.push_back("--no-render");
  for (auto& a : args)
    if (a != "--render") full.push_back(a);
  if (!script.empty()) {
    std::ofstream(dir + "/script.txt") << script;
    full.push_back("--script");
    full.push_back(dir + "/script.txt");
  }
  run.exitCode = app::Main(full);
  std::ifstream in(dir + "/trace.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) run.rows.push_back(nlohmann::json::parse(line));
  return run;
}

const nlohmann::json* FindObject(const nlohmann::json& row, const std::string& name) {
  for (auto& o : row["objects"])
    if (o["name"] == name) return &o;
  return nullptr;
}

std::vector<std::pair<int64_t, nlohmann::json>> EventsOf(const std::vector<nlohmann::json>& rows,
                                                         const std::string& kind) {
  std::vector<std::pair<int64_t, nlohmann::json>> out;
  for (auto& r : rows)
    for (auto& e : r["events"])
      if (e.contains(kind)) out.emplace_back(r["frame"].get<int64_t>(), e);
  return out;
}

std::string DataDirWith(const nlohmann::json& settings) {
  std::string dir = TempDir("data");
  std::ofstream(dir + "/settings.json") << settings.dump();
  return dir;
}

nlohmann::json SavedSettings(const std::string& dataDir) {
  std::ifstream in(dataDir + "/settings.json");
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

const nlohmann::json& RowAtReal(const Run& run, double real) {
  for (auto& r : run.rows)
    if (r["real"].get<double>() >= real - 1e-6) return r;
  return run.rows.back();
}

}  // namespace testing_support
