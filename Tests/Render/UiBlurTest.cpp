// The frosted-glass backdrop: its chain sizes, retired chains, the picture it leaves
// alone, and the frost image read back against the CPU model of its passes.

#include "Render/WindowFixture.h"

#include <cstring>

namespace
{
  uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

  // Copies an image in shader-read-only layout into host memory, leaving its layout as it was.
  Model::Image ReadBack(CVulkanPresenter& presenter, VkImage image, uint32_t width, uint32_t height)
  {
    VkDevice device = presenter.GetDevice();
    vkDeviceWaitIdle(device);
    VulkanBuffer buffer;
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    if (!presenter.GetAllocator().CreateBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                               buffer))
    {
      ADD_FAILURE() << "no read-back buffer";
      return {};
    }
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = presenter.GetQueueFamily();
    VkCommandPool pool = VK_NULL_HANDLE;
    vkCreateCommandPool(device, &poolInfo, nullptr, &pool);
    VkCommandBufferAllocateInfo allocInfo{};
    allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocInfo.commandPool = pool;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device, &allocInfo, &cmd);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    VkBufferImageCopy copy{};
    copy.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    copy.imageExtent = { width, height, 1 };
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1, &copy);
    TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    vkQueueSubmit(presenter.GetQueue(), 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(presenter.GetQueue());
    std::vector<uint8_t> rgba(bytes);
    std::memcpy(rgba.data(), buffer.mapped, bytes);
    if (presenter.GetSurfaceFormat() == VK_FORMAT_B8G8R8A8_UNORM || presenter.GetSurfaceFormat() == VK_FORMAT_B8G8R8A8_SRGB)
      for (size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    vkDestroyCommandPool(device, pool, nullptr);
    presenter.GetAllocator().DestroyBuffer(buffer);
    return Model::FromRgba8(rgba.data(), width, height);
  }

  void FillBlocks(TileGenBuffer& layer)
  {
    for (uint32_t y = 0; y < TileGenBuffer::Height; y++)
      for (uint32_t x = 0; x < TileGenBuffer::Width; x++)
        layer.pixels[y * TileGenBuffer::Width + x] =
            ((x / 40 + y / 30) % 2) ? Rgba(250, 240, 230, 255) : Rgba(20, 60, (x * 255) / 511, 255);
  }
}

class UiBlurTest : public WindowFixture
{
};

TEST_F(UiBlurTest, ChainSizesFollowTheWindow)
{
  ASSERT_TRUE(Open(320, 240));
  UiBlur blur(presenter.get());
  struct Case
  {
    uint32_t w, h, halfW, halfH, quarterW, quarterH;
  } cases[] = { { 1, 1, 1, 1, 1, 1 }, { 1920, 1080, 960, 540, 480, 270 }, { 7, 3, 3, 1, 1, 1 } };
  uint32_t generation = blur.Generation();
  for (const Case& c : cases)
  {
    ASSERT_TRUE(blur.EnsureChain({ c.w, c.h }));
    EXPECT_EQ(blur.FrostExtent().width, c.halfW);
    EXPECT_EQ(blur.FrostExtent().height, c.halfH);
    EXPECT_TRUE(log->HasInfo("UiBlur: frosted backdrop chain ready (" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                             " -> " + std::to_string(c.halfW) + "x" + std::to_string(c.halfH) + " -> " +
                             std::to_string(c.quarterW) + "x" + std::to_string(c.quarterH) + ")."));
    EXPECT_EQ(blur.Generation(), ++generation);
  }
  // The same size again builds nothing; the two replaced chains (three images and a
  // pool each) wait in the presenter's release queue.
  EXPECT_TRUE(blur.EnsureChain({ 7, 3 }));
  EXPECT_EQ(blur.Generation(), generation);
  EXPECT_EQ(presenter->PendingReleases(), 8u);
  EXPECT_FALSE(blur.EnsureChain({ 0, 10 }));
  blur.Release();
  EXPECT_FALSE(blur.ChainReady());
  EXPECT_TRUE(blur.EnsureChain({ 64, 64 }));
}

