/*
 * Declares the Real3D renderer behind IRender3D. The constructor reads settings, Init builds
 * buffers and pipelines once, AttachMemory gives the walker and texture cache the emulated memory,
 * and PrepareFrame fills m_lists each frame before a render call records them. The draw lists
 * reach back into the renderer for texture data through the privately inherited IMaterialTextures.
 * Line-of-sight results are filled by CollectLineOfSight and read by GetLineOfSight, both under
 * m_losMutex. Teardown, run by the destructor, waits for the device and releases the Vulkan
 * objects.
 */
#pragma once
// The Real3D scene drawn through Vulkan: each prepared frame's viewports, models and meshes
// become a material table and draw lists, recorded into the 3D targets inside the
// presenter's frame and handed to the compositor, which places them between the tile layers.

#include "Render/Scene/FrameInterpolation.h"
#include "Render/Scene/SceneDrawLists.h"
#include "Render/Scene/SceneWalker.h"
#include "Render/TextureCache.h"
#include "Render/VulkanMemory.h"
#include "Vozar3/IRender3D.h"

#include <volk.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CVulkanPresenter;
namespace Util::Config
{
  class Node;
}

namespace Vulkan3D
{
  class CVulkan2D;

  // Copying is deleted because the renderer owns Vulkan handles that Teardown destroys.
  class CVulkan3D final : public IRender3D, private IMaterialTextures
  {
  public:
    CVulkan3D(Util::Config::Node& config, const std::string& gameName, CVulkanPresenter* presenter, CVulkan2D* compositor);
    ~CVulkan3D() override;
    // The set whose HD pack is read and whose textures are dumped.
    const std::string& GameName() const { return m_gameName; }
    CVulkan3D(const CVulkan3D&) = delete;
    CVulkan3D& operator=(const CVulkan3D&) = delete;

