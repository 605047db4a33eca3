// The platform window layer on SDL's offscreen video driver, which needs no display.

#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace
{
  // Same one-time setup as the services suite: offscreen driver first, then PlatformInit, with
  // PlatformShutdown after the last test.
  class PlatformWindowTest : public ::testing::Test
  {
  protected:
    static void SetUpTestSuite()
    {
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
      ASSERT_TRUE(PlatformInit(PlatformInitVideo)) << SDL_GetError();
    }
    static void TearDownTestSuite() { PlatformShutdown(); }

    // Windows default to hidden so none is shown; extra flags are OR'd onto that default by the
    // callers.
    static PlatformWindowDesc Desc(int width, int height, uint32_t flags = PlatformWindowHidden)
    {
      PlatformWindowDesc desc;
      desc.title = "test";
      desc.width = width;
      desc.height = height;
      desc.flags = flags;
      return desc;
    }
  };
}

TEST(PlatformWindowNull, EveryCallAcceptsANullWindow)
{
  int width = 7, height = 7;
  // The outputs start at 7 so the test can see that a null window resets them to 0 rather than
  // leaving them alone.
  EXPECT_FALSE(PlatformWindow::GetSize(nullptr, width, height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  width = height = 7;
  EXPECT_FALSE(PlatformWindow::GetSizeInPixels(nullptr, width, height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(PlatformWindow::SdlWindow(nullptr), nullptr);
  EXPECT_EQ(PlatformWindow::FromSdlWindow(nullptr), nullptr);
  EXPECT_FALSE(PlatformWindow::IsValid(nullptr));
  VkSurfaceKHR surface = nullptr;
  // The instance is a dummy non-null value, so the refusal can only come from the null window.
  EXPECT_FALSE(PlatformWindow::CreateVulkanSurface(nullptr, reinterpret_cast<VkInstance>(1), &surface));
  PlatformWindow::Show(nullptr);
  PlatformWindow::SetSize(nullptr, 10, 10);
  PlatformWindow::Destroy(nullptr);
  PlatformDestroyVulkanSurface(nullptr, nullptr);
}

TEST(PlatformTicks, ClockNeverGoesBack)
{
  const uint64_t first = PlatformTicksNs();
  SDL_DelayNS(1000000);
  const uint64_t second = PlatformTicksNs();
  // 1000000 ns is the 1 ms delay above; the clock must have advanced by at least that much.
  EXPECT_GE(second - first, 1000000u);
}

TEST_F(PlatformWindowTest, CreatedWindowIsFoundAgainFromItsSdlWindow)
{
  PlatformWindow* window = PlatformWindow::Create(Desc(320, 200));
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // Create made the SDL window itself, so the wrapper owns it and records the display it landed
  // on.
  EXPECT_TRUE(window->ownsWindow);
  EXPECT_NE(window->displayId, 0u);
  SDL_Window* sdlWindow = PlatformWindow::SdlWindow(window);
  ASSERT_NE(sdlWindow, nullptr);
  EXPECT_EQ(PlatformWindow::FromSdlWindow(sdlWindow), window);
  EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_HIDDEN);
  PlatformWindow::Destroy(window);
}

TEST_F(PlatformWindowTest, ForeignWindowHasNoWrapper)
{
  // A window made straight through SDL, not through PlatformWindow::Create, has no wrapper to
  // find.
  SDL_Window* foreign = SDL_CreateWindow("foreign", 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(foreign, nullptr) << SDL_GetError();
  EXPECT_EQ(PlatformWindow::FromSdlWindow(foreign), nullptr);
  SDL_DestroyWindow(foreign);
}

TEST_F(PlatformWindowTest, SizesFollowSetSize)
{
  // Resizable so SetSize takes effect; the offscreen driver is expected to report the same numbers
  // in pixels as in window units.
  PlatformWindow* window = PlatformWindow::Create(Desc(320, 200, PlatformWindowHidden | PlatformWindowResizable));
  ASSERT_NE(window, nullptr);
  int width = 0, height = 0;
  EXPECT_TRUE(PlatformWindow::GetSize(window, width, height));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  PlatformWindow::SetSize(window, 500, 260);
  EXPECT_TRUE(PlatformWindow::GetSize(window, width, height));
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 260);
  EXPECT_TRUE(PlatformWindow::GetSizeInPixels(window, width, height));
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 260);
  PlatformWindow::Show(window);
  EXPECT_FALSE(SDL_GetWindowFlags(PlatformWindow::SdlWindow(window)) & SDL_WINDOW_HIDDEN);
  PlatformWindow::Destroy(window);
}

TEST_F(PlatformWindowTest, VulkanInstanceExtensionsAreAppended)
{
  PlatformWindow* window = PlatformWindow::Create(Desc(64, 64, PlatformWindowHidden | PlatformWindowVulkan));
  // Create fails with the Vulkan flag when SDL cannot load Vulkan, and that is an environment gap,
  // not a failure.
  if (!window)
    GTEST_SKIP() << "no Vulkan loader for the offscreen driver: " << SDL_GetError();
  // The list already holds an entry, so the test can check that names are added after it and that
  // it stays first.
  std::vector<const char*> extensions {"first"};
  ASSERT_TRUE(PlatformVulkanInstanceExtensions(window, extensions));
  ASSERT_GE(extensions.size(), 2u);
  EXPECT_STREQ(extensions.front(), "first");
  bool surface = false;
  for (const char* name : extensions)
    surface = surface || std::string(name) == "VK_KHR_surface";
  EXPECT_TRUE(surface);
  PlatformWindow::Destroy(window);
}
