#pragma once
// The program's thin layer over SDL3 windows, the clock and the Vulkan surface. Every
// window, display, cursor and Vulkan-surface call of the program goes through here;
// each call accepts a null window and then does nothing or answers false, 0 or null.

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

// The two Vulkan handles the surface calls pass, declared as the Vulkan headers do so
// that this header needs none of them.
typedef struct VkInstance_T* VkInstance;
typedef struct VkSurfaceKHR_T* VkSurfaceKHR;

// Flags of PlatformWindowDesc.
enum PlatformWindowFlags : uint32_t
{
  PlatformWindowOpenGL = 1u << 0,
  PlatformWindowVulkan = 1u << 1,
  PlatformWindowResizable = 1u << 2,
  PlatformWindowHighPixelDensity = 1u << 3,
  PlatformWindowHidden = 1u << 4,
};

struct PlatformWindowDesc
{
  std::string title;    // UTF-8
  int width = 0;
  int height = 0;
  uint32_t displayId = 0;  // 0: the primary display
  bool fullscreen = false;
  uint32_t flags = 0;      // PlatformWindowFlags
};

// One SDL window the program made; owned by its creator, freed by Destroy.
class PlatformWindow
{
public:
  SDL_Window* window = nullptr;
  uint32_t displayId = 0;
  uint32_t flags = 0;
  bool fullscreen = false;
  bool exclusive = false;
  bool ownsWindow = true;

  // The SDL window property under which the wrapper is registered.
  static constexpr const char* kPropertyName = "Kestrel.PlatformWindow";

  static PlatformWindow* Create(const PlatformWindowDesc& desc);
  static void Destroy(PlatformWindow* window);
  static PlatformWindow* FromSdlWindow(SDL_Window* sdlWindow);
  static SDL_Window* SdlWindow(const PlatformWindow* window);
  static bool IsValid(const PlatformWindow* window);
  // The X11 window behind it, or null (PlatformServices.cpp).
  static void* NativeHandle(const PlatformWindow* window);
  static bool GetPosition(const PlatformWindow* window, int& x, int& y);
  // Each output 0 when the window system cannot tell; a null output is skipped.
  static void GetBordersSize(const PlatformWindow* window, int* left, int* top, int* right, int* bottom);
  static bool IsMaximized(const PlatformWindow* window);
  static void SetMinimumSize(PlatformWindow* window, int width, int height);
  static void SwapBuffers(PlatformWindow* window);
  // Width x height pixels, RGBA bytes in memory order.
  static bool SetIcon(PlatformWindow* window, const uint32_t* rgbaPixels, int width, int height);

  static void Show(PlatformWindow* window);
  static void Hide(PlatformWindow* window);
  static void SetSize(PlatformWindow* window, int width, int height);
  static bool GetSize(const PlatformWindow* window, int& width, int& height);
  static bool GetSizeInPixels(const PlatformWindow* window, int& width, int& height);

  static bool CreateVulkanSurface(PlatformWindow* window, VkInstance instance, VkSurfaceKHR* surface);

  // Placement, decoration and modes (PlatformWindowModes.cpp).
  static void Raise(PlatformWindow* window);
  static void SetTitle(PlatformWindow* window, const std::string& title);
  static void SetPosition(PlatformWindow* window, int x, int y);
  static void CenterOnDisplay(PlatformWindow* window, uint32_t displayId);
  static void SetBordered(PlatformWindow* window, bool bordered);
  static void SetMouseGrab(PlatformWindow* window, bool grab);
  static uint32_t DisplayId(const PlatformWindow* window);
  static bool GetCurrentDisplayMode(const PlatformWindow* window, struct PlatformDisplayMode& mode);
  static bool SetDesktopFullscreen(PlatformWindow* window, bool fullscreen);
  static bool EnterExclusiveFullscreen(PlatformWindow* window, uint32_t displayId, const struct PlatformDisplayMode& request);
};

struct PlatformDisplayMode
{
  int width = 0;
  int height = 0;
  float refreshHz = 0.0f;
  float pixelDensity = 1.0f;
};

struct PlatformDisplay
{
  uint32_t id = 0;
  int index = 0;
  const char* name = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  int usableX = 0, usableY = 0, usableWidth = 0, usableHeight = 0;
  bool isPrimary = false;
};

int PlatformDisplayCount();
std::vector<uint32_t> PlatformListDisplayIds();
uint32_t PlatformDisplayIdAt(int index);
bool PlatformGetDisplayInfo(int index, PlatformDisplay& display);
bool PlatformGetDesktopDisplayMode(uint32_t displayId, PlatformDisplayMode& mode);
float PlatformGetDisplayScale(uint32_t displayId);
int PlatformFullscreenModeCount(uint32_t displayId);
bool PlatformGetFullscreenMode(uint32_t displayId, int index, PlatformDisplayMode& mode);
void PlatformSleepNs(int64_t ns);
void CpuRelax();
const char* PlatformLastError();
// For a session without an input system: empties the event queue; true when it held a quit,
// a window close or the Escape key.
bool PlatformDrainQuitEvents();
// The display with that id; id 0: the first display of the list (PlatformServices.cpp).
bool PlatformFindDisplayInfo(uint32_t displayId, PlatformDisplay& display);

// Bits of PlatformInit.
enum PlatformInitFlags : uint32_t
{
  PlatformInitVideo = 1u << 0,
  PlatformInitAudio = 1u << 1,
  PlatformInitGamepad = 1u << 2,
  PlatformInitEvents = 1u << 3,
  PlatformInitHaptic = 1u << 4,
};

bool PlatformInit(uint32_t flags);
void PlatformShutdown();
uint64_t PlatformTicksNs();

// The pointer (PlatformCursor.cpp). Cursor kinds: 0 arrow, 1 text, 2 move, 3 up-down,
// 4 left-right, 5 rising diagonal, 6 falling diagonal, 7 hand, 8 not allowed.
void PlatformShowCursor(bool show);
void PlatformSetSystemCursor(PlatformWindow* window, int kind);
bool PlatformCursorPosInFocusedWindow(float& x, float& y);

// Services of the settings window (PlatformServices.cpp).
bool PlatformGetClipboardText(std::string& text);
int PlatformAudioDeviceCount();
const char* PlatformAudioDeviceName(int index);

bool PlatformVulkanInstanceExtensions(PlatformWindow* window, std::vector<const char*>& extensions);
void PlatformDestroyVulkanSurface(VkInstance instance, VkSurfaceKHR surface);

// The start-up splash: a borderless, always-on-top window that never takes the focus,
// showing one finished picture (32-bit ARGB, rows of width pixels). Null when it cannot be made.
struct PlatformSplashWindow;
PlatformSplashWindow* PlatformShowSplashWindow(int x, int y, int width, int height, const uint32_t* argb);
void PlatformCloseSplashWindow(PlatformSplashWindow* splash);
// Scales an ARGB picture with SDL's linear filter; false when SDL cannot.
bool PlatformScaleArgb(const uint32_t* source, int sourceWidth, int sourceHeight, uint32_t* target, int targetWidth,
                       int targetHeight);