// A replaced chain is released once the frames that could read it have completed: two
// frames later, with no wait for the whole device.
TEST_F(UiBlurTest, ReplacedChainsGoThroughThePresentersReleaseQueue)
{
  ASSERT_TRUE(Open(320, 240));
  UiBlur blur(presenter.get());
  ASSERT_TRUE(blur.EnsureChain({ 100, 100 }));
  EXPECT_EQ(presenter->PendingReleases(), 0u);
  ASSERT_TRUE(blur.EnsureChain({ 120, 100 }));
  EXPECT_EQ(presenter->PendingReleases(), 4u);
  ASSERT_TRUE(presenter->BeginFrame());
  presenter->EndFrame();
  ASSERT_TRUE(presenter->BeginFrame());
  presenter->EndFrame();
  EXPECT_EQ(presenter->PendingReleases(), 0u);
  // The next rebuild retires the last chain; the release retires the new one and the
  // pipelines, layouts, shaders and sampler.
  ASSERT_TRUE(blur.EnsureChain({ 140, 100 }));
  blur.Release();
  EXPECT_EQ(presenter->PendingReleases(), 4u + 4u + 10u);
  presenter->ReleaseAllIdle();
  EXPECT_EQ(presenter->PendingReleases(), 0u);
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(UiBlurTest, BackdropLeavesThePictureAloneAndMatchesTheModel)
{
  ASSERT_TRUE(Open(320, 240));
  FillBlocks(*bottom);
  top->pixels.fill(0);
  ASSERT_TRUE(StartCompositor(0, 0, 320, 240, 2));
  Frame(true);
  Model::Image before = Screenshot();
  // Outlives the loop: the hook stays installed for the frames after it.
  int overlayCalls = 0;
  compositor->OverlayDrawHook = [&overlayCalls](VkCommandBuffer) { overlayCalls++; };
  for (bool light : { true, false })
  {
    SCOPED_TRACE(light ? "light" : "dark");
    Set("UITheme", light ? "0" : "1");
    compositor->BackdropWantedHook = [] { return true; };
    overlayCalls = 0;
    Model::Image shot = Screenshot();
    EXPECT_GT(overlayCalls, 0);
    EXPECT_EQ(Compare(shot, before).levels, 0);
    EXPECT_TRUE(log->Logged("Vulkan2D: frosted backdrop active (160x120, half of the 320x240 frame)."));
    UiBlur& blur = compositor->Backdrop();
    Model::Image frost = ReadBack(*presenter, blur.FrostImage(), 160, 120);
    Model::Image expected = Model::Frost(shot, light);
    Difference d = Compare(frost, expected);
    EXPECT_LE(d.levels, 4) << "at " << d.x << "," << d.y;
    for (const Model::Colour& c : frost.pixels)
      ASSERT_EQ(c.a, 1.0f);
  }
  compositor->BackdropWantedHook = [] { return false; };
  Frame(false);
  compositor->OverlayDrawHook = nullptr;
  EXPECT_TRUE(log->HasInfo("Vulkan2D: frosted backdrop idle; nothing is sampling it, so the chain is not recorded."));
}

// Without a swapchain that can be a transfer source the blur has nothing to copy from:
// the chain is refused and the panels fall back to their tint, with no invalid blit.
TEST_F(UiBlurTest, NoChainWithoutATransferSourceSwapchain)
{
  expectErrors = true;
  CVulkanPresenter::SetSurfaceUsageMaskForTesting(~static_cast<VkImageUsageFlags>(VK_IMAGE_USAGE_TRANSFER_SRC_BIT));
  bool opened = Open(320, 240);
  CVulkanPresenter::SetSurfaceUsageMaskForTesting(~0u);
  ASSERT_TRUE(opened);
  ASSERT_FALSE(presenter->CanCapture());
  bottom->pixels.fill(Rgba(40, 80, 120, 255));
  ASSERT_TRUE(StartCompositor(0, 0, 320, 240, 2));
  EXPECT_TRUE(log->HasError("Vulkan2D: frosted-glass backdrop unavailable; panels fall back to a plain tint."));
  compositor->BackdropWantedHook = [] { return true; };
  int overlayCalls = 0;
  compositor->OverlayDrawHook = [&](VkCommandBuffer) { overlayCalls++; };
  for (int i = 0; i < 4; i++)
    Frame(i == 0);
  EXPECT_EQ(overlayCalls, 4);
  EXPECT_FALSE(compositor->Backdrop().ChainReady());
  EXPECT_FALSE(log->Logged("frosted backdrop active"));
  // Only the one line above: no validation message.
  EXPECT_EQ(log->errors.size(), 1u);
}
