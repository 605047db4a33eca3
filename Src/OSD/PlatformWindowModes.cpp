/*
 * Wraps SDL3 display and window calls behind PlatformWindow and the Platform* functions. Each
 * window method checks the handle with IsValid and then forwards to the SDL window it holds. The
 * display queries turn a display id, where 0 means the primary display, or an index into SDL's
 * display list into PlatformDisplayMode or PlatformDisplay records. The two fullscreen methods
 * also record on the PlatformWindow whether it is fullscreen and exclusive, and which display the
 * exclusive mode used. The rest covers sleeping, a CPU pause hint, draining quit events, a
 * borderless splash window painted from an ARGB buffer, and ARGB rescaling through SDL surfaces.
 */
#include "OSD/PlatformWindow.h"
#include "OSD/TerminationSignals.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>

namespace
{
  // Lets callers pass 0 for the primary display; any other id is passed through to SDL unchecked.
  SDL_DisplayID OrPrimary(uint32_t displayId)
  {
    return displayId != 0 ? displayId : SDL_GetPrimaryDisplay();
  }

  PlatformDisplayMode FromSdl(const SDL_DisplayMode& sdl)
  {
    PlatformDisplayMode mode;
    mode.width = sdl.w;
    mode.height = sdl.h;
    mode.refreshHz = sdl.refresh_rate;
    // A density of 0 or below is reported as 1.0, so callers can scale by it without a zero check.
    mode.pixelDensity = sdl.pixel_density > 0.0f ? sdl.pixel_density : 1.0f;
    return mode;
  }
}

void PlatformWindow::Raise(PlatformWindow* window)
{
  if (IsValid(window))
    SDL_RaiseWindow(window->window);
}

void PlatformWindow::SetTitle(PlatformWindow* window, const std::string& title)
{
  if (IsValid(window))
    SDL_SetWindowTitle(window->window, title.c_str());
}

void PlatformWindow::SetPosition(PlatformWindow* window, int x, int y)
{
  if (IsValid(window))
    SDL_SetWindowPosition(window->window, x, y);
}

void PlatformWindow::CenterOnDisplay(PlatformWindow* window, uint32_t displayId)
{
  if (!IsValid(window))
    return;
  // SDL encodes the display inside the centred-position value itself, so the same value serves for
  // both x and y.
  const int centred = int(SDL_WINDOWPOS_CENTERED_DISPLAY(OrPrimary(displayId)));
  SDL_SetWindowPosition(window->window, centred, centred);
}

void PlatformWindow::SetBordered(PlatformWindow* window, bool bordered)
{
  if (IsValid(window))
    SDL_SetWindowBordered(window->window, bordered);
}

void PlatformWindow::SetMouseGrab(PlatformWindow* window, bool grab)
{
  if (IsValid(window))
    SDL_SetWindowMouseGrab(window->window, grab);
}

// Yields 0 for a window IsValid rejects, the same value SDL_GetDisplayForWindow returns when it
// fails.
uint32_t PlatformWindow::DisplayId(const PlatformWindow* window)
{
  return IsValid(window) ? SDL_GetDisplayForWindow(window->window) : 0;
}

bool PlatformWindow::GetCurrentDisplayMode(const PlatformWindow* window, PlatformDisplayMode& mode)
{
  if (!IsValid(window))
    return false;
  // Asks about the display the window is on now, not the id stored in window->displayId.
  const SDL_DisplayMode* current = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window->window));
  if (!current)
    return false;
  mode = FromSdl(*current);
  return true;
}

bool PlatformWindow::SetDesktopFullscreen(PlatformWindow* window, bool fullscreen)
{
  if (!IsValid(window))
    return false;
  // Passing nullptr selects borderless desktop fullscreen, so an exclusive mode set earlier is not
  // reused. If either call fails, the flags stored on the window stay as they were.
  if (!SDL_SetWindowFullscreenMode(window->window, nullptr) || !SDL_SetWindowFullscreen(window->window, fullscreen))
    return false;
  // Waits for the window system to apply the change before the new state is recorded.
  SDL_SyncWindow(window->window);
  window->fullscreen = fullscreen;
  window->exclusive = false;
  return true;
}

