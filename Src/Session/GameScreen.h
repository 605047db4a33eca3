#pragma once
// The game window of one session: made hidden with its Vulkan presenter, shown by the run
// loop after its first presented frame, released by the launch's teardown.

#include <string>

class CVulkanPresenter;
class PlatformWindow;
struct GameScreenGeometry;
namespace Util { namespace Config { class Node; } }

// The window and presenter of the running session; null between sessions.
PlatformWindow* GameWindow();
CVulkanPresenter* GamePresenter();

// 0 ok, 1 failure (logged). Geometry in: the requested picture size; out: the viewport
// and the window size. Once per session; the window starts hidden.
int CreateVulkanScreen(const Util::Config::Node& settings, const std::string& title, bool raiseOnShow,
                       GameScreenGeometry& geometry, bool keepAspect, bool fullScreen);

// Deletes the presenter and destroys the window (both when they exist).
void ReleaseVulkanScreen();

// Kestrel's own icon on a window; nothing without a window.
void SetWindowIcon(PlatformWindow* window);
