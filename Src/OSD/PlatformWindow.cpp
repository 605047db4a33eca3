/*
 * Wraps each SDL window in a PlatformWindow and stores the wrapper as a pointer property of that
 * window, so FromSdlWindow can map a window named by SDL, as the focused one is, back to its
 * wrapper. Create makes, centres and registers the window; Destroy unregisters it first and then
 * destroys it, but only when the wrapper owns it. Every window call checks IsValid first and
 * otherwise does nothing or answers false. PlatformInit and PlatformShutdown bracket the use of
 * SDL, and the shutdown stops the raw mouse thread before SDL_Quit.
 */
#include "OSD/PlatformWindow.h"
#include "OSD/RawMouseThread.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

namespace
{
  // Translates the program's window flags one by one into SDL's; a flag not listed here is
  // dropped.
  SDL_WindowFlags MapWindowFlags(const PlatformWindowDesc& desc)
  {
    SDL_WindowFlags mapped = 0;
    if (desc.flags & PlatformWindowOpenGL)
      mapped |= SDL_WINDOW_OPENGL;
    if (desc.flags & PlatformWindowVulkan)
      mapped |= SDL_WINDOW_VULKAN;
    if (desc.flags & PlatformWindowResizable)
      mapped |= SDL_WINDOW_RESIZABLE;
    if (desc.flags & PlatformWindowHighPixelDensity)
      mapped |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (desc.flags & PlatformWindowHidden)
      mapped |= SDL_WINDOW_HIDDEN;
    if (desc.fullscreen)
      mapped |= SDL_WINDOW_FULLSCREEN;
    return mapped;
  }

  // Translates the program's init bits into SDL's; the haptic bit is also handled separately in
  // PlatformInit.
  SDL_InitFlags MapInitFlags(uint32_t flags)
  {
    SDL_InitFlags mapped = 0;
    if (flags & PlatformInitVideo)
      mapped |= SDL_INIT_VIDEO;
    if (flags & PlatformInitAudio)
      mapped |= SDL_INIT_AUDIO;
    if (flags & PlatformInitGamepad)
      mapped |= SDL_INIT_GAMEPAD;
    if (flags & PlatformInitEvents)
      mapped |= SDL_INIT_EVENTS;
    if (flags & PlatformInitHaptic)
      mapped |= SDL_INIT_HAPTIC;
    return mapped;
  }
}

PlatformWindow* PlatformWindow::Create(const PlatformWindowDesc& desc)
{
  SDL_Window* sdlWindow = SDL_CreateWindow(desc.title.c_str(), desc.width, desc.height, MapWindowFlags(desc));
  if (!sdlWindow)
    return nullptr;
  // Display id 0 means the primary display.
  SDL_DisplayID display = desc.displayId != 0 ? desc.displayId : SDL_GetPrimaryDisplay();
  SDL_SetWindowPosition(sdlWindow, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                        static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));

  auto* wrapper = new PlatformWindow;
  wrapper->window = sdlWindow;
  wrapper->displayId = display;
  wrapper->flags = desc.flags;
  wrapper->fullscreen = desc.fullscreen;
  wrapper->ownsWindow = true;
  // Registering the wrapper here is what lets FromSdlWindow find it.
  SDL_SetPointerProperty(SDL_GetWindowProperties(sdlWindow), kPropertyName, wrapper);
  return wrapper;
}

void PlatformWindow::Destroy(PlatformWindow* window)
{
  if (!window)
    return;
  if (window->window)
  {
    // The property is cleared before the window goes away, so no lookup by SDL window hands out
    // the wrapper once it is freed.
    SDL_ClearProperty(SDL_GetWindowProperties(window->window), kPropertyName);
    // A wrapper that does not own its window leaves the SDL window alive and frees only itself.
    if (window->ownsWindow)
      SDL_DestroyWindow(window->window);
  }
  delete window;
}

PlatformWindow* PlatformWindow::FromSdlWindow(SDL_Window* sdlWindow)
{
  if (!sdlWindow)
    return nullptr;
  // A window that was not made by Create has no such property, and the lookup then gives null.
  return static_cast<PlatformWindow*>(SDL_GetPointerProperty(SDL_GetWindowProperties(sdlWindow), kPropertyName, nullptr));
}

SDL_Window* PlatformWindow::SdlWindow(const PlatformWindow* window)
{
  return window ? window->window : nullptr;
}

bool PlatformWindow::IsValid(const PlatformWindow* window)
{
  return window && window->window;
}

void PlatformWindow::Show(PlatformWindow* window)
{
  if (IsValid(window))
    SDL_ShowWindow(window->window);
}

void PlatformWindow::Hide(PlatformWindow* window)
{
  if (IsValid(window))
    SDL_HideWindow(window->window);
}

void PlatformWindow::SetSize(PlatformWindow* window, int width, int height)
{
  if (!IsValid(window))
    return;
  SDL_SetWindowSize(window->window, width, height);
  // The caller relies on the new size being in effect (a swapchain follows it).
  SDL_SyncWindow(window->window);
}

bool PlatformWindow::GetSize(const PlatformWindow* window, int& width, int& height)
{
  // Both outputs are zeroed first, so an invalid window or a failed query leaves them at 0 rather
  // than at stale values.
  width = 0;
  height = 0;
  if (!IsValid(window))
    return false;
  return SDL_GetWindowSize(window->window, &width, &height);
}

bool PlatformWindow::GetSizeInPixels(const PlatformWindow* window, int& width, int& height)
{
  width = 0;
  height = 0;
  if (!IsValid(window))
    return false;
  return SDL_GetWindowSizeInPixels(window->window, &width, &height);
}

bool PlatformWindow::CreateVulkanSurface(PlatformWindow* window, VkInstance instance, VkSurfaceKHR* surface)
{
  if (!IsValid(window) || !instance || !surface)
    return false;
  return SDL_Vulkan_CreateSurface(window->window, instance, nullptr, surface);
}

bool PlatformInit(uint32_t flags)
{
  // Gamepad or haptic use starts the haptic subsystem on its own first, unless it is already
  // running. The result of that call is ignored, so a gamepad-only start does not fail when haptic
  // support cannot start.
  if ((flags & (PlatformInitGamepad | PlatformInitHaptic)) && !SDL_WasInit(SDL_INIT_HAPTIC))
    SDL_InitSubSystem(SDL_INIT_HAPTIC);
  return SDL_Init(MapInitFlags(flags));
}

void PlatformShutdown()
{
  // The raw mouse thread is stopped while SDL is still up, before SDL_Quit shuts it down.
  PlatformStopRawMouseThread();
  SDL_Quit();
}

uint64_t PlatformTicksNs()
{
  return SDL_GetTicksNS();
}

bool PlatformVulkanInstanceExtensions(PlatformWindow*, std::vector<const char*>& extensions)
{
  Uint32 count = 0;
  // The window is not used; SDL answers for the whole process.
  const char* const* names = SDL_Vulkan_GetInstanceExtensions(&count);
  if (!names || count == 0)
    return false;
  // Appends to what the caller already holds, without clearing it first.
  extensions.insert(extensions.end(), names, names + count);
  return true;
}

void PlatformDestroyVulkanSurface(VkInstance instance, VkSurfaceKHR surface)
{
  if (instance && surface)
    SDL_Vulkan_DestroySurface(instance, surface, nullptr);
}
