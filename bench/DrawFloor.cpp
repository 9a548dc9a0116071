// The floor of a drawn race frame: a minimal SDL program, not the game. The software renderer
// at 720x1280 draws one opaque picture over the whole screen and the moving sprites of a busy
// frame (cars, their shadows and pickups, blended), at the game's pixel sizes.
// Prints "floor frame X ms", the median of batches of frames.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kW = 720, kH = 1280;

SDL_Surface* Raster(const std::string& dir, const char* name, int w, int h) {
  std::string path = dir + "/art/" + name + ".svg";
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  SDL_Surface* s = rw ? IMG_LoadSizedSVG_RW(rw, w, h) : nullptr;
  if (rw) SDL_RWclose(rw);
  if (!s) {
    std::fprintf(stderr, "lb_draw_floor: cannot rasterise %s\n", path.c_str());
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets = LB_SOURCE_ASSETS;
  int batches = 15, perBatch = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--assets") assets = argv[i + 1];
    if (a == "--batches") batches = std::max(1, std::atoi(argv[i + 1]));
  }
  SDL_Init(0);
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(screen);

  // The background in the screen's own format, copied without blending: the cheapest way SDL has.
  SDL_Surface* bgSurface = Raster(assets, "ground_city", kW, kH);
  SDL_Surface* bgScreen = SDL_ConvertSurfaceFormat(bgSurface, screen->format->format, 0);
  SDL_Texture* bg = SDL_CreateTextureFromSurface(r, bgScreen);
  SDL_SetTextureBlendMode(bg, SDL_BLENDMODE_NONE);
  SDL_FreeSurface(bgScreen);
  SDL_FreeSurface(bgSurface);

  struct Kind {
    const char* art;
    int w, h, count;
  };
  const Kind kinds[] = {{"enemy_normal_a", 64, 128, 3}, {"enemy_normal_b", 64, 128, 2}, {"enemy_medium_a", 64, 128, 2},
                        {"enemy_hard_a", 64, 128, 2},   {"player_car", 64, 128, 1},     {"car_shadow", 64, 128, 10},
                        {"petrol_can", 48, 56, 5},      {"orb", 56, 56, 5}};
  struct Moving {
    SDL_Texture* tex;
    int w, h, x, y;
  };
  std::vector<SDL_Texture*> textures;
  std::vector<Moving> sprites;
  for (const Kind& k : kinds) {
    SDL_Surface* s = Raster(assets, k.art, k.w, k.h);
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(s);
    textures.push_back(t);
    for (int i = 0; i < k.count; ++i) {
      int n = static_cast<int>(sprites.size());
      sprites.push_back({t, k.w, k.h, 150 + (n * 47) % 420, (n * 97) % 1300 - 64});
    }
  }

  long frame = 0;
  auto draw = [&] {
    SDL_RenderCopy(r, bg, nullptr, nullptr);
    for (const Moving& m : sprites) {
      SDL_Rect d{m.x, static_cast<int>((m.y + frame * 7) % 1400) - 128, m.w, m.h};
      SDL_RenderCopy(r, m.tex, nullptr, &d);
    }
    ++frame;
  };
  for (int i = 0; i < 50; ++i) draw();
  std::vector<double> ms;
  for (int b = 0; b < batches; ++b) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < perBatch; ++i) draw();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / perBatch);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("floor frame %.4f ms\n", ms[ms.size() / 2]);

  for (SDL_Texture* t : textures) SDL_DestroyTexture(t);
  SDL_DestroyTexture(bg);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(screen);
  SDL_Quit();
  return 0;
}
