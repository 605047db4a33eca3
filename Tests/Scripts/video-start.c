// Starts SDL's video and quits, as the instrumented programs' window-less tests do, for
// test-passes-check.sh's leak check. It first drops a block of its own, so that the check
// can tell a leak check that is on and sees the program's leaks from one that sees nothing.

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

// Written through a volatile pointer, so that the compiler keeps the block and the
// program's last reference to it is gone before the check runs.
static void* volatile dropped;

int main(void)
{
  dropped = malloc(4321);
  dropped = NULL;
  // The driver of the instrumented programs: their window tests, whose X11 libraries keep
  // blocks of their own until they are unloaded, run in the plain pass.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  if (!SDL_Init(SDL_INIT_VIDEO))
  {
    fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 2;
  }
  printf("video started on %s\n", SDL_GetCurrentVideoDriver());
  fflush(stdout);
  SDL_Quit();
  return 0;
}
