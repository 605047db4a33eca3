// Small platform services of the settings window: the clipboard, opening a link, the list
// of audio output devices; and the window queries and icon that the session needs.

#include "OSD/PlatformWindow.h"
#include "OSD/AudioBackendQuiet.h"

#include <SDL3/SDL.h>

#include <algorithm>

void* PlatformWindow::NativeHandle(const PlatformWindow* window)
{
  if (!IsValid(window))
    return nullptr;
  const SDL_PropertiesID properties = SDL_GetWindowProperties(window->window);
  // The property's default of 0 is what comes back when SDL reports no X11 window number for the
  // window, and that turns into a null handle.
  const Sint64 x11 = SDL_GetNumberProperty(properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(x11));
}

bool PlatformWindow::GetPosition(const PlatformWindow* window, int& x, int& y)
{
  x = 0;
  y = 0;
  return IsValid(window) && SDL_GetWindowPosition(window->window, &x, &y);
}

void PlatformWindow::GetBordersSize(const PlatformWindow* window, int* left, int* top, int* right, int* bottom)
{
  int sizes[4] = { 0, 0, 0, 0 };
  // SDL takes top, left, bottom, right, so the addresses are crossed to land each side in left,
  // top, right, bottom order. On failure all four are zeroed again, because a failed query may
  // have written some of them.
  if (!IsValid(window) || !SDL_GetWindowBordersSize(window->window, &sizes[1], &sizes[0], &sizes[3], &sizes[2]))
    std::fill(std::begin(sizes), std::end(sizes), 0);
  if (left)
    *left = sizes[0];
  if (top)
    *top = sizes[1];
  if (right)
    *right = sizes[2];
  if (bottom)
    *bottom = sizes[3];
}

bool PlatformWindow::IsMaximized(const PlatformWindow* window)
{
  return IsValid(window) && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MAXIMIZED) != 0;
}

void PlatformWindow::SetMinimumSize(PlatformWindow* window, int width, int height)
{
  if (IsValid(window))
    SDL_SetWindowMinimumSize(window->window, width, height);
}

void PlatformWindow::SwapBuffers(PlatformWindow* window)
{
  if (IsValid(window))
    SDL_GL_SwapWindow(window->window);
}

bool PlatformWindow::SetIcon(PlatformWindow* window, const uint32_t* rgbaPixels, int width, int height)
{
  if (!IsValid(window) || !rgbaPixels || width <= 0 || height <= 0)
    return false;
  // The surface wraps the caller's pixels with a pitch of four bytes a pixel (a 32-pixel-wide icon
  // gives 128). The cast is there only because SDL takes a non-const pointer.
  SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_RGBA32, const_cast<uint32_t*>(rgbaPixels),
                                               width * 4);
  if (!surface)
    return false;
  const bool set = SDL_SetWindowIcon(window->window, surface);
  // The surface is freed at once, whether or not the icon was set, so the caller's pixels are
  // needed only for the length of this call.
  SDL_DestroySurface(surface);
  return set;
}

bool PlatformFindDisplayInfo(uint32_t displayId, PlatformDisplay& display)
{
  // Id 0 takes the display at index 0 of the list. Any other id is matched against the list and
  // read by its position; an id that is not in the list gives false.
  if (displayId == 0)
    return PlatformGetDisplayInfo(0, display);
  const std::vector<uint32_t> ids = PlatformListDisplayIds();
  for (size_t i = 0; i < ids.size(); ++i)
  {
    if (ids[i] == displayId)
      return PlatformGetDisplayInfo(static_cast<int>(i), display);
  }
  return false;
}

bool PlatformGetClipboardText(std::string& text)
{
  char* clipboard = SDL_GetClipboardText();
  if (!clipboard)
    return false;
  // SDL gives an empty text when there is nothing to give.
  const bool got = clipboard[0] != '\0';
  // On an empty clipboard, text keeps whatever it held before.
  if (got)
    text = clipboard;
  SDL_free(clipboard);
  return got;
}

int PlatformAudioDeviceCount()
{
  // PlatformQuietAudioBackend is called before the audio subsystem is started. When it cannot
  // start, the count is 0.
  PlatformQuietAudioBackend();
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO))
    return 0;
  int count = 0;
  // The device list is fetched only for its length and then freed. The max turns a negative count
  // into 0.
  SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
  SDL_free(devices);
  return std::max(count, 0);
}

const char* PlatformAudioDeviceName(int index)
{
  if (index < 0)
    return nullptr;
  int count = 0;
  // The list is fetched again on each call, so the index refers to the devices present now. A null
  // list or an index past its end gives null.
  SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
  const char* name = nullptr;
  if (devices && index < count)
    name = SDL_GetAudioDeviceName(devices[index]);
  SDL_free(devices);
  return name;
}