bool PlatformWindow::EnterExclusiveFullscreen(PlatformWindow* window, uint32_t displayId, const PlatformDisplayMode& request)
{
  if (!IsValid(window))
    return false;
  // An explicit id wins; otherwise the display stored on the window is used, or the primary
  // display when that is 0.
  const SDL_DisplayID display = displayId != 0 ? displayId : OrPrimary(window->displayId);
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
  if (!modes)
    return false;
  const long wanted = std::lround(request.refreshHz);
  const SDL_DisplayMode* best = nullptr;
  // Starting at 2 and requiring difference <= 1 means only modes within 1 Hz of the rounded
  // request qualify, and the closest one wins; on ties the mode earlier in SDL's list stays.
  // Example: 59.94 rounds to 60, so 60.00 and 59.94 modes both score 0 and the first listed is
  // kept. A 61 Hz mode is taken only when nothing closer exists, and a 62 Hz mode never is.
  long bestDifference = 2;
  for (int i = 0; i < count; ++i)
  {
    if (modes[i]->w != request.width || modes[i]->h != request.height)
      continue;
    const long difference = std::labs(std::lround(modes[i]->refresh_rate) - wanted);
    if (difference <= 1 && difference < bestDifference)
    {
      best = modes[i];
      bestDifference = difference;
    }
  }
  // Short-circuits: with no mode of the requested size and rate, nothing is changed and false is
  // returned. The mode list is freed on every path after this.
  bool entered = best && SDL_SetWindowFullscreenMode(window->window, best) && SDL_SetWindowFullscreen(window->window, true);
  if (entered)
  {
    SDL_SyncWindow(window->window);
    window->fullscreen = true;
    window->exclusive = true;
    window->displayId = display;
  }
  SDL_free(modes);
  return entered;
}

int PlatformDisplayCount()
{
  // Counts by fetching and freeing the whole list; count stays 0 when SDL_GetDisplays fails.
  int count = 0;
  SDL_DisplayID* displays = SDL_GetDisplays(&count);
  SDL_free(displays);
  return count;
}

std::vector<uint32_t> PlatformListDisplayIds()
{
  int count = 0;
  SDL_DisplayID* displays = SDL_GetDisplays(&count);
  std::vector<uint32_t> ids;
  for (int i = 0; displays && i < count; ++i)
    ids.push_back(displays[i]);
  SDL_free(displays);
  return ids;
}

uint32_t PlatformDisplayIdAt(int index)
{
  // Each call lists the displays afresh, so an index is a position in SDL's present order and can
  // shift when displays are added or removed.
  const std::vector<uint32_t> ids = PlatformListDisplayIds();
  // An out-of-range index falls back to the primary display instead of failing, unlike
  // PlatformGetDisplayInfo, which returns false.
  if (index < 0 || size_t(index) >= ids.size())
    return SDL_GetPrimaryDisplay();
  return ids[size_t(index)];
}

bool PlatformGetDisplayInfo(int index, PlatformDisplay& display)
{
  const std::vector<uint32_t> ids = PlatformListDisplayIds();
  if (index < 0 || size_t(index) >= ids.size())
    return false;
  const SDL_DisplayID id = ids[size_t(index)];
  SDL_Rect bounds;
  if (!SDL_GetDisplayBounds(id, &bounds))
    return false;
  // Usable bounds leave out areas the desktop reserves; when SDL cannot report them, the full
  // bounds are used.
  SDL_Rect usable = bounds;
  if (!SDL_GetDisplayUsableBounds(id, &usable))
    usable = bounds;
  display.id = id;
  display.index = index;
  display.name = SDL_GetDisplayName(id);
  display.x = bounds.x;
  display.y = bounds.y;
  display.width = bounds.w;
  display.height = bounds.h;
  display.usableX = usable.x;
  display.usableY = usable.y;
  display.usableWidth = usable.w;
  display.usableHeight = usable.h;
  display.isPrimary = id == SDL_GetPrimaryDisplay();
  return true;
}

bool PlatformGetDesktopDisplayMode(uint32_t displayId, PlatformDisplayMode& mode)
{
  const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(OrPrimary(displayId));
  if (!desktop)
    return false;
  mode = FromSdl(*desktop);
  return true;
}

float PlatformGetDisplayScale(uint32_t displayId)
{
  const float scale = SDL_GetDisplayContentScale(OrPrimary(displayId));
  // SDL reports 0 on failure; any scale of 0 or below is returned as 1.0.
  return scale > 0.0f ? scale : 1.0f;
}

