/*
 * Composites the two tile layers, a scene image, two translucent layers and a bezel into each
 * swapchain image. It then draws bezel bars, a light-gun border, the frosted backdrop, an overlay
 * hook and crosshairs before moving the image to present layout. Init creates the layer images and
 * pipelines once. UploadLayers copies the attached tile buffers through the frame ring each frame.
 * EndFrame records the whole sequence into the presenter's current command buffer. The composite
 * set has six image elements, and any missing source is bound to the first layer image so every
 * element stays valid.
 */
#include "Render/Vulkan2D.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "Render/DescriptorWrites.h"
#include "Render/GraphicsPipeline.h"
#include "Render/VulkanPresenter.h"

#include <algorithm>
#include <cstring>

namespace Vulkan3D
{
  namespace
  {
    // The image is DrawnWidth wide while each buffer row is Width pixels. The upload copies
    // Width*Height*4 bytes (RGBA8) and uses Width as the row length, so only the drawn columns
    // reach the image.
    constexpr uint32_t kLayerWidth = TileGenBuffer::DrawnWidth;
    constexpr uint32_t kLayerHeight = TileGenBuffer::Height;
    constexpr uint64_t kLayerBytes = static_cast<uint64_t>(TileGenBuffer::Width) * TileGenBuffer::Height * 4;

    // One process-wide on/off record for the backdrop's log lines.
    bool s_backdropActive = false;
  }

  // The blur object is created here but holds no Vulkan objects until EnsureChain. Upscale mode 2
  // and frosted glass stay in effect until Init or RefreshSettings change them.
  CVulkan2D::CVulkan2D(Util::Config::Node& config, CVulkanPresenter* presenter)
    : m_config(config), m_presenter(presenter), m_blur(std::make_unique<UiBlur>(presenter))
  {
    m_geometry = GameGeometry{};
    m_geometry.margin = ComputeMargin(m_geometry.yRes);
    m_upscaleMode = 2;
    m_crosshair.scale = 1.0f;
    m_frostedGlass = true;
    m_wideBackground = m_config["WideBackground"].ReadAs<bool>();
    m_wideScreen = m_config["WideScreen"].ReadAs<bool>();
    ReadPostSettings();
  }

  CVulkan2D::~CVulkan2D()
  {
    if (VkDevice device = Device())
    {
      // Waits for the GPU to finish before destroying images and pipelines directly; frames in
      // flight may still use them.
      vkDeviceWaitIdle(device);
      m_blur->Release();
      DestroyPostResources();
      DestroyOverlayResources();
      CVulkanAllocator& allocator = m_presenter->GetAllocator();
      for (VulkanImage& image : m_layerImages)
        allocator.DestroyImage(image);
      allocator.DestroyImage(m_bezelImage);
      DestroyCompositeResources();
    }
    // Without a device only the CPU-side state is dropped.
    m_blur.reset();
    m_bezelPixels.clear();
    m_imageUsed.clear();
    m_layerBuffers[0].reset();
    m_layerBuffers[1].reset();
  }

  VkDevice CVulkan2D::Device() const
  {
    return m_presenter ? m_presenter->GetDevice() : VK_NULL_HANDLE;
  }

  VkExtent2D CVulkan2D::Extent() const
  {
    return m_presenter->GetExtent();
  }