    void RenderFrameInterpolated(double alpha, bool newFrame) override;
    // A plain render is the interpolated path with alpha 1 and a new frame.
    void RenderFrame() override { RenderFrameInterpolated(1.0, true); }
    void PrepareFrame() override;
    void ResetState() override;
    void CollectLineOfSight() override;
    void PublishImage() override;
    void UploadTextures(uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void AttachMemory(const uint32_t* cullingRAMLow, const uint32_t* cullingRAMHigh, const uint32_t* polygonRAM,
                      const uint32_t* vrom, const uint16_t* textureRAM) override;
    void SetStepping(int step) override;
    int Init(int32_t xOffset, int32_t yOffset, int32_t xRes, int32_t yRes, int32_t totalXRes, int32_t totalYRes,
             int32_t unused) override;
    // These are atomic exchanges that PrepareFrame reads with load, so the setters need no lock.
    void SetNodeFlag(bool value) override { m_nodeFlag.exchange(value ? 1 : 0); }
    void SetBlockCulling(bool value) override { m_blockCulling.exchange(value ? 1 : 0); }
    float GetLineOfSight(int index) override;

    // For the harness, the statistics and tests.
    const CSceneWalker& Walker() const { return m_walker; }
    const CSceneDrawLists& Lists() const { return m_lists; }
    uint32_t DrawCount() const { return m_lists.DrawCount(); }
    // Camera cuts found by the interpolation in the frame prepared last, and since the start.
    uint32_t CutsInLastFrame() const { return m_interpolator.CutsInLastFrame(); }
    uint64_t CutTotal() const { return m_interpolator.CutTotal(); }
    const InterpolationCounters& InterpolationStatistics() const { return m_interpolator.Counters(); }
    int AlphaSortMode() const { return m_alphaSortMode; }
    bool SubpassComposite() const { return m_subpassComposite; }
    bool SceneComposited() const { return m_sceneComposited; }
    // 1 unless ReadMsaa accepted 2, 4 or 8.
    uint32_t Samples() const { return m_msaaSamples; }
    // The size the scene is drawn at before scaling; 0 x 0 until the renderer is initialised.
    uint32_t InternalWidth() const { return static_cast<uint32_t>(m_internalWidth); }
    // Both stay 0 when InternalResolution is below 1, in which case the window's size is drawn
    // instead.
    uint32_t InternalHeight() const { return static_cast<uint32_t>(m_internalHeight); }
    // 6,000,000 until CreateBuffers lowers it to the device's storage range divided by 64.
    size_t RomVertexCapacity() const { return m_romCapacity; }

  private:
    // An image paired with the layout it was last moved to, so that transitions know their source;
    // the layout starts undefined.
    struct Target
    {
      VulkanImage image;
      VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    };

    // Handed to the draw lists as their material-texture source while PrepareFrame builds them.
    int32_t HDSlot(const Div3O::Mesh& mesh, const R3DMaterial& material) override;
    void NoteTexturedDraw(const R3DMaterial& material) override;

    void SetViewportState();
    void ReadMsaa();
    bool CreateBuffers();
    bool CreatePipelines();
    bool SetUpTransparencyMode();
    bool CreateScenePipeline(int layer, int overlay, int ram, bool sorted, VkRenderPass pass, VkPipeline& out);
    bool CreateFogPipeline(VkRenderPass pass, VkPipeline& out);
    bool CreateScenePass();
    bool CreateCompositePipeline();
    void DestroyScenePass();
    bool CreateSceneFramebuffer();
    bool CreateLineOfSightPipeline();
    void PointLineOfSightAtDepth();
    void DestroyLineOfSightObjects();
    VkResult CreateFullscreenPipeline(VkShaderModule vertex, VkShaderModule fragment, const VkSpecializationInfo* spec,
                                      VkPipelineLayout layout, bool sampleShading, VkRenderPass pass, uint32_t subpass, VkPipeline& out);
    bool CreateResolvePipeline();
    bool CreateSortedTransparencyBuffers();
    void DestroySortedTransparencyBuffers();
    VkShaderModule LoadModule(const uint32_t* code, size_t size);
    bool EnsureTargets();
    bool CreateTarget(Target& t, VkFormat format, VkImageUsageFlags usage, uint32_t samples, VkImageAspectFlags aspect);
    void DestroyTarget(Target& t);
    void DestroyTargets();
    void Transition(VkCommandBuffer cmd, Target& t, VkImageLayout layout, VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT);
    void UploadVertexBuffers(VkCommandBuffer cmd);
    void RecordFrame(VkCommandBuffer cmd, double alpha, bool newFrame);
    void RecordScenePass(VkCommandBuffer cmd, double alpha);
    void BeginSceneRendering(VkCommandBuffer cmd, bool clear, uint32_t resolveMask);
    void EndSceneRendering(VkCommandBuffer cmd);
    void BeginSortedTransparency(VkCommandBuffer cmd);
    void RecordSortedResolve(VkCommandBuffer cmd);
    void DrawFogBackground(VkCommandBuffer cmd, VkPipeline pipeline);
    // True when it recorded at least one draw.
    bool DrawList(VkCommandBuffer cmd, int priority, int group, int layer, double alpha, bool sorted = false, bool renderPass = false);
    bool ClipRect(const SceneViewport& vp, VkRect2D& rect) const;
    void RecordLineOfSight(VkCommandBuffer cmd, int priority);
    void FinishTargets(VkCommandBuffer cmd);
    void Teardown();

    // Held by reference, so the config node must outlive the renderer; settings are re-read from
    // it in Init and PrepareFrame.
    Util::Config::Node& m_config;
    // Cleared by Teardown, after which Teardown and CollectLineOfSight return early.
    CVulkanPresenter* m_presenter;
    CVulkan2D* m_compositor;
    std::string m_gameName;
    CSceneWalker m_walker;
    CTextureCache m_textures;
    CFrameInterpolator m_interpolator;
    CSceneDrawLists m_lists;
    CSceneDropReport m_dropReport;

    // Window geometry from Init. SetViewportState derives the m_draw* values below from it, or
    // from the internal size.
    int32_t m_xOffset = 0, m_yOffset = 0, m_xRes = 496, m_yRes = 384, m_totalXRes = 496, m_totalYRes = 384;
    bool m_wideScreen = false;
    int32_t m_internalWidth = 0, m_internalHeight = 0;
    int32_t m_drawX = 0, m_drawY = 0, m_drawWidth = 496, m_drawHeight = 384, m_drawTotalWidth = 496, m_drawTotalHeight = 384;
    bool m_noWhiteFlash = false, m_resetPending = false;
    int m_texFilter = 0;
    bool m_quadInterpolation = true;
    // The last switch states, so that PrepareFrame logs only changes.
    bool m_hdLoading = false, m_hdDumping = false;
    // The node flag starts on and block culling off. Both are written by the setters and read once
    // per PrepareFrame.
    std::atomic<uint8_t> m_nodeFlag{1};
    std::atomic<uint8_t> m_blockCulling{0};
    // 0 to 2, set from AlphaSortMode or TSLR_ALPHA_SORT and named through kModeNames.
    int m_alphaSortMode = 0;
    bool m_checkerRaw = false;
    // True for a frame prepared under block culling without NoWhiteFlash, when the scene was not
    // refreshed.
    bool m_whiteFrame = false;

    VkPipelineLayout m_sceneLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_sortedLayout = VK_NULL_HANDLE;
    VkPipelineLayout m_fogLayout = VK_NULL_HANDLE;
    VkShaderModule m_sceneVert = VK_NULL_HANDLE, m_sceneFrag = VK_NULL_HANDLE, m_fogVert = VK_NULL_HANDLE,
                   m_fogFrag = VK_NULL_HANDLE;
    // 3 × 2 × 2 = 12 scene pipelines, each destroyed in Teardown.
    VkPipeline m_scenePipelines[3][2][2] = {};
    VkPipeline m_fogPipeline = VK_NULL_HANDLE;

    // The two-subpass scene pass (mode 0): the translucency layers composited inside it.
    VkRenderPass m_scenePass = VK_NULL_HANDLE;
    VkFramebuffer m_sceneFramebuffer = VK_NULL_HANDLE;
    VkPipeline m_passPipelines[3][2][2] = {};
    VkPipeline m_passFogPipeline = VK_NULL_HANDLE;
    VkShaderModule m_triangleVert = VK_NULL_HANDLE, m_compositeFrag = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_compositeSetLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_compositePool = VK_NULL_HANDLE;
    VkDescriptorSet m_compositeSet = VK_NULL_HANDLE;
    VkPipelineLayout m_compositeLayout = VK_NULL_HANDLE;
    VkPipeline m_compositePipeline = VK_NULL_HANDLE;
    bool m_subpassComposite = false;
    bool m_sceneComposited = false;

    // Sorted transparency (mode 1): an A-buffer of four entries per pixel and a resolve pass.
    VkShaderModule m_sortedFrag = VK_NULL_HANDLE, m_resolveFrag = VK_NULL_HANDLE;
    VkDescriptorPool m_sortedPool = VK_NULL_HANDLE;
    VkDescriptorSet m_sortedSet = VK_NULL_HANDLE;
    // Four sorted pipelines, released in Teardown.
    VkPipeline m_sortedPipelines[2][2] = {};
    VkPipelineLayout m_resolveLayout = VK_NULL_HANDLE;
    VkPipeline m_resolvePipeline = VK_NULL_HANDLE;
    VulkanBuffer m_aBuffer;
    Target m_countImage;
    bool m_sortedReady = false;
    bool m_perSampleResolve = false;

    // Line of sight under MSAA: the nearest sample's depth, read by a compute pass.
    VkSampler m_losSampler = VK_NULL_HANDLE;
    VkShaderModule m_losModule = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_losSetLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_losPool = VK_NULL_HANDLE;
    VkDescriptorSet m_losSet = VK_NULL_HANDLE;
    VkPipelineLayout m_losLayout = VK_NULL_HANDLE;
    VkPipeline m_losPipeline = VK_NULL_HANDLE;
    bool m_losComputeLogged = false;

    VulkanBuffer m_romBuffer, m_dynamicBuffer, m_materialBuffer, m_losBuffer, m_indexBuffer;
    size_t m_romCapacity = 6000000;
    uint64_t m_romUploaded = 0, m_romFullReports = 0, m_romStatCalls = 0, m_romHighWater = 0;
    bool m_romFullLogged = false;
    uint64_t m_dynamicSlotSize = 0, m_dynamicSlotOffset = 0;
    uint32_t m_dynamicSlot = 0;
    bool m_ramReady = false;
    // 1 MiB rounded up to the storage offset alignment; m_materialBuffer holds two strides.
    uint64_t m_materialStride = 0;

    Target m_colour, m_depth, m_colourResolve, m_layer1, m_layer1Resolve, m_layer2, m_layer2Resolve;
    uint32_t m_msaaSamples = 1;
    // All ones at construction, and set back to that value by each Init call.
    uint64_t m_targetGeneration = ~0ull;
    uint32_t m_targetWidth = 0, m_targetHeight = 0;
    bool m_targetFailureLogged = false;

    uint64_t m_skipPastRom = 0, m_skipNoDynamic = 0, m_skipCollapsed = 0;
    uint64_t m_reportedSkips[3] = {};
    // Caps NoteTexturedDraw's log at 12 lines.
    uint32_t m_unuploadedReports = 0;

    std::mutex m_losMutex;
    // Guarded by m_losMutex; written by CollectLineOfSight and read by GetLineOfSight.
    float m_los[4] = {0, 0, 0, 0};
    // One pending flag per frame slot, indexed by frame index & 1. CollectLineOfSight reads a slot
    // only when its flag is set, then clears it.
    uint8_t m_losPending[2] = {0, 0};
    // Advanced once per CollectLineOfSight call.
    uint64_t m_frameSerial = 1;

    // Per-record state of one DrawList call.
    VkCommandBuffer m_cmd = VK_NULL_HANDLE;
  };
}