int PlatformFullscreenModeCount(uint32_t displayId)
{
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(OrPrimary(displayId), &count);
  SDL_free(modes);
  // The pointer is only compared with null after SDL_free, never read, so a failed query still
  // gives 0.
  return modes ? count : 0;
}

bool PlatformGetFullscreenMode(uint32_t displayId, int index, PlatformDisplayMode& mode)
{
  int count = 0;
  SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(OrPrimary(displayId), &count);
  // The index is checked against count before use, so a negative or too large index returns false
  // without touching the list.
  const bool found = modes && index >= 0 && index < count;
  if (found)
    mode = FromSdl(*modes[index]);
  SDL_free(modes);
  return found;
}

void PlatformSleepNs(int64_t ns)
{
  // Zero and negative durations return at once.
  if (ns > 0)
    SDL_DelayNS(uint64_t(ns));
}

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
  // A spin-wait hint on x86; on other architectures the function does nothing.
  __builtin_ia32_pause();
#endif
}

const char* PlatformLastError()
{
  return SDL_GetError();
}

bool PlatformDrainQuitEvents()
{
  // A pending termination signal counts as quit even when no SDL event asks for it.
  bool quit = TerminationSignal() != 0;
  SDL_Event event;
  // Every pending event is consumed, so events other than quit, close requests and Escape are
  // discarded here.
  while (SDL_PollEvent(&event))
  {
    // Escape counts only on its first press; auto-repeats are ignored.
    if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED)
      quit = true;
    else if (event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_ESCAPE && !event.key.repeat)
      quit = true;
  }
  return quit;
}

// Owns one SDL window; it is made only by PlatformShowSplashWindow and destroyed only by
// PlatformCloseSplashWindow.
struct PlatformSplashWindow
{
  SDL_Window* window = nullptr;
};

PlatformSplashWindow* PlatformShowSplashWindow(int x, int y, int width, int height, const uint32_t* argb)
{
  if (width <= 0 || height <= 0 || !argb)
    return nullptr;
  // Created hidden so it can be placed and painted before it appears; borderless, always on top
  // and not focusable, so it never takes focus.
  SDL_Window* window = SDL_CreateWindow("", width, height,
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_NOT_FOCUSABLE |
                                          SDL_WINDOW_HIDDEN);
  if (!window)
    return nullptr;
  SDL_SetWindowPosition(window, x, y);
  // Wraps the caller's pixels without copying, with a pitch of width * 4 bytes for ARGB8888. The
  // buffer only has to live until the blit below, because the surface is destroyed right after it.
  SDL_Surface* picture = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ARGB8888, const_cast<uint32_t*>(argb), width * 4);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  const bool drawn = picture && surface && SDL_BlitSurface(picture, nullptr, surface, nullptr) && SDL_UpdateWindowSurface(window);
  SDL_DestroySurface(picture);
  // On any failure the window is destroyed, so the caller gets nullptr and has nothing to close.
  if (!drawn)
  {
    SDL_DestroyWindow(window);
    return nullptr;
  }
  SDL_ShowWindow(window);
  SDL_UpdateWindowSurface(window);
  return new PlatformSplashWindow { window };
}

void PlatformCloseSplashWindow(PlatformSplashWindow* splash)
{
  if (!splash)
    return;
  SDL_DestroyWindow(splash->window);
  delete splash;
}

bool PlatformScaleArgb(const uint32_t* source, int sourceWidth, int sourceHeight, uint32_t* target, int targetWidth,
                       int targetHeight)
{
  // Both buffers are wrapped without copying, so the target pixels are written in place. Either
  // surface fails for bad sizes or a null buffer, and the function then returns false.
  SDL_Surface* from = SDL_CreateSurfaceFrom(sourceWidth, sourceHeight, SDL_PIXELFORMAT_ARGB8888, const_cast<uint32_t*>(source),
                                            sourceWidth * 4);
  SDL_Surface* to = SDL_CreateSurfaceFrom(targetWidth, targetHeight, SDL_PIXELFORMAT_ARGB8888, target, targetWidth * 4);
  bool ok = from && to;
  if (ok)
  {
    // With blending off, source alpha is copied rather than blended over the target's old pixels;
    // the scaling is bilinear.
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    ok = SDL_BlitSurfaceScaled(from, nullptr, to, nullptr, SDL_SCALEMODE_LINEAR);
  }
  SDL_DestroySurface(from);
  SDL_DestroySurface(to);
  return ok;
}