  // Geometry and settings are refreshed on every call, but GPU resources are created only on the
  // first successful call. Returns 0 on success and 1 on failure.
  int CVulkan2D::Init(int32_t xOffset, int32_t yOffset, int32_t xRes, int32_t yRes, int32_t totalXRes,
                      int32_t totalYRes, int32_t, int32_t upscaleMode)
  {
    m_geometry.xOffset = xOffset;
    m_geometry.yOffset = yOffset;
    m_geometry.xRes = xRes;
    m_geometry.yRes = yRes;
    m_geometry.margin = ComputeMargin(yRes);
    m_totalXRes = totalXRes;
    m_totalYRes = totalYRes;
    m_wideBackground = m_config["WideBackground"].ReadAs<bool>();
    // A fixed internal resolution keeps the current WideScreen value instead of rereading it.
    m_fixedSceneSize = m_config["InternalResolution"].ReadAsOr<int>(0) != 0;
    if (!m_fixedSceneSize)
      m_wideScreen = m_config["WideScreen"].ReadAs<bool>();
    // A native-size picture forces upscale mode 0; for example, xRes and yRes equal to the layer
    // size ignore upscaleMode.
    m_nativeSize = xRes == static_cast<int32_t>(kLayerWidth) && yRes == static_cast<int32_t>(kLayerHeight);
    m_upscaleMode = m_nativeSize ? 0 : upscaleMode;

    if (m_layerImages[0].image)
      return 0;
    if (!Device())
    {
      LogError("Vulkan2D: failed to allocate the tile layer image.");
      return 1;
    }

    CVulkanAllocator& allocator = m_presenter->GetAllocator();
    for (VulkanImage& image : m_layerImages)
    {
      if (!allocator.CreateImage(kLayerWidth, kLayerHeight, 1, VK_FORMAT_R8G8B8A8_UNORM,
                                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, image, 1))
      {
        LogError("Vulkan2D: failed to allocate the tile layer image.");
        return 1;
      }
      image.view = CreateImageView(*m_presenter, image.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      if (!image.view)
      {
        LogError("Vulkan2D: failed to allocate the tile layer image.");
        return 1;
      }
    }
    // Only the composite pipeline is required; the crosshair, border, post and blur failures are
    // logged and the frame goes on without them.
    if (!CreateCompositePipeline())
    {
      LogError("Vulkan2D: failed to create the composite pipeline.");
      return 1;
    }
    if (!CreateCrosshairPipeline())
      LogError("Vulkan2D: failed to create the crosshair pipeline; crosshairs are unavailable.");
    if (!CreateBorderPipeline())
      LogError("Vulkan2D: failed to create the light-gun border pipeline; the border is unavailable.");
    if (m_post.Enabled())
    {
      // Set before trying, so a failure here also stops RefreshSettings from retrying every frame.
      m_postTried = true;
      if (!CreatePostPipeline())
      {
        LogError("Vulkan2D: failed to create the post-processing pipeline; filters disabled.");
        m_post = PostSettings{};
      }
    }
    LoadBezel(false);
    if (!m_blur->EnsureChain(Extent()))
      LogError("Vulkan2D: frosted-glass backdrop unavailable; panels fall back to a plain tint.");

    // Elements: 0 is the bottom layer, 1 the scene, 2 the top layer, 3 the bezel, and 4 and 5 the
    // translucent layers. Element 0's view stands in for any that is missing.
    VkImageView placeholder = m_layerImages[0].view;
    WriteLayerDescriptor(0, m_layerImages[0].view);
    WriteLayerDescriptor(1, m_sceneView ? m_sceneView : placeholder);
    WriteLayerDescriptor(2, m_layerImages[1].view);
    WriteLayerDescriptor(3, m_bezelImage.view ? m_bezelImage.view : placeholder);
    WriteLayerDescriptor(4, m_translucentViews[0] ? m_translucentViews[0] : placeholder);
    WriteLayerDescriptor(5, m_translucentViews[1] ? m_translucentViews[1] : placeholder);
    return 0;
  }

  // Does nothing before the composite set exists or for a null view. Otherwise writes binding 1 at
  // the given array element.
  void CVulkan2D::WriteLayerDescriptor(uint32_t element, VkImageView view)
  {
    if (!m_compositeSet || !view)
      return;
    VkDescriptorImageInfo image{};
    image.imageView = view;
    image.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    WriteImageDescriptors(Device(), m_compositeSet, 1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, {&image, 1}, element);
  }

  void CVulkan2D::BeginFrame()
  {
    m_bottomRequested = false;
    m_topRequested = false;
  }

  void CVulkan2D::DrawBottomLayer()
  {
    m_bottomRequested = true;
  }

  void CVulkan2D::DrawTopLayer()
  {
    m_topRequested = true;
  }

  void CVulkan2D::AttachRegisters(const uint32_t*) {}

  void CVulkan2D::AttachVRAM(const uint8_t*) {}

  void CVulkan2D::AttachLayers(std::shared_ptr<TileGenBuffer> bottom, std::shared_ptr<TileGenBuffer> top)
  {
    m_layerBuffers[0] = std::move(bottom);
    m_layerBuffers[1] = std::move(top);
  }

  // Records into the presenter's command buffer, so it only works between frame begin and end.
  void CVulkan2D::UploadLayers()
  {
    if (!m_presenter || !m_presenter->IsFrameActive())
      return;
    VkCommandBuffer cmd = m_presenter->GetCommandBuffer();
    UploadLayer(cmd, 0);
    UploadLayer(cmd, 1);
  }

  // Returns false without recording anything when the buffer or image is missing or the frame ring
  // has no room.
  bool CVulkan2D::UploadLayer(VkCommandBuffer cmd, int index)
  {
    const std::shared_ptr<TileGenBuffer>& buffer = m_layerBuffers[index];
    VulkanImage& image = m_layerImages[index];
    if (!buffer || !image.image)
      return false;
    CFrameRingBuffer& ring = m_presenter->GetFrameRing();
    uint64_t offset = 0;
    void* mapped = nullptr;
    if (!ring.Allocate(kLayerBytes, 4, offset, mapped))
      return false;
    std::memcpy(mapped, buffer->pixels.data(), kLayerBytes);

    // Before the first upload the image holds nothing, so its old layout is undefined. After that
    // it rests in shader-read layout.
    VkImageLayout from = m_layerValid[index] ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
    TransitionImageLayout(cmd, image.image, from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                          0);
    VkBufferImageCopy copy{};
    copy.bufferOffset = offset;
    copy.bufferRowLength = TileGenBuffer::Width;
    copy.bufferImageHeight = 0;
    copy.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    copy.imageExtent = { kLayerWidth, kLayerHeight, 1 };
    vkCmdCopyBufferToImage(cmd, ring.GetBuffer(), image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    TransitionImageLayout(cmd, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
    m_layerValid[index] = true;
    // Tells PrepareSampledImages this image no longer needs its placeholder transition.
    m_layerReadable[index] = true;
    return true;
  }

  // Rewrites element 1 only when the view changes; a null view falls back to the first layer
  // image.
  void CVulkan2D::SetSceneImage(VkImageView view)
  {
    if (view == m_sceneView || !m_compositeSet)
      return;
    m_sceneView = view;
    WriteLayerDescriptor(1, view ? view : m_layerImages[0].view);
  }

  void CVulkan2D::SetSceneFlags(bool composited, bool checkerboard, bool checkerRaw)
  {
    m_sceneComposited = composited;
    m_checkerboard = checkerboard;
    m_checkerRaw = checkerRaw;
  }

  // Rewrites elements 4 and 5 together only when either view changes. Nulls fall back to the first
  // layer image.
  void CVulkan2D::SetTranslucentLayerImages(VkImageView a, VkImageView b)
  {
    if ((a == m_translucentViews[0] && b == m_translucentViews[1]) || !m_compositeSet)
      return;
    m_translucentViews[0] = a;
    m_translucentViews[1] = b;
    WriteLayerDescriptor(4, a ? a : m_layerImages[0].view);
    WriteLayerDescriptor(5, b ? b : m_layerImages[0].view);
  }

  void CVulkan2D::ReadPostSettings()
  {
    m_post = Vulkan3D::ReadPostSettings(m_config);
    m_border = ReadBorderSettings(m_config);
  }

  // Runs once per EndFrame, so config changes take effect on the next frame.
  void CVulkan2D::RefreshSettings()
  {
    ReadPostSettings();
    bool wasWide = m_wideScreen;
    m_wideScreen = m_config["WideScreen"].ReadAs<bool>() && !m_fixedSceneSize;
    m_wideBackground = m_config["WideBackground"].ReadAs<bool>();
    m_frostedGlass = m_config["UiFrostedGlass"].ReadAsOr<bool>(true);
    // Theme 0 selects the blur's light mode; any other value selects dark.
    m_blur->SetLightMode(m_config["UITheme"].ReadAsOr<int>(0) == 0);
    // Clamps out-of-range values, so 7 becomes 3 and -1 becomes 0.
    m_upscaleMode = m_nativeSize ? 0 : std::clamp(m_config["UpscaleMode"].ReadAsOr<int>(2), 0, 3);
    // Leaving wide-screen mode loads a bezel if none was loaded before.
    if (wasWide && !m_wideScreen && !m_bezelImage.image)
      LoadBezel(true);
    // The post pipeline is attempted at most once through m_postTried.
    if (m_post.Enabled() && !m_postPipeline && !m_postTried)
    {
      m_postTried = true;
      if (!CreatePostPipeline())
        LogError("Vulkan2D: could not create the post-processing pipeline; filters stay off.");
    }
    // With no post pipeline the settings fall back to defaults, and EndFrame checks Enabled()
    // together with the pipeline before any post pass.
    if (!m_postPipeline)
      m_post = PostSettings{};
  }

  // Images the composite set names must be in the layout it declares, also before they
  // hold anything: those never written are moved there, their contents never drawn.
  void CVulkan2D::PrepareSampledImages(VkCommandBuffer cmd)
  {
    for (int i = 0; i < 2; i++)
    {
      if (!m_layerReadable[i] && m_layerImages[i].image)
      {
        TransitionImageLayout(cmd, m_layerImages[i].image, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
        m_layerReadable[i] = true;
      }
    }
    // A bezel image that exists but has not been uploaded still gets a read layout.
    if (m_bezelImage.image && !m_bezelUploaded && !m_bezelReadable)
    {
      TransitionImageLayout(cmd, m_bezelImage.image, VK_IMAGE_LAYOUT_UNDEFINED,
                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
      m_bezelReadable = true;
    }
  }

  // Order matters. The composite comes first, and the thumbnail is captured before bars, border,
  // backdrop, overlay and crosshairs. The backdrop blurs what is drawn up to that point, so panels
  // do not frost their own overlay. The screenshot captures everything.
  void CVulkan2D::EndFrame()
  {
    if (!m_presenter || !m_presenter->IsFrameActive() || !m_compositePipeline)
      return;
    VkCommandBuffer cmd = m_presenter->GetCommandBuffer();
    uint32_t index = m_presenter->GetImageIndex();
    VkImage image = m_presenter->GetSwapchainImage();
    VkImageView view = m_presenter->GetSwapchainImageView();
    if (!image || !view)
      return;
    uint64_t generation = m_presenter->GetSwapchainGeneration();
    // A new swapchain generation means new images, so their use flags are reset and each starts
    // from undefined again.
    if (generation != m_imageUsedGeneration)
    {
      m_imageUsed.clear();
      m_imageUsedGeneration = generation;
    }
    if (m_imageUsed.size() <= index)
      m_imageUsed.resize(index + 1, 0);

    // A never-used image starts from undefined, discarding its contents; a reused one comes from
    // its last present layout.
    TransitionImageLayout(cmd, image, m_imageUsed[index] ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                          VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT);
    UploadBezel(cmd);
    RefreshSettings();
    PrepareSampledImages(cmd);

    // With post-processing, the composite goes to an offscreen target, and glow is built only when
    // its strength is positive.
    if (m_post.Enabled() && m_postPipeline && EnsurePostTarget())
    {
      Composite(cmd, m_postRenderView);
      if (m_post.glowStrength > 0.0f)
        BuildGlowChain(cmd);
      PostPass(cmd);
    }
    else
      Composite(cmd, view);

    m_presenter->CaptureSaveThumbnail(cmd);
    DrawBezelBars(cmd);
    DrawGunBorder(cmd);

    VkExtent2D extent = Extent();
    // The chain is recorded only when frosted glass is on and the hook reports that something
    // samples it. Otherwise no blur work is recorded.
    bool wanted = m_frostedGlass && BackdropWantedHook && BackdropWantedHook();
    if (wanted && m_blur->EnsureChain(extent))
      RecordBackdrop(cmd, image, extent);
    else if (s_backdropActive)
    {
      s_backdropActive = false;
      LogInfo("Vulkan2D: frosted backdrop idle; nothing is sampling it, so the chain is not recorded.");
    }

    if (OverlayDrawHook)
    {
      // The overlay gets its own pass with no clear colour.
      BeginColourPass(cmd, view, extent, nullptr);
      OverlayDrawHook(cmd);
      EndColourPass(cmd);
    }
    DrawCrosshairs(cmd);
    m_presenter->CaptureScreenshot(cmd);

    TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
    // Marks this image so its next use starts from present layout.
    m_imageUsed[index] = 1;
    m_presenter->MarkImagePresented();
  }

  // Logs once on each change from idle to active, reporting the frost size against the frame size.
  void CVulkan2D::RecordBackdrop(VkCommandBuffer cmd, VkImage image, VkExtent2D extent)
  {
    m_blur->Record(cmd, image);
    if (!s_backdropActive)
    {
      s_backdropActive = true;
      VkExtent2D half = m_blur->FrostExtent();
      LogInfo("Vulkan2D: frosted backdrop active (%ux%u, half of the %ux%u frame).", half.width, half.height,
              extent.width, extent.height);
    }
  }
}
