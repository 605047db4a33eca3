// The window queries, icon, cursor and small services of the platform layer, on SDL's
// offscreen video driver.

#include "OSD/PlatformWindow.h"
#include "OSD/UrlOpening.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
  // The fixture starts the platform layer once for the whole suite and shuts it down after its
  // last test, so every window in these tests lives between those two calls.
  class PlatformServicesTest : public ::testing::Test
  {
  protected:
    static void SetUpTestSuite()
    {
      // SDL reads this hint when its video subsystem starts, so it has to come before
      // PlatformInit; the offscreen driver lets the suite run where no display exists.
      SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
      ASSERT_TRUE(PlatformInit(PlatformInitVideo)) << SDL_GetError();
    }
    static void TearDownTestSuite() { PlatformShutdown(); }

    // Each caller owns the returned window and must pass it to PlatformWindow::Destroy; a null
    // result is checked by the callers, with SDL_GetError telling why.
    static PlatformWindow* MakeWindow()
    {
      PlatformWindowDesc desc;
      desc.title = "services";
      desc.width = 320;
      desc.height = 240;
      desc.flags = PlatformWindowHidden;
      return PlatformWindow::Create(desc);
    }
  };
}

// A plain TEST with no PlatformInit behind it: each call given nullptr must return false or
// nullptr and set its outputs to zero, as the 5 and 9 preloads show, rather than touch SDL.
TEST(PlatformServicesNull, EveryCallAcceptsANullWindow)
{
  EXPECT_EQ(PlatformWindow::NativeHandle(nullptr), nullptr);
  int x = 5, y = 5;
  EXPECT_FALSE(PlatformWindow::GetPosition(nullptr, x, y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  int left = 9, top = 9, right = 9, bottom = 9;
  PlatformWindow::GetBordersSize(nullptr, &left, &top, &right, &bottom);
  EXPECT_EQ(left + top + right + bottom, 0);
  // All four border outputs may be null at once, not only the window.
  PlatformWindow::GetBordersSize(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(PlatformWindow::IsMaximized(nullptr));
  PlatformWindow::SetMinimumSize(nullptr, 10, 10);
  PlatformWindow::SwapBuffers(nullptr);
  const uint32_t pixel = 0xFFFFFFFFu;
  EXPECT_FALSE(PlatformWindow::SetIcon(nullptr, &pixel, 1, 1));
  CUrlOpening nothing("");
  EXPECT_EQ(nothing.Poll(), UrlOpenState::Failed);
  EXPECT_EQ(PlatformAudioDeviceName(-1), nullptr);
}

TEST_F(PlatformServicesTest, WindowQueriesAndIcon)
{
  PlatformWindow* window = MakeWindow();
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // The offscreen driver has no X11 window behind it.
  EXPECT_EQ(PlatformWindow::NativeHandle(window), nullptr);
  int x = -1, y = -1;
  EXPECT_TRUE(PlatformWindow::GetPosition(window, x, y));
  EXPECT_FALSE(PlatformWindow::IsMaximized(window));
  int left = -1, top = -1;
  PlatformWindow::GetBordersSize(window, &left, &top, nullptr, nullptr);
  EXPECT_GE(left, 0);
  EXPECT_GE(top, 0);

  std::vector<uint32_t> icon(16 * 16, 0xFF3366CCu);
  // The offscreen driver keeps no icons; the call must still be safe.
  PlatformWindow::SetIcon(window, icon.data(), 16, 16);
  // A zero width or a null pixel buffer is refused even on a driver that keeps no icon.
  EXPECT_FALSE(PlatformWindow::SetIcon(window, icon.data(), 0, 16));
  EXPECT_FALSE(PlatformWindow::SetIcon(window, nullptr, 16, 16));
  PlatformWindow::Destroy(window);
}

TEST_F(PlatformServicesTest, CursorVisibilityFollowsTheLastRequest)
{
  PlatformWindow* window = MakeWindow();
  ASSERT_NE(window, nullptr);
  PlatformSetSystemCursor(window, 2);
  PlatformSetSystemCursor(window, 9);  // no such kind: ignored
  PlatformSetSystemCursor(window, -1);
  // Visibility is read back from SDL after each call, so the last request wins whatever cursor
  // kinds came before.
  PlatformShowCursor(false);
  EXPECT_FALSE(SDL_CursorVisible());
  PlatformShowCursor(true);
  EXPECT_TRUE(SDL_CursorVisible());
  PlatformWindow::Destroy(window);
}

TEST_F(PlatformServicesTest, AudioDeviceNamesStayInRange)
{
  // The count is also the first index past the list, so asking for its name must give nullptr;
  // with no devices that is index 0.
  const int count = PlatformAudioDeviceCount();
  EXPECT_GE(count, 0);
  EXPECT_EQ(PlatformAudioDeviceName(count), nullptr);
}
