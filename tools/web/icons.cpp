// Makes the page's home-screen icons from the game's icon art, with the game's own rasteriser
// (SDL2_image's SVG reader): icons OUT_DIR ICON_SVG BACKGROUND_RRGGBB
//   icon-192.png, icon-512.png: the icon as drawn;
//   icon-maskable-512.png: on a full-bleed background, inside the maskable icons' safe zone (a
//   launcher may cut it to any shape that keeps the middle 80%).
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

SDL_Surface* Rasterise(const char* svg, int size) {
  SDL_RWops* rw = SDL_RWFromFile(svg, "rb");
  if (!rw) return nullptr;
  SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, size, size);
  SDL_RWclose(rw);
  if (!s) return nullptr;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  return argb;
}

bool Save(SDL_Surface* s, const std::string& file) {
  bool ok = s && IMG_SavePNG(s, file.c_str()) == 0;
  if (!ok) std::fprintf(stderr, "icons: cannot write %s: %s\n", file.c_str(), SDL_GetError());
  SDL_FreeSurface(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: icons OUT_DIR ICON_SVG BACKGROUND_RRGGBB\n");
    return 2;
  }
  const std::string out = argv[1];
  const char* svg = argv[2];
  const unsigned long rgb = std::strtoul(argv[3], nullptr, 16);
  bool ok = true;
  for (int size : {192, 512}) ok = Save(Rasterise(svg, size), out + "/icon-" + std::to_string(size) + ".png") && ok;

  // The safe zone is a circle of 40% of the size around the middle: the icon's rounded tile fits
  // it at 72%.
  const int size = 512, inner = size * 72 / 100;
  SDL_Surface* back = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* icon = Rasterise(svg, inner);
  if (!back || !icon) {
    std::fprintf(stderr, "icons: cannot draw %s: %s\n", svg, SDL_GetError());
    return 1;
  }
  SDL_FillRect(back, nullptr, SDL_MapRGB(back->format, (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
  SDL_Rect at{(size - inner) / 2, (size - inner) / 2, inner, inner};
  SDL_SetSurfaceBlendMode(icon, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(icon, nullptr, back, &at);
  SDL_FreeSurface(icon);
  ok = Save(back, out + "/icon-maskable-512.png") && ok;
  return ok ? 0 : 1;
}
