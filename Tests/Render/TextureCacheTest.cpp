// The texture pages on the device with validation on: what the GPU holds after frames
// that upload reported writes, read back from the pages themselves.

#include "Render/TextureCache.h"
#include "Render/VulkanPresenter.h"

#include "OSD/PlatformWindow.h"
#include "Support/LogCapture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <vector>

using namespace Vulkan3D;

namespace
{
  class TextureCacheTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      setenv("TSLR_VK_SYNC_VALIDATION", "1", 1);
      ASSERT_TRUE(PlatformInit(PlatformInitVideo)) << SDL_GetError();
      PlatformWindowDesc desc;
      desc.title = "texture cache test";
      desc.width = 64;
      desc.height = 64;
      desc.flags = PlatformWindowVulkan | PlatformWindowHidden;
      m_window = PlatformWindow::Create(desc);
      ASSERT_NE(m_window, nullptr) << SDL_GetError();
      m_messagesBefore = CVulkanPresenter::DebugMessageCount();
      presenter = std::make_unique<CVulkanPresenter>();
      ASSERT_EQ(presenter->Init(m_window, true, false, "", false, "test-texcache"), 0);
      ASSERT_TRUE(presenter->GetAllocator().CreateBuffer(2ull * 2048 * 1024 * 2, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                                         m_readback));
      ram.assign(2048 * 2048, 0);
    }

    void TearDown() override
    {
      if (presenter)
      {
        if (presenter->GetDevice())
          vkDeviceWaitIdle(presenter->GetDevice());
        cache.Release();
        presenter->GetAllocator().DestroyBuffer(m_readback);
        presenter->Shutdown();
        presenter.reset();
      }
      if (m_window)
        PlatformWindow::Destroy(m_window);
      PlatformShutdown();
      EXPECT_EQ(CVulkanPresenter::DebugMessageCount(), m_messagesBefore) << "the validation layer reported something";
      for (const std::string& line : log->errors)
        ADD_FAILURE() << "error logged: " << line;
    }

    // One presented frame that uploads and then copies both pages out.
    void Frame()
    {
      ASSERT_TRUE(presenter->BeginFrame());
      VkCommandBuffer cmd = presenter->GetCommandBuffer();
      cache.UploadPending(cmd, presenter->GetFrameRing(), m_frame++);
      for (int page = 0; page < 2; ++page)
      {
        ASSERT_EQ(cache.GetPageLayout(page), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        VkImage image = cache.GetPageImage(page);
        TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
        VkBufferImageCopy copy {};
        copy.bufferOffset = static_cast<VkDeviceSize>(page) * 2048 * 1024 * 2;
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {2048, 1024, 1};
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_readback.buffer, 1, &copy);
        TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      }
      VkMemoryBarrier2 toHost {};
      toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
      toHost.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
      toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
      VkDependencyInfo dependency {};
      dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dependency.memoryBarrierCount = 1;
      dependency.pMemoryBarriers = &toHost;
      vkCmdPipelineBarrier2(cmd, &dependency);
      presenter->EndFrame();
      vkDeviceWaitIdle(presenter->GetDevice());
    }

    uint16_t Gpu(int page, int x, int y) const
    {
      return static_cast<const uint16_t*>(m_readback.mapped)[static_cast<size_t>(page) * 2048 * 1024 + static_cast<size_t>(y) * 2048 + x];
    }

    // The first texel of the rectangle (texture space) whose GPU copy differs from RAM.
    std::string FirstMismatch(int x0, int y0, int w, int h) const
    {
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
          if (Gpu(y / 1024, x, y % 1024) != ram[static_cast<size_t>(y) * 2048 + x])
            return std::to_string(x) + "," + std::to_string(y);
      return "";
    }

    void Fill(int x0, int y0, int w, int h, uint16_t seed)
    {
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
          ram[static_cast<size_t>(y) * 2048 + x] = static_cast<uint16_t>(seed + x * 3 + y * 7);
    }

    CLogCapture log;
    std::unique_ptr<CVulkanPresenter> presenter;
    CTextureCache cache {"texcache"};
    std::vector<uint16_t> ram;

  private:
    PlatformWindow* m_window = nullptr;
    VulkanBuffer m_readback;
    uint32_t m_messagesBefore = 0;
    uint64_t m_frame = 0;
  };
}

