// One presented game frame of the compositor (both tile layers newly uploaded and drawn,
// bilinear, no scene, no post-processing) and of a minimal Vulkan program doing the same
// uploads and draws with the same placement, in an Xvfb window of the benchmark's size.
// Run under Tests/Support/with-display.sh.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"
#include "Render/CompositeLayout.h"
#include "Render/GraphicsPipeline.h"
#include "Render/Vulkan2D.h"
#include "Render/VulkanPresenter.h"
#include "SteadyFrames.h"
#include "render_bench_shaders.h"
#include "kestrel_render2d_shaders.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
  // The largest 496:384 rectangle in the window, centred; y from the bottom.
  Vulkan3D::GameGeometry Centred(int width, int height)
  {
    // Fits to the height first. At 1920 x 1080, xRes = 1080 * 496 / 384 = 1395, which fits, so
    // xOffset = (1920 - 1395) / 2 = 262 and yOffset = 0. At 496 x 384 the rectangle fills the
    // window with both offsets 0.
    Vulkan3D::GameGeometry g;
    g.yRes = height;
    g.xRes = height * 496 / 384;
    // A window narrower than 496:384 is fitted to its width instead. At 800 x 800 the first try
    // gives 1033, which is too wide, so xRes = 800, yRes = 307200 / 496 = 619 and yOffset = (800 -
    // 619) / 2 = 90.
    if (g.xRes > width)
    {
      g.xRes = width;
      g.yRes = width * 384 / 496;
    }
    g.xOffset = (width - g.xRes) / 2;
    g.yOffset = (height - g.yRes) / 2;
    g.margin = Vulkan3D::ComputeMargin(g.yRes);
    return g;
  }

  // Both buffers get the same content on every call, so each frame re-uploads unchanged pixels and
  // the benchmark measures the upload and draw alone.
  void FillLayers(TileGenBuffer& bottom, TileGenBuffer& top)
  {
    for (uint32_t i = 0; i < bottom.pixels.size(); i++)
    {
      // The alpha byte is forced to 0xFF, so every bottom pixel is opaque; the other bits come
      // from the index times a constant, which keeps neighbouring pixels unlike each other.
      bottom.pixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
      // The buffer is read as rows of 512 pixels split into 16 x 16 blocks. A block is filled only
      // where its row block plus its column block is a multiple of 3, which gives diagonal bands.
      // The rest is 0, and with zero alpha the bottom layer shows through. Pixel 0 lies in block
      // (0,0) and is filled; pixel 16 lies in block (0,1) and is 0.
      top.pixels[i] = (i / 512 / 16 + i % 512 / 16) % 3 ? 0 : 0xFF00FFFFu;
    }
  }

  // Owns the platform's video setup, one Vulkan window and the presenter drawing into it. The
  // presenter is shut down before the window it renders to is destroyed.
  struct Window
  {
    PlatformWindow* window = nullptr;
    std::unique_ptr<CVulkanPresenter> presenter;

    bool Open(int width, int height)
    {
      if (!PlatformInit(PlatformInitVideo))
        return false;
      PlatformWindowDesc desc;
      desc.title = "render_bench";
      desc.width = width;
      desc.height = height;
      desc.flags = PlatformWindowVulkan;
      window = PlatformWindow::Create(desc);
      if (!window)
        return false;
      presenter = std::make_unique<CVulkanPresenter>();
      // Open succeeds only when the presenter's Init returns 0.
      return presenter->Init(window, false, false, "", false, "game") == 0;
    }
    ~Window()
    {
      if (presenter)
        presenter->Shutdown();
      presenter.reset();
      if (window)
        PlatformWindow::Destroy(window);
      PlatformShutdown();
    }
  };

  // A window, its presenter and a compositor over these settings, with both layers
  // uploaded and drawn every frame.
  struct CompositeContext
  {
    // Members are destroyed in reverse order, so w, declared first, outlives the compositor, the
    // settings and the layer buffers.
    Window w;
    Util::Config::Node config = BuildDefaultSettings();
    std::unique_ptr<Vulkan3D::CVulkan2D> compositor;
    // The layers are held by shared_ptr because AttachLayers receives them as shared pointers on
    // every frame.
    std::shared_ptr<TileGenBuffer> bottom = std::make_shared<TileGenBuffer>();
    std::shared_ptr<TileGenBuffer> top = std::make_shared<TileGenBuffer>();

    ~CompositeContext()
    {
      // Waiting for the device to go idle first keeps the compositor from freeing resources the
      // GPU may still be using. The explicit reset then runs while w's presenter still exists.
      if (w.presenter && w.presenter->GetDevice())
        vkDeviceWaitIdle(w.presenter->GetDevice());
      compositor.reset();
    }

    bool Open(int width, int height, const std::vector<std::pair<const char*, const char*>>& settings)
    {
      if (!w.Open(width, height))
        return false;
      // The benchmark's settings are written over the defaults from BuildDefaultSettings before
      // the compositor is built from them.
      for (const auto& [key, value] : settings)
        config.StoreAt<std::string>(key, value);
      Vulkan3D::GameGeometry g = Centred(width, height);
      compositor = std::make_unique<Vulkan3D::CVulkan2D>(config, w.presenter.get());
      // The compositor gets the centred game rectangle and the whole window size. Any nonzero
      // result makes Open fail, and the factory in RunCompositeFrames then gives null.
      if (compositor->Init(g.xOffset, g.yOffset, g.xRes, g.yRes, width, height, 0, 2) != 0)
        return false;
      FillLayers(*bottom, *top);
      return true;
    }

    void Frame()
    {
      // When the presenter cannot begin a frame, the whole frame is skipped and the compositor is
      // not touched.
      if (!w.presenter->BeginFrame())
        return;
      compositor->BeginFrame();
      compositor->AttachLayers(bottom, top);
      compositor->UploadLayers();
      // Bottom is drawn before top, so the top layer lies over it.
      compositor->DrawBottomLayer();
      compositor->DrawTopLayer();
      compositor->EndFrame();
      w.presenter->EndFrame();
    }
  };

  // The context is looked up under a key made of name and size, such as "composite 1920x1080". The
  // first lambda builds and opens one and returns null on failure. The second runs a single Frame
  // on it.
  void RunCompositeFrames(benchmark::State& state, const char* name, const std::vector<std::pair<const char*, const char*>>& settings)
  {
    // width and height are the two values of each Args pair in the registrations below.
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    CompositeContext* context = SteadyFrames::Get<CompositeContext>(
      std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height),
      [&]() -> std::unique_ptr<CompositeContext> {
        auto made = std::make_unique<CompositeContext>();
        return made->Open(width, height, settings) ? std::move(made) : nullptr;
      },
      [](CompositeContext& made) { made.Frame(); });
    if (!context)
    {
      state.SkipWithError("no Vulkan window or no compositor");
      return;
    }
    for (auto _ : state)
      context->Frame();
  }

  void BM_CompositeFrame(benchmark::State& state)
  {
    // Plain compositing at UpscaleMode 2 with BezelMode 0; BM_PostFrame adds the post-processing
    // settings to the same path.
    RunCompositeFrames(state, "composite", { { "BezelMode", "0" }, { "UpscaleMode", "2" } });
  }

  // The same frame written as plainly as Vulkan allows.
  class CMinimal
  {
  public:
    // Keeps only a reference to the presenter, so the presenter has to outlive this object.
    explicit CMinimal(CVulkanPresenter& presenter) : m_presenter(presenter) {}
    // Vulkan ignores destroy calls on VK_NULL_HANDLE, so this also tears down an object whose Init
    // stopped part way.
    ~CMinimal()
    {
      VkDevice device = m_presenter.GetDevice();
      vkDeviceWaitIdle(device);
      for (VulkanImage& image : m_layers)
        m_presenter.GetAllocator().DestroyImage(image);
      vkDestroyPipeline(device, m_pipeline, nullptr);
      vkDestroyPipelineLayout(device, m_layout, nullptr);
      vkDestroyDescriptorPool(device, m_pool, nullptr);
      vkDestroyDescriptorSetLayout(device, m_setLayout, nullptr);
      vkDestroySampler(device, m_sampler, nullptr);
      vkDestroyShaderModule(device, m_vertex, nullptr);
      vkDestroyShaderModule(device, m_fragment, nullptr);
    }

    // Builds two 496 x 384 RGBA images, one per layer, with a linear clamped sampler. One
    // descriptor set layout holds a single combined image sampler at binding 0 for the fragment
    // stage, and a pool is sized for exactly two sets, one per layer. Returns false when an image
    // cannot be created or the sets cannot be allocated, and otherwise returns whether the
    // pipeline was created.
    bool Init()
    {
      VkDevice device = m_presenter.GetDevice();
      for (VulkanImage& image : m_layers)
      {
        if (!m_presenter.GetAllocator().CreateImage(496, 384, 1, VK_FORMAT_R8G8B8A8_UNORM,
                                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, image))
          return false;
        image.view = CreateImageView(m_presenter, image.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      }
      VkSamplerCreateInfo samplerInfo{};
      samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
      samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_LINEAR;
      // Clamping keeps bilinear sampling at the rectangle's edges from blending in texels from the
      // opposite side.
      samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
      vkCreateSampler(device, &samplerInfo, nullptr, &m_sampler);
      VkDescriptorSetLayoutBinding binding{ 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                            nullptr };
      VkDescriptorSetLayoutCreateInfo setInfo{};
      setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
      setInfo.bindingCount = 1;
      setInfo.pBindings = &binding;
      vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &m_setLayout);
      VkDescriptorPoolSize size{ VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 };
      VkDescriptorPoolCreateInfo poolInfo{};
      poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
      poolInfo.maxSets = 2;
      poolInfo.poolSizeCount = 1;
      poolInfo.pPoolSizes = &size;
      vkCreateDescriptorPool(device, &poolInfo, nullptr, &m_pool);
      VkDescriptorSetLayout layouts[2] = { m_setLayout, m_setLayout };
      VkDescriptorSetAllocateInfo allocInfo{};
      allocInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
      allocInfo.descriptorPool = m_pool;
      allocInfo.descriptorSetCount = 2;
      allocInfo.pSetLayouts = layouts;
      if (vkAllocateDescriptorSets(device, &allocInfo, m_sets) != VK_SUCCESS)
        return false;
      for (int i = 0; i < 2; i++)
      {
        // Each set records the layer in SHADER_READ_ONLY_OPTIMAL, which is the layout Frame leaves
        // every uploaded image in.
        VkDescriptorImageInfo image{ m_sampler, m_layers[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL };
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = m_sets[i];
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
      }
      VkPipelineLayoutCreateInfo layoutInfo{};
      layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
      layoutInfo.setLayoutCount = 1;
      layoutInfo.pSetLayouts = &m_setLayout;
      vkCreatePipelineLayout(device, &layoutInfo, nullptr, &m_layout);
      m_vertex = Vulkan3D::CreateShaderModule(device, Vulkan3D::Shaders::FullscreenQuad_vert,
                                              Vulkan3D::Shaders::FullscreenQuad_vert_size);
      m_fragment = Vulkan3D::CreateShaderModule(device, BenchShaders::MinimalLayer_frag, BenchShaders::MinimalLayer_frag_size);
      Vulkan3D::GraphicsPipelineDesc desc;
      desc.vertex = m_vertex;
      desc.fragment = m_fragment;
      desc.layout = m_layout;
      desc.colourFormat = m_presenter.GetSurfaceFormat();
      // With straight alpha, the top layer's zero pixels leave the bottom layer showing.
      desc.blend = Vulkan3D::PipelineBlend::StraightAlpha;
      return Vulkan3D::CreateGraphicsPipeline(device, VK_NULL_HANDLE, desc, &m_pipeline) == VK_SUCCESS;
    }

    void Frame(const TileGenBuffer* layers[2], const Vulkan3D::GameGeometry& g)
    {
      if (!m_presenter.BeginFrame())
        return;
      VkCommandBuffer cmd = m_presenter.GetCommandBuffer();
      CFrameRingBuffer& ring = m_presenter.GetFrameRing();
      for (int i = 0; i < 2; i++)
      {
        uint64_t offset = 0;
        void* mapped = nullptr;
        // A layer whose staging space cannot be taken from the frame ring is skipped for this
        // frame and keeps the image contents it already had.
        if (!ring.Allocate(sizeof(layers[i]->pixels), 4, offset, mapped))
          continue;
        std::memcpy(mapped, layers[i]->pixels.data(), sizeof(layers[i]->pixels));
        // Before the first frame the images have no defined content, so they come from UNDEFINED;
        // after that they are still in the read-only layout left by the previous frame.
        TransitionImageLayout(cmd, m_layers[i].image, m_valid ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
        VkBufferImageCopy copy{};
        copy.bufferOffset = offset;
        // Rows in the buffer are 512 pixels wide, as FillLayers lays them out, while only 496 are
        // copied. The last 16 of each row are stepped over.
        copy.bufferRowLength = 512;
        copy.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
        copy.imageExtent = { 496, 384, 1 };
        vkCmdCopyBufferToImage(cmd, ring.GetBuffer(), m_layers[i].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        TransitionImageLayout(cmd, m_layers[i].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      }
      m_valid = true;
      VkImage image = m_presenter.GetSwapchainImage();
      uint32_t index = m_presenter.GetImageIndex();
      // m_used grows to cover each new swapchain index, and each new slot starts at 0, so an
      // image's first use here transitions from UNDEFINED.
      if (m_used.size() <= index)
        m_used.resize(index + 1, 0);
      TransitionImageLayout(cmd, image, m_used[index] ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED,
                            VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                            VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT);
      VkExtent2D extent = m_presenter.GetExtent();
      const float black[4] = { 0, 0, 0, 1 };
      Vulkan3D::BeginColourPass(cmd, m_presenter.GetSwapchainImageView(), extent, black);
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
      // The quad's viewport is the tile rectangle, and the scissor limits drawing to the clip
      // rectangle; both are derived from the game geometry and the swapchain extent.
      Vulkan3D::PixelRect tiles = Vulkan3D::TileRect(g, extent.height);
      Vulkan3D::PixelRect clip = Vulkan3D::ClipRect(g, extent.width, extent.height, false);
      Vulkan3D::SetViewport(cmd, float(tiles.x), float(tiles.y), float(tiles.width), float(tiles.height));
      Vulkan3D::SetScissor(cmd, clip.x, clip.y, uint32_t(clip.width), uint32_t(clip.height));
      // Both layers share one pipeline and differ only in their descriptor set. Drawing set 0
      // first puts the top layer over the bottom one.
      for (int i = 0; i < 2; i++)
      {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, 1, &m_sets[i], 0, nullptr);
        vkCmdDraw(cmd, 4, 1, 0, 0);
      }
      Vulkan3D::EndColourPass(cmd);
      // The image has to be back in PRESENT_SRC before the presenter queues it for presentation.
      TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                            VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      m_used[index] = 1;
      m_presenter.MarkImagePresented();
      m_presenter.EndFrame();
    }

  private:
    CVulkanPresenter& m_presenter;
    VulkanImage m_layers[2];
    VkSampler m_sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
    VkDescriptorSet m_sets[2] = {};
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    VkShaderModule m_vertex = VK_NULL_HANDLE, m_fragment = VK_NULL_HANDLE;
    // One flag per swapchain image index: 1 once that image has been drawn and left in
    // PRESENT_SRC.
    std::vector<uint8_t> m_used;
    // Becomes true after the first upload, so later frames transition the layer images from the
    // read-only layout instead of UNDEFINED.
    bool m_valid = false;
  };

  // minimal is released before the members are destroyed, so CMinimal's destructor runs while w's
  // presenter, which it references, still exists.
  struct MinimalContext
  {
    Window w;
    std::unique_ptr<CMinimal> minimal;
    TileGenBuffer bottom, top;
    Vulkan3D::GameGeometry geometry;

    ~MinimalContext() { minimal.reset(); }

    void Frame()
    {
      const TileGenBuffer* layers[2] = { &bottom, &top };
      minimal->Frame(layers, geometry);
    }
  };

  void BM_MinimalCompositeFrame(benchmark::State& state)
  {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // Each factory step can fail: the window, then the pipeline setup. Any failure returns null,
    // and the benchmark is then skipped.
    MinimalContext* context = SteadyFrames::Get<MinimalContext>(
      "minimal composite " + std::to_string(width) + "x" + std::to_string(height),
      [&]() -> std::unique_ptr<MinimalContext> {
        auto made = std::make_unique<MinimalContext>();
        if (!made->w.Open(width, height))
          return nullptr;
        made->minimal = std::make_unique<CMinimal>(*made->w.presenter);
        if (!made->minimal->Init())
          return nullptr;
        FillLayers(made->bottom, made->top);
        made->geometry = Centred(width, height);
        return made;
      },
      [](MinimalContext& made) { made.Frame(); });
    if (!context)
    {
      state.SkipWithError("no Vulkan window or no pipeline");
      return;
    }
    for (auto _ : state)
      context->Frame();
  }

  void BM_PostFrame(benchmark::State& state)
  {
    // Same compositor path with CRT and glow post-processing turned on; it is registered only at
    // 1920 x 1080.
    RunCompositeFrames(state, "post", { { "BezelMode", "0" }, { "PostCRT", "2" }, { "PostGlow", "40" } });
  }
}

// Real time is used because a presented frame includes waits on the GPU and on presentation, which
// CPU time would leave out.
BENCHMARK(BM_CompositeFrame)->Args({ 496, 384 })->Args({ 1920, 1080 })->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalCompositeFrame)->Args({ 496, 384 })->Args({ 1920, 1080 })->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostFrame)->Args({ 1920, 1080 })->UseRealTime()->Unit(benchmark::kMillisecond);
