// lb_bake: the game's art rasterised for its default screen when the game is built, so a first
// start reads pixels instead of rasterising SVG. It loads each scene headless as the game does,
// with the raster cache pointed at a fresh folder, and waits for every picture the scene asked
// for: the folder then holds the raster cache's own entries, keyed as the game looks them up.
//
// usage: lb_bake --assets DIR --out DIR
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/Run.h"
#include "app/RunPlan.h"
#include "app/UsageError.h"
#include "engine/Render.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::fputs("usage: lb_bake --assets DIR --out DIR\n", stderr);
  return 2;
}

// One headless run of a scene's first frame; every picture asked for is made before it ends.
void Bake(int scene, const fs::path& assets, const fs::path& out, const fs::path& data) {
  app::RunPlan plan = app::MakePlan(app::ParseOptions(
      {"--headless", "--scene", std::to_string(scene), "--frames", "1", "--assets", assets.string(), "--cache-dir",
       out.string(), "--data-dir", data.string()}));
  app::Run run(plan);
  while (run.Frame() != app::Run::Pass::Done) {
  }
  engine::Renderer::FinishArt();
  if (run.Finish() != 0) throw app::UsageError{"the run of scene " + std::to_string(scene) + " failed", 1};
}

}  // namespace

int main(int argc, char** argv) {
  fs::path assets, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--assets")
      assets = argv[i + 1];
    else if (a == "--out")
      out = argv[i + 1];
    else
      return Usage();
  }
  if (argc % 2 == 0 || assets.empty() || out.empty()) return Usage();
  // A fresh folder beside the old one takes its place at the end: no entry of art that has
  // changed since is left behind, and a failed bake leaves what was there.
  const std::string tag = "." + std::to_string(::getpid());
  const fs::path fresh = out.string() + tag, data = out.string() + tag + ".data", old = out.string() + tag + ".old";
  std::error_code ec;
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "lb_bake: %s\n", why.c_str());
    fs::remove_all(fresh, ec);
    fs::remove_all(data, ec);
    return 1;
  };
  try {
    fs::remove_all(fresh);
    fs::create_directories(fresh);
    for (int scene : {0, 1}) Bake(scene, assets, fresh, data);
    fs::remove_all(data);
    if (fs::exists(out)) fs::rename(out, old);
    fs::rename(fresh, out);
    fs::remove_all(old, ec);
  } catch (const app::UsageError& e) {
    return fail(e.message);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(out, ec)) n += e.is_regular_file() ? 1 : 0;
  std::printf("lb_bake: %zu pictures in %s\n", n, out.string().c_str());
  return 0;
}