TEST_F(TextureCacheTest, PagesNobodyWroteReadAsZero)
{
  ASSERT_TRUE(cache.Init(presenter.get()));
  EXPECT_NE(cache.GetSceneDescriptorSet(), VK_NULL_HANDLE);
  EXPECT_NE(cache.GetSceneDescriptorSetLayout(), VK_NULL_HANDLE);
  EXPECT_NE(cache.GetHDDescriptorSet(), VK_NULL_HANDLE);
  EXPECT_NE(cache.GetHDDescriptorSetLayout(), VK_NULL_HANDLE);
  // Texture memory holds data, but nothing reported it: the pages stay black.
  std::fill(ram.begin(), ram.end(), 0x7FFF);
  cache.AttachTextureRam(ram.data());
  Frame();
  for (int page = 0; page < 2; ++page)
    for (int y : {0, 511, 1023})
      for (int x : {0, 1000, 2047})
        EXPECT_EQ(Gpu(page, x, y), 0) << page << " " << x << "," << y;
}

TEST_F(TextureCacheTest, ReportedWritesReachThePagesAndLaterWritesReplaceThem)
{
  ASSERT_TRUE(cache.Init(presenter.get()));
  cache.AttachTextureRam(ram.data());
  Fill(100, 200, 64, 32, 11);
  cache.MarkRegionDirty(100, 200, 64, 32);
  Frame();
  EXPECT_EQ(FirstMismatch(96, 192, 96, 64), "");
  EXPECT_EQ(cache.GetRegionState(0, 100, 200, 64, 32), RegionUploadState::Complete);
  EXPECT_EQ(cache.Tiles().Counters().tilesCopied, 6u);  // columns 3-5, rows 6-7

  // The same texture uploaded again in a later frame shows its new texels.
  Fill(100, 200, 64, 32, 999);
  cache.MarkRegionDirty(100, 200, 64, 32);
  Frame();
  EXPECT_EQ(FirstMismatch(96, 192, 96, 64), "");
  EXPECT_EQ(Gpu(0, 100, 200), 999 + 300 + 1400);

  // A texture on page 1.
  Fill(1500, 1024 + 700, 40, 40, 5);
  cache.MarkRegionDirty(1500, 1024 + 700, 40, 40);
  Frame();
  EXPECT_EQ(FirstMismatch(1472, 1024 + 672, 96, 96), "");
  EXPECT_EQ(cache.GetRegionState(1, 1500, 700, 40, 40), RegionUploadState::Complete);
}

TEST_F(TextureCacheTest, AnUploadRunningFromPageZeroIntoPageOneReachesBoth)
{
  ASSERT_TRUE(cache.Init(presenter.get()));
  cache.AttachTextureRam(ram.data());
  Fill(0, 1000, 64, 100, 77);
  cache.MarkRegionDirty(0, 1000, 64, 100);
  Frame();
  EXPECT_EQ(FirstMismatch(0, 992, 64, 128), "");
  EXPECT_NE(Gpu(1, 10, 50), 0);
  EXPECT_EQ(cache.GetRegionState(1, 0, 0, 64, 76), RegionUploadState::Complete);
}

TEST_F(TextureCacheTest, WritesBeforeTheMemoryIsAttachedGoUpAfterIt)
{
  ASSERT_TRUE(cache.Init(presenter.get()));
  Fill(0, 0, 32, 32, 3);
  cache.MarkRegionDirty(0, 0, 32, 32);
  Frame();
  EXPECT_EQ(Gpu(0, 1, 1), 0);
  EXPECT_EQ(cache.Tiles().Counters().heldBack, 1u);
  cache.AttachTextureRam(ram.data());
  Frame();
  EXPECT_EQ(FirstMismatch(0, 0, 64, 64), "");
  log->errors.clear();  // the held-back notice is the expected one
}
