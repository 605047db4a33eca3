/*
 * Owns the game window and its Vulkan presenter as file-level state and publishes them through
 * GameSessionServices. CreateVulkanScreen makes a hidden window on the configured display, then
 * the presenter, then an adapter that gives the session a presenter interface. It also makes the
 * session renderers when session settings are registered. ReleaseVulkanScreen clears the published
 * pointers and destroys the objects in reverse order, which lets CreateVulkanScreen run again.
 */
#include "Session/GameScreen.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"
#include "Render/VulkanPresenter.h"
#include "Session/Displays.h"
#include "Session/GameSessionHost.h"
#include "Session/SaveStates.h"
#include "Session/SessionHost.h"
#include "Session/SessionRenderers.h"
#include "Session/WindowModes.h"

#include <array>
#include <cstdlib>
#include <memory>

namespace
{
  // The session's view of the game presenter.
  class CGamePresenter final : public ISessionPresenter
  {
  public:
    explicit CGamePresenter(CVulkanPresenter& presenter) : m_presenter(presenter) {}
    bool WaitsOnPresents() override { return m_presenter.IsPresentWaitEnabled(); }
    bool WaitForPresent(uint64_t timeoutNs) override { return m_presenter.WaitForPresent(timeoutNs); }
    void RequestScreenshot(const std::string& path) override { m_presenter.RequestScreenshot(path); }
    void RequestSaveThumbnail(const std::string& path, unsigned width, unsigned height) override
    {
      m_presenter.RequestSaveThumbnail(path, static_cast<int>(width), static_cast<int>(height));
    }
    void WaitIdle() override
    {
      // The wait is skipped when the presenter holds no device.
      if (m_presenter.GetDevice() != VK_NULL_HANDLE)
        vkDeviceWaitIdle(m_presenter.GetDevice());
    }
    bool RecreateSwapchain() override { return m_presenter.RecreateSwapchain(); }
    bool BeginFrame() override { return m_presenter.BeginFrame(); }
    void EndFrame() override { m_presenter.EndFrame(); }
    bool CapturesNeedFrames() override { return m_presenter.CapturesNeedFrames(); }
    bool WaitForCaptureWriter(uint64_t timeoutNs) override { return m_presenter.WaitForCaptureWriter(timeoutNs); }

  private:
    CVulkanPresenter& m_presenter;
  };

  // Created by CreateVulkanScreen and released by ReleaseVulkanScreen; GameWindow and
  // GamePresenter return them, and null when none exist.
  PlatformWindow* s_window = nullptr;
  std::unique_ptr<CVulkanPresenter> s_presenter;
  std::unique_ptr<CGamePresenter> s_sessionPresenter;
  std::unique_ptr<CSessionRenderers> s_sessionRenderers;

  // A 32 x 32 emblem of our own: a rust-red diamond with a light rim on a clear ground.
  const std::array<uint32_t, 32 * 32>& Icon()
  {
    // Built once on first use, so the pixel pointer handed to the window stays valid for the
    // process.
    static const std::array<uint32_t, 32 * 32> icon = [] {
      std::array<uint32_t, 32 * 32> pixels {};
      for (int y = 0; y < 32; ++y)
      {
        for (int x = 0; x < 32; ++x)
        {
          // Manhattan distance from the centre in half-pixel units: the corner (0, 0) gives 62 and
          // stays clear, and the centre pixel (15, 15) gives 2.
          const int distance = std::abs(2 * x - 31) + std::abs(2 * y - 31);
          uint32_t colour = 0;
          if (distance <= 24)
            colour = 0xFF2A4EC0u;  // A B G R in memory order R G B A: (192, 78, 42)
          else if (distance <= 30)
            colour = 0xFFC8E8F4u;
          pixels[static_cast<size_t>(y * 32 + x)] = colour;
        }
      }
      return pixels;
    }();
    return icon;
  }
}

PlatformWindow* GameWindow()
{
  return s_window;
}

CVulkanPresenter* GamePresenter()
{
  return s_presenter.get();
}

void SetWindowIcon(PlatformWindow* window)
{
  if (!window)
    return;
  PlatformWindow::SetIcon(window, Icon().data(), 32, 32);
}

int CreateVulkanScreen(const Util::Config::Node& settings, const std::string& title, bool raiseOnShow,
                       GameScreenGeometry& geometry, bool keepAspect, bool fullScreen)
{
  // A second call while a window exists is refused; ReleaseVulkanScreen makes it possible again.
  if (s_window)
    return LogError("Internal error: CreateVulkanScreen() called more than once");
  if (!PlatformInit(PlatformInitVideo))
    return LogError("Unable to initialize SDL video subsystem: %s\n", PlatformLastError());

  PlatformWindowDesc desc;
  desc.title = title;
  unsigned width = geometry.windowWidth, height = geometry.windowHeight;
  // Only a windowed size is fitted to the display; full screen keeps the requested size.
  if (!fullScreen)
    FitWindowToDisplay(settings, nullptr, width, height);
  desc.width = static_cast<int>(width);
  desc.height = static_cast<int>(height);
  desc.displayId = PlatformDisplayIdAt(GetConfiguredDisplay(settings));
  desc.fullscreen = fullScreen;
  // The window starts hidden, and showOnFirstPresent is set for it below.
  desc.flags = PlatformWindowVulkan | PlatformWindowHidden;
  s_window = PlatformWindow::Create(desc);
  if (!s_window)
    return LogError("Unable to create a Vulkan display: %s\n", PlatformLastError());
  SetWindowIcon(s_window);

  SessionServices& services = GameSessionServices();
  services.window = s_window;
  services.showOnFirstPresent = true;
  services.raiseOnShow = raiseOnShow;

  s_presenter = std::make_unique<CVulkanPresenter>();
  if (s_presenter->Init(s_window, settings.At("VkValidation").ReadAsOr<bool>(false), settings.At("VSync").ReadAsOr<bool>(false),
                        settings.At("VulkanDevice").ReadAsOr<std::string>(""), false, "game") != 0)
    return 1;
  s_presenter->SetScreenshotReport(&ReportScreenshot);
  s_sessionPresenter = std::make_unique<CGamePresenter>(*s_presenter);
  services.presenter = s_sessionPresenter.get();
  // Renderers need the session settings, which are registered only while a CSessionTeardown is
  // alive.
  if (Util::Config::Node* sessionSettings = SessionSettings())
  {
    s_sessionRenderers = std::make_unique<CSessionRenderers>(*sessionSettings, *s_presenter);
    services.renderers = s_sessionRenderers.get();
  }

  // May change geometry, which the caller passed by reference.
  ComputeGameViewport(settings, s_window, geometry, keepAspect);
  return 0;
}

void ReleaseVulkanScreen()
{
  SessionServices& services = GameSessionServices();
  // Published pointers are cleared first, so nothing reaches the objects while they are destroyed.
  services.renderers = nullptr;
  services.presenter = nullptr;
  services.window = nullptr;
  services.showOnFirstPresent = false;
  services.raiseOnShow = false;
  // The renderers and the adapter hold references to the presenter, so they go before it, and the
  // window goes after the presenter that drew into it.
  s_sessionRenderers.reset();
  s_sessionPresenter.reset();
  s_presenter.reset();
  if (s_window)
    PlatformWindow::Destroy(s_window);
  s_window = nullptr;
}
