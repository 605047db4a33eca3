#pragma once
// The game window's 2D renderer and the last stage of every game frame: the tile
// generator's two layers around the 3D image, scaled into the game rectangle, then the
// post-processing, the bezel bars, the light-gun border, the overlay's frosted backdrop
// and the overlay itself, the crosshairs, and the hand-back of the image to the presenter.

#include "Render/CompositeLayout.h"
#include "Render/PostSettings.h"
#include "Render/UiBlur.h"
#include "Render/VulkanMemory.h"
#include "Vozar3/IRender2D.h"

#include <volk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CVulkanPresenter;

namespace Util::Config
{
  class Node;
}

namespace Vulkan3D
{
  // Written by the session before every EndFrame.
  struct CrosshairState
  {
    bool enabled = false;
    uint32_t playerMask = 0;  // bit 0 player 1, bit 1 player 2
    float x[2] = {};          // window pixels, top-left origin
    float y[2] = {};
    float scale = 1.0f;
  };

  // Reads a PNG file whole and decodes it to RGBA8; error says why it could not.
  bool LoadPngFile(const std::string& path, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height,
                   std::string& error);

  class CVulkan2D : public IRender2D
  {
  public:
    CVulkan2D(Util::Config::Node& config, CVulkanPresenter* presenter);
    ~CVulkan2D() override;
    CVulkan2D(const CVulkan2D&) = delete;
    CVulkan2D& operator=(const CVulkan2D&) = delete;

    void BeginFrame() override;
    void UploadLayers() override;
    void DrawBottomLayer() override;
    void DrawTopLayer() override;
    void EndFrame() override;
    void AttachRegisters(const uint32_t* registers) override;
    void AttachVRAM(const uint8_t* vram) override;
    void AttachLayers(std::shared_ptr<TileGenBuffer> bottom, std::shared_ptr<TileGenBuffer> top) override;
    int Init(int32_t xOffset, int32_t yOffset, int32_t xRes, int32_t yRes, int32_t totalXRes, int32_t totalYRes,
             int32_t unused, int32_t upscaleMode) override;

    // The 3D renderer's hand-over: its finished image and how to merge its translucency.
    void SetSceneImage(VkImageView view);
    void SetSceneFlags(bool composited, bool checkerboard, bool checkerRaw);
    void SetTranslucentLayerImages(VkImageView a, VkImageView b);

    CrosshairState& Crosshairs() { return m_crosshair; }
    UiBlur& Backdrop() { return *m_blur; }

    // Set by the session once the in-game overlay is ready.
    std::function<void(VkCommandBuffer)> OverlayDrawHook;
    std::function<bool()> BackdropWantedHook;

    // What the tests and the harness look at.
    bool PostProcessingOn() const { return m_post.Enabled(); }
    bool BezelLoaded() const { return m_bezelLoaded; }
    bool BezelUploaded() const { return m_bezelUploaded; }
    int32_t Margin() const { return m_geometry.margin; }
    int32_t UpscaleMode() const { return m_upscaleMode; }

  private:
    // Composite and post-processing
    bool CreateCompositePipeline();
    bool CreatePostPipeline();
    void ReadPostSettings();
    bool EnsurePostTarget();
    void Composite(VkCommandBuffer cmd, VkImageView target);
    void DrawLayer(VkCommandBuffer cmd, uint32_t layer, const PixelRect& rect, const PixelRect& clip, int32_t filter);
    void BuildGlowChain(VkCommandBuffer cmd);
    void PostPass(VkCommandBuffer cmd);
    void DestroyPostResources();
    void DestroyCompositeResources();
    void WriteLayerDescriptor(uint32_t element, VkImageView view);

    // Bezel, border and crosshairs
    bool LoadBezel(bool updateDescriptor);
    bool UploadBezel(VkCommandBuffer cmd);
    void DrawBezelBars(VkCommandBuffer cmd);
    void DrawGunBorder(VkCommandBuffer cmd);
    void DrawCrosshairs(VkCommandBuffer cmd);
    bool CreateCrosshairPipeline();
    bool CreateBorderPipeline();
    void DestroyOverlayResources();

