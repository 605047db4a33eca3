// The session's renderers pass an HD texture reload (F3) on to the texture packs, which
// read it at the 3D renderer's next prepared frame.

#include "Session/SessionRenderers.h"

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Render/TextureCache.h"
#include "Render/Vulkan3D.h"
#include "Render/VulkanPresenter.h"

#include <gtest/gtest.h>

TEST(SessionRenderers, AReloadRequestRaisesTheHDTextureGeneration)
{
  Util::Config::Node settings = BuildDefaultSettings();
  CVulkanPresenter presenter;
  CSessionRenderers renderers(settings, presenter);
  const uint32_t before = Vulkan3D::HDTextureReloadGeneration();
  renderers.RequestHDTextureReload();
  EXPECT_EQ(Vulkan3D::HDTextureReloadGeneration(), before + 1);
}

// HD packs and texture dumps are looked up by set name, so the renderer must carry it.
TEST(SessionRenderers, TheThreeDRendererIsMadeForTheRunningGame)
{
  Util::Config::Node settings = BuildDefaultSettings();
  CVulkanPresenter presenter;
  CSessionRenderers renderers(settings, presenter);
  renderers.SetGameName("scud");
  ASSERT_EQ(0, renderers.Create(GameScreenGeometry{}, 0));
  ASSERT_NE(nullptr, renderers.Render3D());
  EXPECT_EQ("scud", renderers.Render3D()->GameName());
  renderers.Destroy();
}
