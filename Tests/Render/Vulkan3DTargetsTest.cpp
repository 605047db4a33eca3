// The 3D renderer's targets beside the compositor in a window of its own, under the
// validation layer: a rebuild that cannot make its targets leaves the compositor drawing
// without the 3D layer (never sampling the destroyed targets), says so once, and the
// layer comes back when a later rebuild succeeds.

#include "Render/Vulkan3D.h"
#include "Render/VulkanMemoryTesting.h"
#include "Render/WindowFixture.h"

namespace
{
  class Vulkan3DTargetsTest : public WindowFixture
  {
  protected:
    void TearDown() override
    {
      FailNextImageCreationsForTesting(0);
      render3D.reset();
      WindowFixture::TearDown();
    }

    // One presented frame in the board's order, with the 3D scene recorded between the
    // two tile layers.
    bool Frame3D()
    {
      if (!presenter->BeginFrame())
        return false;
      compositor->BeginFrame();
      compositor->AttachLayers(bottom, top);
      compositor->UploadLayers();
      compositor->DrawBottomLayer();
      render3D->RenderFrameInterpolated(1.0, false);
      compositor->DrawTopLayer();
      compositor->EndFrame();
      presenter->EndFrame();
      return true;
    }

    std::unique_ptr<Vulkan3D::CVulkan3D> render3D;
  };
}

TEST_F(Vulkan3DTargetsTest, AFailedRebuildDrawsWithoutTheSceneUntilOneSucceeds)
{
  ASSERT_TRUE(Open(160, 120));
  ASSERT_TRUE(StartCompositor());
  render3D = std::make_unique<Vulkan3D::CVulkan3D>(config, "", presenter.get(), compositor.get());
  ASSERT_EQ(render3D->Init(0, 0, 160, 120, 160, 120, 0), 0);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(Frame3D());
  ASSERT_TRUE(log->Logged("Vulkan: 3D target 160x120"));

  // The window grows; the targets follow it and cannot be made.
  expectErrors = true;
  FailNextImageCreationsForTesting(1000);
  PlatformWindow::SetSize(window, 200, 150);
  ASSERT_TRUE(presenter->RecreateSwapchain());
  for (int i = 0; i < 4; ++i)
    Frame3D();
  EXPECT_EQ(log->CountLogged("Vulkan3D: the 3D targets could not be made at 200x150; the picture is drawn without the 3D layer until they can be."), 1);

  // Memory again: the next frame makes them and the layer is back.
  FailNextImageCreationsForTesting(0);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(Frame3D());
  EXPECT_TRUE(log->Logged("Vulkan3D: the 3D targets were made at 200x150; the 3D layer is drawn again."));
  EXPECT_TRUE(log->Logged("Vulkan: 3D target 200x150"));
}