    void RefreshSettings();
    void PrepareSampledImages(VkCommandBuffer cmd);
    bool UploadLayer(VkCommandBuffer cmd, int index);
    void RecordBackdrop(VkCommandBuffer cmd, VkImage image, VkExtent2D extent);
    VkExtent2D Extent() const;
    VkDevice Device() const;

    Util::Config::Node& m_config;
    CVulkanPresenter* m_presenter;

    GameGeometry m_geometry;
    int32_t m_totalXRes = 496, m_totalYRes = 384;
    bool m_wideBackground = false;
    bool m_fixedSceneSize = false;
    bool m_wideScreen = false;
    int32_t m_upscaleMode = 2;
    bool m_nativeSize = false;
    bool m_bottomRequested = false;
    bool m_topRequested = false;
    bool m_layerValid[2] = { false, false };
    // The image is in shader-read-only layout (uploaded, or moved there before its first use).
    bool m_layerReadable[2] = { false, false };

    std::shared_ptr<TileGenBuffer> m_layerBuffers[2];
    VulkanImage m_layerImages[2];

    VkImageView m_sceneView = VK_NULL_HANDLE;
    VkImageView m_translucentViews[2] = {};
    bool m_sceneComposited = false;
    bool m_checkerboard = false;
    bool m_checkerRaw = false;

    // Bezel
    VulkanImage m_bezelImage;
    std::vector<uint8_t> m_bezelPixels;
    uint32_t m_bezelWidth = 0, m_bezelHeight = 0;
    bool m_bezelUploaded = false;
    bool m_bezelLoaded = false;
    bool m_bezelReadable = false;
    float m_bezelBrightness = 1.0f;

    // Composite
    VkSampler m_linearSampler = VK_NULL_HANDLE;
    VkSampler m_nearestSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_compositeSetLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_compositePool = VK_NULL_HANDLE;
    VkDescriptorSet m_compositeSet = VK_NULL_HANDLE;
    VkPipelineLayout m_compositeLayout = VK_NULL_HANDLE;
    VkPipeline m_compositePipeline = VK_NULL_HANDLE;
    VkPipeline m_scenePipeline = VK_NULL_HANDLE;
    VkShaderModule m_quadShader = VK_NULL_HANDLE;
    VkShaderModule m_compositeShader = VK_NULL_HANDLE;

    std::vector<uint8_t> m_imageUsed;
    uint64_t m_imageUsedGeneration = 0;

    // Post-processing
    PostSettings m_post;
    VulkanImage m_postTarget;
    VkImageView m_postRenderView = VK_NULL_HANDLE;
    VkImageLayout m_postLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    uint32_t m_postLevels = 0;
    VkDescriptorSetLayout m_postSetLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_postPool = VK_NULL_HANDLE;
    VkDescriptorSet m_postSet = VK_NULL_HANDLE;
    VkPipelineLayout m_postLayoutHandle = VK_NULL_HANDLE;
    VkPipeline m_postPipeline = VK_NULL_HANDLE;
    VkShaderModule m_postShader = VK_NULL_HANDLE;
    bool m_postTried = false;

    // Overlays
    std::unique_ptr<UiBlur> m_blur;
    bool m_frostedGlass = true;
    CrosshairState m_crosshair;
    BorderSettings m_border;
    VkPipelineLayout m_crosshairLayout = VK_NULL_HANDLE;
    VkPipeline m_crosshairPipeline = VK_NULL_HANDLE;
    VkShaderModule m_crosshairVertex = VK_NULL_HANDLE, m_crosshairFragment = VK_NULL_HANDLE;
    VkPipelineLayout m_borderLayout = VK_NULL_HANDLE;
    VkPipeline m_borderPipeline = VK_NULL_HANDLE;
    VkShaderModule m_borderVertex = VK_NULL_HANDLE, m_borderFragment = VK_NULL_HANDLE;
  };
}
