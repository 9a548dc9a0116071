// The floor of the game's start: a bare SDL program that starts, makes a software renderer at
// the game's screen size, draws one frame and exits. lb_bench times the whole process.
#include <SDL.h>

int main() {
  if (SDL_Init(0) != 0) return 1;
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
  if (!r) return 1;
  SDL_SetRenderDrawColor(r, 20, 23, 28, 255);
  SDL_RenderClear(r);
  SDL_Rect road{173, 0, 438, 1280};
  SDL_SetRenderDrawColor(r, 59, 63, 70, 255);
  SDL_RenderFillRect(r, &road);
  SDL_RenderPresent(r);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(screen);
  SDL_Quit();
  return 0;
}
