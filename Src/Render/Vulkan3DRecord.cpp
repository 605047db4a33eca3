// The 3D renderer's GPU side: pipelines, targets, vertex uploads and the recording of one
// prepared frame (fog background, priorities, opaque and translucent layers, line of sight).

#include "Render/Vulkan3D.h"

#include "Core/Logger.h"
#include "Render/GraphicsPipeline.h"
#include "Render/GraphicsPipelineState.h"
#include "Render/PipelineLayout.h"
#include "Render/Vulkan2D.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render3d_shaders.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace Vulkan3D
{
  // Records the 3D scene into offscreen targets that the compositor samples. CreatePipelines
  // builds every pipeline variant once: scene pipelines per layer, overlay group and vertex
  // source, plus fog, sorted-transparency and render-pass copies. EnsureTargets rebuilds the
  // colour, depth and two translucency targets, and under MSAA their single-sample resolves,
  // whenever the size or the swapchain generation changes. On each new frame
  // RenderFrameInterpolated uploads textures and vertices, and RecordFrame then draws the fog
  // background and, per priority, the opaque and translucent lists, reading line of sight after
  // each priority's opaque pass. FinishTargets and PublishImage leave the shown images in
  // shader-read layout.
  const char* AlphaSortModeName(int mode);

  namespace
  {
    constexpr VkFormat kColourFormat = VK_FORMAT_R8G8B8A8_UNORM;
    constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;

    // This uniform block is written into the frame ring each time DrawList changes viewport. The
    // 208-byte size is asserted because DrawList allocates exactly 208 bytes in the ring for it.
    struct ViewportUBO
    {
      float spotEllipse[4], spotRange[4], spotColor[4], spotFogColor[4], texFilter[4], renderOptions[4];
      float projection[16];
      float lightDir[4], lightParams[4], fogColour[4];
    };
    static_assert(sizeof(ViewportUBO) == 208);

    // Per-draw push constants. The 96 bytes match the scene push range in CreatePipelines. extra
    // carries the viewport's raw word bits, the model scale, the pipeline index t and the material
    // index bits.
    struct ScenePush
    {
      float modelView[16];
      float fogParams[4];
      float extra[4];
    };
    static_assert(sizeof(ScenePush) == 96);

    // Four vec4s make 64 bytes, which matches the fragment-only fog push range.
    struct FogPush
    {
      float fogColour[4], fogAmbientAtt[4], spotEllipse[4], spotFogColor[4];
    };

    // The clear of an image still in attachment layout waits for the last writes to it.
    void AttachmentWriteBarrier(VkCommandBuffer cmd, VkImage image)
    {
      VkImageMemoryBarrier2 barrier{};
      barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
      barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
      barrier.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
      barrier.dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
      barrier.dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
      barrier.oldLayout = barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = image;
      barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkDependencyInfo dep{};
      dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dep.imageMemoryBarrierCount = 1;
      dep.pImageMemoryBarriers = &barrier;
      vkCmdPipelineBarrier2(cmd, &dep);
    }
  }

  bool CVulkan3D::CreatePipelines()
  {
    VkDevice device = m_presenter->GetDevice();
    // Failure here is only logged. The scene still renders, and RecordLineOfSight returns early
    // under MSAA while m_losPipeline or m_losSet is null.
    if (m_msaaSamples > 1 && !CreateLineOfSightPipeline())
      LogError("Vulkan3D: line-of-sight compute pipeline unavailable; LOS reads will stall at their last value under MSAA.");
    m_sceneVert = LoadModule(SceneShaders::Scene_vert, SceneShaders::Scene_vert_size);
    if (!m_sceneVert)
    {
      LogError("Vulkan3D: vertex shader failed to load.");
      return false;
    }
    m_sceneFrag = LoadModule(SceneShaders::Scene_frag, SceneShaders::Scene_frag_size);
    if (!m_sceneFrag)
    {
      LogError("Vulkan3D: fragment shader failed to load.");
      return false;
    }
    if (!SetUpTransparencyMode())
      return false;

    const VkDescriptorSetLayout sets[3] = {m_textures.GetSceneDescriptorSetLayout(), m_sortedLayout,
                                           m_textures.GetHDDescriptorSetLayout()};
    // Ninety-six bytes equal sizeof(ScenePush). Both stages read the constants.
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 96};
    if (CreatePipelineLayout(device, sets, {&range, 1}, m_sceneLayout) != VK_SUCCESS)
    {
      LogError("Vulkan3D: pipeline layout creation failed.");
      return false;
    }
    // Three pipeline indices × two groups (overlay or not) × two vertex sources (ROM 0, RAM 1)
    // give twelve pipelines for dynamic rendering.
    for (int t = 0; t < 3; t++)
      for (int o = 0; o < 2; o++)
        for (int r = 0; r < 2; r++)
          if (!CreateScenePipeline(t, o, r, false, VK_NULL_HANDLE, m_scenePipelines[t][o][r]))
          {
            LogError("Vulkan3D: graphics pipeline creation failed.");
            return false;
          }

    // Mode 0 composites its layers inside a render pass unless told to use dynamic rendering.
    if (m_alphaSortMode == 0)
    {
      // Only the exact value "1" selects dynamic rendering. Any other value, or no variable, tries
      // the two-subpass pass.
      const char* noSubpass = std::getenv("TSLR_NO_SUBPASS");
      if (noSubpass && std::strcmp(noSubpass, "1") == 0)
        LogInfo("Vulkan3D: TSLR_NO_SUBPASS is set; using dynamic rendering for the scene.");
      else if (!CreateScenePass() || !CreateCompositePipeline())
      {
        LogError("Vulkan3D: two-subpass scene pass unavailable; the default transparency mode will use dynamic rendering.");
        DestroyScenePass();
      }
      else
        m_subpassComposite = true;
    }
    if (m_alphaSortMode == 1)
    {
      const char* perSample = std::getenv("TSLR_OIT_PER_SAMPLE");
      // Per-sample resolve needs MSAA and sample-rate shading. It is on unless the variable is
      // exactly "0".
      m_perSampleResolve = m_msaaSamples > 1 && m_presenter->HasSampleRateShading() && !(perSample && std::strcmp(perSample, "0") == 0);
      for (int o = 0; o < 2; o++)
        for (int r = 0; r < 2; r++)
          if (!CreateScenePipeline(1, o, r, true, VK_NULL_HANDLE, m_sortedPipelines[o][r]))
          {
            LogError("Vulkan3D: graphics pipeline creation failed.");
            return false;
          }
      if (!CreateResolvePipeline())
      {
        LogError("Vulkan3D: sorted-transparency resolve pipeline creation failed; using the two-layer path.");
        // The render-pass branch for mode 0 has already been passed at this point, so this
        // fallback runs mode 0 through dynamic rendering.
        m_alphaSortMode = 0;
      }
    }
    LogInfo("Vulkan: transparency sorting %d (%s).", m_alphaSortMode, AlphaSortModeName(m_alphaSortMode));
    if (m_alphaSortMode == 2 && m_checkerRaw)
      LogInfo("Vulkan: TSLR_CHECKER_RAW is set; the checkerboard is left unresolved (test hook).");

    m_fogVert = LoadModule(SceneShaders::Fog_vert, SceneShaders::Fog_vert_size);
    m_fogFrag = LoadModule(SceneShaders::Fog_frag, SceneShaders::Fog_frag_size);
    // Sixty-four bytes equal sizeof(FogPush), read only by the fragment stage.
    const VkPushConstantRange fogRange{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 64};
    if (!m_fogVert || !m_fogFrag || CreatePipelineLayout(device, {}, {&fogRange, 1}, m_fogLayout) != VK_SUCCESS)
    {
      LogError("Vulkan3D: fog pipeline creation failed.");
      return false;
    }
    if (!CreateFogPipeline(VK_NULL_HANDLE, m_fogPipeline))
    {
      LogError("Vulkan3D: fog pipeline creation failed.");
      return false;
    }
    // The fog pipeline and the twelve scene pipelines are built again for the render pass. The
    // loop conditions stop further attempts once m_subpassComposite turns false after a failure.
    if (m_subpassComposite)
    {
      if (!CreateFogPipeline(m_scenePass, m_passFogPipeline))
      {
        LogError("Vulkan3D: fog pipeline for the scene render pass failed; using dynamic rendering.");
        DestroyScenePass();
      }
      for (int t = 0; t < 3 && m_subpassComposite; t++)
        for (int o = 0; o < 2 && m_subpassComposite; o++)
          for (int r = 0; r < 2 && m_subpassComposite; r++)
            if (!CreateScenePipeline(t, o, r, false, m_scenePass, m_passPipelines[t][o][r]))
            {
              LogError("Vulkan3D: scene pipelines for the render pass failed; using dynamic rendering.");
              DestroyScenePass();
            }
    }
    // True is returned even when the render pass was dropped, because dynamic rendering remains
    // available.
    return true;
  }

  bool CVulkan3D::CreateFogPipeline(VkRenderPass pass, VkPipeline& out)
  {
    return CreateScenePipeline(-1, 0, 0, false, pass, out);
  }

  // layer -1 builds the fog pipeline.
  bool CVulkan3D::CreateScenePipeline(int layer, int overlay, int ram, bool sorted, VkRenderPass pass, VkPipeline& out)
  {
    // Specialisation constant 0 is the vertex source (ram) and constant 1 is the sorted flag. The
    // vertex stage receives only the first 4 bytes and the fragment stage all 8. For example, a
    // RAM sorted pipeline is specialised with {1, 1}. Fog takes no specialisation.
    const bool fog = layer < 0;
    const int32_t source = ram;
    const int32_t soft = sorted ? 1 : 0;
    const VkSpecializationMapEntry entries[2] = {{0, 0, 4}, {1, 4, 4}};
    const int32_t values[2] = {source, soft};
    VkSpecializationInfo vertSpec{1, entries, 4, values};
    VkSpecializationInfo fragSpec{2, entries, 8, values};
    GraphicsPipelineState state(fog ? m_fogVert : m_sceneVert, fog ? m_fogFrag : (sorted ? m_sortedFrag : m_sceneFrag),
                                fog ? m_fogLayout : m_sceneLayout);
    state.stages[0].pSpecializationInfo = fog ? nullptr : &vertSpec;
    state.stages[1].pSpecializationInfo = fog ? nullptr : &fragSpec;
    // Fog is one strip of four vertices (DrawFogBackground calls vkCmdDraw with 4). Scene geometry
    // is indexed triangles at six indices per quad.
    state.assembly.topology = fog ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Overlay pipelines add depth bias, which raises depth values. Under the GREATER_OR_EQUAL test
    // this lets them pass over coplanar base geometry.
    if (overlay)
    {
      state.raster.depthBiasEnable = VK_TRUE;
      state.raster.depthBiasConstantFactor = 1.0f;
      state.raster.depthBiasSlopeFactor = 1.0f;
    }
    state.multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(m_msaaSamples);
    state.hasDepthState = true;
    state.depth.depthTestEnable = fog ? VK_FALSE : VK_TRUE;
    state.depth.depthWriteEnable = fog || sorted ? VK_FALSE : VK_TRUE;
    // Depth is cleared to 0.0 and compared with GREATER_OR_EQUAL, so a larger depth counts as
    // nearer. Fog ignores depth entirely.
    state.depth.depthCompareOp = fog ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_GREATER_OR_EQUAL;
    for (uint32_t i = 0; i < 3; i++)
    {
      // Pipeline index 0 writes all three attachments, and indices 1 and 2 write only the
      // attachment with their own number. Fog writes only attachment 0.
      const bool writes = fog ? i == 0 : (layer == 0 || layer == static_cast<int>(i));
      if (!writes)
        state.attachments[i].colorWriteMask = 0;
      state.colourFormats[i] = kColourFormat;
    }
    // Sorted pipelines declare no colour attachments. Their output does not go to the three scene
    // targets.
    state.colourCount = sorted ? 0 : 3;
    state.depthFormat = kDepthFormat;
    state.renderPass = pass;
    const VkResult result = state.Create(m_presenter->GetDevice(), m_presenter->GetPipelineCache(), out);
    if (result != VK_SUCCESS)
    {
      // The output is nulled on failure so callers never keep a partial handle.
      out = VK_NULL_HANDLE;
      if (fog)
        LogError("Vulkan3D: vkCreateGraphicsPipelines (fog) failed (%d).", static_cast<int>(result));
      else
        LogError("Vulkan3D: vkCreateGraphicsPipelines (%s layer %d, %s, %s source) failed (%d).",
                 sorted ? "sorted-transparency" : "scene", layer, overlay ? "overlay" : "base", ram ? "RAM" : "ROM",
                 static_cast<int>(result));
      return false;
    }
    return true;
  }

  bool CVulkan3D::CreateTarget(Target& t, VkFormat format, VkImageUsageFlags usage, uint32_t samples, VkImageAspectFlags aspect)
  {
    // The image size comes from m_targetWidth and m_targetHeight, so EnsureTargets sets those
    // before it calls this.
    if (!m_presenter->GetAllocator().CreateImage(m_targetWidth, m_targetHeight, 1, format, usage, t.image, samples))
      return false;
    t.image.view = CreateImageView(*m_presenter, t.image.image, format, aspect, 0, 1);
    // UNDEFINED is the state that the first Transition starts from, discarding old contents.
    t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return t.image.view != VK_NULL_HANDLE;
  }

  void CVulkan3D::DestroyTarget(Target& t)
  {
    // A frame in flight may still read it: the image and its view go once it is done.
    m_presenter->RetireImage(t.image);
    // Resetting the members lets DestroyTargets run twice and lets its image checks see the target
    // as gone.
    t.image = VulkanImage();
    t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  }

  void CVulkan3D::DestroyTargets()
  {
    // When neither image exists there is nothing to free, and the log line is skipped too.
    if (!m_colour.image.image && !m_depth.image.image)
      return;
    LogInfo("Vulkan: 3D targets destroyed (colour view %p, depth view %p, resolve view %p, trans views %p/%p/%p/%p, generation %llu).",
            static_cast<void*>(m_colour.image.view), static_cast<void*>(m_depth.image.view),
            static_cast<void*>(m_colourResolve.image.view), static_cast<void*>(m_layer1.image.view),
            static_cast<void*>(m_layer1Resolve.image.view), static_cast<void*>(m_layer2.image.view),
            static_cast<void*>(m_layer2Resolve.image.view),
            static_cast<unsigned long long>(m_presenter->GetSwapchainGeneration()));
    // The framebuffer refers to the views, so it is retired along with them.
    RetireHandle(*m_presenter, m_sceneFramebuffer, vkDestroyFramebuffer);
    for (Target* t : {&m_colour, &m_depth, &m_colourResolve, &m_layer1, &m_layer1Resolve, &m_layer2, &m_layer2Resolve})
      DestroyTarget(*t);
    DestroySortedTransparencyBuffers();
  }

  void CVulkan3D::Transition(VkCommandBuffer cmd, Target& t, VkImageLayout layout, VkImageAspectFlags aspect)
  {
    // Layouts are tracked per target, so repeated calls do nothing. For example, EndSceneRendering
    // and FinishTargets both ask for shader-read on the resolves, and only the first records a
    // barrier.
    if (!t.image.image || t.layout == layout)
      return;
    TransitionImageLayout(cmd, t.image.image, t.layout, layout, aspect, 0, 1);
    t.layout = layout;
  }

  bool CVulkan3D::EnsureTargets()
  {
    uint32_t width = m_presenter->GetExtent().width, height = m_presenter->GetExtent().height;
    // An internal resolution, when both values are nonzero, replaces the swapchain extent for
    // low-resolution rendering.
    if (m_internalWidth && m_internalHeight)
    {
      width = static_cast<uint32_t>(m_internalWidth);
      height = static_cast<uint32_t>(m_internalHeight);
    }
    if (width == 0 || height == 0)
      return false;
    // Targets are rebuilt only when the size or the swapchain generation changes.
    if (m_colour.image.image && width == m_targetWidth && height == m_targetHeight &&
        m_presenter->GetSwapchainGeneration() == m_targetGeneration)
      return true;
    // The compositor's, the scene pass's and the transparency passes' sets are rewritten
    // in place below: the frame still in flight must be done with them, though not the
    // whole device. The old targets go through the presenter's release queue.
    if (!m_presenter->WaitForFramesInFlight())
      return false;
    // The compositor draws without the 3D layer until new targets exist, so it never
    // samples a destroyed view, also when the rebuild fails.
    if (m_compositor)
    {
      m_compositor->SetSceneImage(VK_NULL_HANDLE);
      m_compositor->SetTranslucentLayerImages(VK_NULL_HANDLE, VK_NULL_HANDLE);
    }
    DestroyTargets();
    m_targetWidth = width;
    m_targetHeight = height;
    const bool msaa = m_msaaSamples > 1;
    // Under MSAA the compositor samples the resolves, not the multisample images, so SAMPLED is
    // added only without MSAA.
    const VkImageUsageFlags colourUse =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | (msaa ? 0 : VK_IMAGE_USAGE_SAMPLED_BIT);
    const VkImageUsageFlags resolveUse = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // The layers are also input attachments for the two-subpass composite.
    const VkImageUsageFlags layerUse = colourUse | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    // Under MSAA the compute pass samples the depth. Without MSAA it is copied to the buffer,
    // which needs TRANSFER_SRC.
    const VkImageUsageFlags depthUse =
      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | (msaa ? VK_IMAGE_USAGE_SAMPLED_BIT : VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    if (!CreateTarget(m_colour, kColourFormat, colourUse, m_msaaSamples, VK_IMAGE_ASPECT_COLOR_BIT) ||
        !CreateTarget(m_depth, kDepthFormat, depthUse, m_msaaSamples, VK_IMAGE_ASPECT_DEPTH_BIT) ||
        (msaa && !CreateTarget(m_colourResolve, kColourFormat, resolveUse, 1, VK_IMAGE_ASPECT_COLOR_BIT)) ||
        !CreateTarget(m_layer1, kColourFormat, layerUse, m_msaaSamples, VK_IMAGE_ASPECT_COLOR_BIT) ||
        (msaa && !CreateTarget(m_layer1Resolve, kColourFormat, resolveUse, 1, VK_IMAGE_ASPECT_COLOR_BIT)) ||
        !CreateTarget(m_layer2, kColourFormat, layerUse, m_msaaSamples, VK_IMAGE_ASPECT_COLOR_BIT) ||
        (msaa && !CreateTarget(m_layer2Resolve, kColourFormat, resolveUse, 1, VK_IMAGE_ASPECT_COLOR_BIT)))
    {
      // What was made goes again; the next frame tries anew, and the picture goes on
      // without the 3D layer meanwhile.
      DestroyTargets();
      // Zero sizes guarantee that the comparison fails on the next call, so the rebuild is
      // retried.
      m_targetWidth = m_targetHeight = 0;
      if (!m_targetFailureLogged)
        LogError("Vulkan3D: the 3D targets could not be made at %ux%u; the picture is drawn without the 3D layer until they can be.",
                 width, height);
      m_targetFailureLogged = true;
      return false;
    }
    if (m_targetFailureLogged)
      LogInfo("Vulkan3D: the 3D targets were made at %ux%u; the 3D layer is drawn again.", width, height);
    m_targetFailureLogged = false;
    if (msaa)
      PointLineOfSightAtDepth();
    m_targetGeneration = m_presenter->GetSwapchainGeneration();
    Target& shown = msaa ? m_colourResolve : m_colour;
    Target& shown1 = msaa ? m_layer1Resolve : m_layer1;
    Target& shown2 = msaa ? m_layer2Resolve : m_layer2;
    if (m_compositor)
    {
      m_compositor->SetSceneImage(shown.image.view);
      m_compositor->SetTranslucentLayerImages(shown1.image.view, shown2.image.view);
    }
    VkCommandBuffer cmd = m_presenter->GetCommandBuffer();
    // Fresh targets move from UNDEFINED to shader-read so the compositor can sample them before
    // anything is drawn into them.
    for (Target* t : {&shown, &shown1, &shown2})
      Transition(cmd, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // The framebuffer refers to the new views, so it is made again. The composite stays off unless
    // that succeeds.
    m_subpassComposite = false;
    if (m_scenePass && m_compositePipeline && m_compositeSet)
    {
      m_subpassComposite = CreateSceneFramebuffer();
      if (!m_subpassComposite)
        LogError("Vulkan3D: scene framebuffer creation failed; the default transparency mode will use dynamic rendering.");
    }
    if (m_alphaSortMode == 1)
      m_sortedReady = CreateSortedTransparencyBuffers();
    LogInfo("Vulkan: 3D target %ux%u, %ux MSAA%s.", width, height, m_msaaSamples, msaa ? " (resolved before compositing)" : "");
    if (m_internalWidth && m_internalHeight)
      LogInfo("Vulkan: low-resolution rendering - 3D scene %ux%u upscaled onto the %ux%u picture.", width, height,
              static_cast<unsigned>(m_xRes), static_cast<unsigned>(m_yRes));
    LogInfo("Vulkan: 3D targets rebuilt (colour view %p, depth view %p, resolve view %p -> compositor, generation %llu, ROM verts "
            "%zu, RAM ready %d).",
            static_cast<void*>(m_colour.image.view), static_cast<void*>(m_depth.image.view),
            static_cast<void*>(m_colourResolve.image.view), static_cast<unsigned long long>(m_targetGeneration),
            static_cast<size_t>(m_romUploaded), m_ramReady ? 1 : 0);
    return true;
  }

  void CVulkan3D::UploadVertexBuffers(VkCommandBuffer cmd)
  {
    // After a flush every cached vertex is sent again from index 0.
    if (m_walker.romCacheFlushed)
    {
      m_romUploaded = 0;
      const_cast<CSceneWalker&>(m_walker).romCacheFlushed = false;
    }
    // The ROM cache only grows between flushes. m_romUploaded counts how many of its vertices the
    // GPU already holds, at 64 bytes each.
    const std::vector<SceneVertex>& rom = m_walker.romVertices;
    const uint64_t total = rom.size();
    auto refuse = [&](uint64_t fresh) {
      m_romFullReports++;
      if (!m_romFullLogged)
      {
        m_romFullLogged = true;
        LogError("Vulkan: ROM vertex buffer is FULL - %zu vertices fit in the %llu MB buffer (%zu bytes each). %zu new vertex/vertices "
                 "dropped; every mesh beyond them will not be drawn, which shows up as missing geometry rather than as a texture "
                 "fault.",
                 m_romCapacity, static_cast<unsigned long long>((m_romCapacity * 64) >> 20), static_cast<size_t>(64),
                 static_cast<size_t>(fresh));
      }
    };
    if (total > m_romUploaded)
    {
      // If the whole cache exceeds capacity, nothing new is uploaded, not even the part that would
      // fit. refuse counts the event and logs it once.
      if (total > m_romCapacity)
        refuse(total - m_romUploaded);
      else if (m_romBuffer.mapped && !std::getenv("TSLR_ROM_STAGING"))
      {
        auto* out = static_cast<GpuQuadVertex*>(m_romBuffer.mapped);
        for (uint64_t i = m_romUploaded; i < total; i++)
          ToGpuVertex(rom[i], out[i]);
        m_romUploaded = total;
      }
      else
      {
        // Staged through the frame ring in pieces that fit, so that a cache bigger than one
        // ring slice still reaches the GPU over a few frames instead of never.
        CFrameRingBuffer& ring = m_presenter->GetFrameRing();
        while (m_romUploaded < total)
        {
          // room is the free space left in the current ring slice. For example, 1000 bytes free
          // gives (1000 − 64) / 64 = 14 vertices, or 896 bytes.
          const uint64_t room = ring.GetSliceSize() > ring.GetHead() ? ring.GetSliceSize() - ring.GetHead() : 0;
          const uint64_t piece = std::min<uint64_t>(total - m_romUploaded, room > 64 ? (room - 64) / 64 : 0);
          uint64_t offset = 0;
          void* pointer = nullptr;
          // When the slice is full, the rest is refused this frame. m_romUploaded keeps what did
          // arrive, so the next call resumes from there.
          if (piece == 0 || !ring.Allocate(piece * 64, 16, offset, pointer))
          {
            refuse(total - m_romUploaded);
            break;
          }
          auto* out = static_cast<GpuQuadVertex*>(pointer);
          for (uint64_t i = 0; i < piece; i++)
            ToGpuVertex(rom[m_romUploaded + i], out[i]);
          const VkBufferCopy copy{offset, m_romUploaded * 64, piece * 64};
          vkCmdCopyBuffer(cmd, ring.GetBuffer(), m_romBuffer.buffer, 1, &copy);
          // The copied range must be visible to storage reads in the vertex and fragment shaders
          // before any draw uses it.
          VkBufferMemoryBarrier2 barrier{};
          barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2;
          barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
          barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
          barrier.dstStageMask = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
          barrier.dstAccessMask = VK_ACCESS_2_SHADER_STORAGE_READ_BIT;
          barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
          barrier.buffer = m_romBuffer.buffer;
          barrier.offset = m_romUploaded * 64;
          barrier.size = piece * 64;
          VkDependencyInfo dep{};
          dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
          dep.bufferMemoryBarrierCount = 1;
          dep.pBufferMemoryBarriers = &barrier;
          vkCmdPipelineBarrier2(cmd, &dep);
          m_romUploaded += piece;
        }
      }
    }
    m_romStatCalls++;
    m_romHighWater = std::max(m_romHighWater, m_romUploaded);
    // The high-water mark is logged on every 600th call, and only once some geometry exists.
    if (m_romStatCalls % 600 == 0 && m_romHighWater)
      LogInfo("Vulkan: ROM geometry - %zu of %zu vertices used so far (%.1f%% of the buffer's capacity).",
              static_cast<size_t>(m_romHighWater), m_romCapacity, 100.0 * static_cast<double>(m_romHighWater) / m_romCapacity);

    // RAM vertices are rewritten each new frame. DrawList skips dynamic records while m_ramReady
    // is false.
    m_ramReady = false;
    const std::vector<SceneVertex>& ram = m_walker.dynamicVertices;
    if (ram.empty())
      return;
    const uint64_t align = std::max<uint64_t>(m_presenter->GetStorageOffsetAlignment(), 1);
    // Capacity starts at 0x40000 vertices and doubles until it fits. For example, 300000 vertices
    // become 0x80000, which is 524288.
    if (!m_dynamicBuffer.buffer || m_dynamicSlotSize / 64 < ram.size())
    {
      uint64_t capacity = 0x40000;
      while (capacity < ram.size())
        capacity *= 2;
      // A slot bound as a storage buffer stays within the device's range.
      capacity = std::min<uint64_t>(capacity, m_romCapacity);
      // The slot's byte size is rounded up to the storage offset alignment so that the second
      // slot's offset is a legal dynamic offset.
      const uint64_t slot = (capacity * 64 + align - 1) / align * align;
      // Only the clamp to m_romCapacity can leave capacity below the need.
      if (capacity < ram.size())
      {
        LogError("Vulkan: could not allocate the dynamic vertex buffer (%llu MB for %zu vertices per slot).",
                 static_cast<unsigned long long>((2 * slot) >> 20), ram.size());
        return;
      }
      // The vertex descriptors are rewritten in place for the new buffer: the frame in
      // flight must be done with them; the old buffer goes through the release queue.
      if (!m_presenter->WaitForFramesInFlight())
        return;
      m_presenter->RetireBuffer(m_dynamicBuffer);
      if (!m_presenter->GetAllocator().CreateBuffer(2 * slot, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                                     m_dynamicBuffer) ||
          !m_dynamicBuffer.mapped)
      {
        LogError("Vulkan: could not allocate the dynamic vertex buffer (%llu MB for %zu vertices per slot).",
                 static_cast<unsigned long long>((2 * slot) >> 20), ram.size());
        m_dynamicSlotSize = 0;
        return;
      }
      m_dynamicSlotSize = slot;
      m_textures.BindVertexBuffers(m_romBuffer.buffer, m_dynamicBuffer.buffer, slot);
      LogInfo("Vulkan: dynamic vertex buffer %.1f MB (%zu vertices per slot, two slots).",
              static_cast<double>(2 * slot) / (1024.0 * 1024.0), static_cast<size_t>(capacity));
      // Setting the slot to 1 makes the XOR below start the new buffer at slot 0.
      m_dynamicSlot = 1;
    }
    // Slots alternate on each new frame. m_dynamicSlotOffset is the third dynamic offset that
    // DrawList binds for set 0.
    m_dynamicSlot ^= 1;
    m_dynamicSlotOffset = m_dynamicSlot * m_dynamicSlotSize;
    auto* out = reinterpret_cast<GpuQuadVertex*>(static_cast<uint8_t*>(m_dynamicBuffer.mapped) + m_dynamicSlotOffset);
    for (size_t i = 0; i < ram.size(); i++)
      ToGpuVertex(ram[i], out[i]);
    m_ramReady = true;
  }

  void CVulkan3D::RenderFrameInterpolated(double alpha, bool newFrame)
  {
    if (!m_presenter || !m_sceneLayout || !m_presenter->IsFrameActive() || !EnsureTargets())
      return;
    VkCommandBuffer cmd = m_presenter->GetCommandBuffer();
    // Uploads happen only for a new frame. An in-between call redraws the same lists at another
    // alpha.
    if (newFrame)
    {
      m_textures.UploadPending(cmd, m_presenter->GetFrameRing(), m_frameSerial);
      UploadVertexBuffers(cmd);
    }
    RecordFrame(cmd, alpha, newFrame);
    // The skip counters are cumulative and are logged only when any of them changes.
    const uint64_t skips[3] = {m_skipPastRom, m_skipNoDynamic, m_skipCollapsed};
    if (!std::equal(skips, skips + 3, m_reportedSkips))
    {
      LogInfo("Vulkan: draw skips - %llu mesh(es) past the uploaded ROM geometry, %llu dynamic mesh(es) with no ring allocation, "
              "%llu node(s) with a collapsed viewport (ROM verts %zu, RAM verts %zu, RAM ready %d).",
              static_cast<unsigned long long>(skips[0]), static_cast<unsigned long long>(skips[1]),
              static_cast<unsigned long long>(skips[2]), static_cast<size_t>(m_romUploaded), m_walker.dynamicVertices.size(),
              m_ramReady ? 1 : 0);
      std::copy(skips, skips + 3, m_reportedSkips);
    }
  }

  // resolveMask bit 0 selects the colour target, bit 1 layer 1 and bit 2 layer 2. Seven resolves
  // all three and six resolves only the two layers. Resolving happens only under MSAA.
  void CVulkan3D::BeginSceneRendering(VkCommandBuffer cmd, bool clear, uint32_t resolveMask)
  {
    const bool msaa = m_msaaSamples > 1;
    Target* images[3] = {&m_colour, &m_layer1, &m_layer2};
    Target* resolves[3] = {&m_colourResolve, &m_layer1Resolve, &m_layer2Resolve};
    VkRenderingAttachmentInfo colour[3]{};
    for (int i = 0; i < 3; i++)
    {
      // Transition does nothing for an image already in attachment layout, so a clear of that
      // image needs this explicit barrier against earlier writes.
      if (clear && images[i]->layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
        AttachmentWriteBarrier(cmd, images[i]->image.image);
      Transition(cmd, *images[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      colour[i].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
      colour[i].imageView = images[i]->image.view;
      colour[i].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      colour[i].loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      colour[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      if (msaa && (resolveMask & (1u << i)))
      {
        Transition(cmd, *resolves[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        colour[i].resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
        colour[i].resolveImageView = resolves[i]->image.view;
        colour[i].resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      }
    }
    Transition(cmd, m_depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    VkRenderingAttachmentInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    depth.imageView = m_depth.image.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    // The zero-initialised clear value makes a cleared depth 0.0, the farthest value under the
    // GREATER_OR_EQUAL test.
    depth.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    info.renderArea = {{0, 0}, {m_targetWidth, m_targetHeight}};
    info.layerCount = 1;
    info.colorAttachmentCount = 3;
    info.pColorAttachments = colour;
    info.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &info);
  }

  void CVulkan3D::EndSceneRendering(VkCommandBuffer cmd)
  {
    vkCmdEndRendering(cmd);
    // Resolved images return to shader-read after each scope so that a later scope or the
    // compositor can read them.
    if (m_msaaSamples > 1)
      for (Target* t : {&m_colourResolve, &m_layer1Resolve, &m_layer2Resolve})
        Transition(cmd, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }

  bool CVulkan3D::ClipRect(const SceneViewport& vp, VkRect2D& rect) const
  {
    // Viewport coordinates count from the bottom of the target. The rectangle is flipped and
    // clipped to the target. For example, with a target height of 384 and x = −10, y = 20, w =
    // 100, h = 50, the result is left 0, top 314, width 90, height 50.
    const int32_t tw = static_cast<int32_t>(m_targetWidth), th = static_cast<int32_t>(m_targetHeight);
    const int32_t x = vp.pixelX, y = vp.pixelY, w = vp.pixelWidth, h = vp.pixelHeight;
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(th - y - h, 0);
    const int32_t width = x + w > tw ? tw - left : w + std::min(x, 0);
    const int32_t height = y < 0 ? th - top : (th - y < h ? th - y : h);
    // A rectangle clipped to nothing yields false, and callers then skip drawing.
    if (width < 1 || height < 1)
      return false;
    rect = {{left, top}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
    return true;
  }

  void CVulkan3D::DrawFogBackground(VkCommandBuffer cmd, VkPipeline pipeline)
  {
    const auto& vps = m_walker.currentViewports;
    const SceneViewport* F = nullptr;
    // F is a viewport with models at the lowest priority that has any with word32Byte0 > 0,
    // choosing the largest word32Byte0 at that priority.
    for (int p = 0; p < 4 && !F; p++)
      for (const SceneViewport& vp : vps)
        if (!vp.models.empty() && vp.priority == p && vp.word32Byte0 > 0 && (!F || vp.word32Byte0 > F->word32Byte0))
          F = &vp;
    FogPush push{};
    const SceneViewport* rectOf = nullptr;
    const float th = static_cast<float>(m_targetHeight);
    auto spot = [&](const SceneViewport& s) {
      push.spotEllipse[0] = s.spotEllipse[0];
      // The ellipse's y is flipped to top-down in the same way as the scissor rectangle.
      push.spotEllipse[1] = th - s.spotEllipse[1];
      push.spotEllipse[2] = s.spotEllipse[2];
      push.spotEllipse[3] = s.spotEllipse[3];
      std::copy(s.spotFogColour, s.spotFogColour + 3, push.spotFogColor);
    };
    if (F)
    {
      const SceneViewport* S = nullptr;
      // S is the first viewport, at any priority, that has F's fog colour and some nonzero fog
      // term.
      for (const SceneViewport& vp : vps)
      {
        const bool spotFog = vp.spotFogColour[0] > 0 || vp.spotFogColour[1] > 0 || vp.spotFogColour[2] > 0;
        if (std::equal(vp.fogColour, vp.fogColour + 3, F->fogColour) &&
            (vp.fogDensity > 0 || vp.fogOffset > 0 || vp.word36Byte0 > 0 || (vp.word36Byte2 > 0 && spotFog)))
        {
          S = &vp;
          break;
        }
      }
      // With no matching S, no fog background is drawn.
      if (!S)
        return;
      const bool spotFog = S->spotFogColour[0] > 0 || S->spotFogColour[1] > 0 || S->spotFogColour[2] > 0;
      std::copy(F->fogColour, F->fogColour + 3, push.fogColour);
      push.fogColour[3] = F->word32Byte0;
      // Ambient attenuation is zeroed when S has fog terms together with a spot fog colour.
      // Otherwise it is S's word36Byte2.
      push.fogAmbientAtt[0] = ((S->fogDensity > 0 || S->fogOffset > 0 || S->word36Byte0 > 0) && spotFog) ? 0.0f : S->word36Byte2;
      push.fogAmbientAtt[1] = S->word37Byte2;
      spot(*S);
      rectOf = F;
    }
    else
    {
      int first = -1;
      // Without F, the first priority that has any models decides. B is its fogged viewport with
      // the smallest word37Byte2 below 1.
      for (int p = 0; p < 4 && first < 0; p++)
        for (const SceneViewport& vp : vps)
          if (!vp.models.empty() && vp.priority == p)
            first = p;
      if (first < 0)
        return;
      const SceneViewport* B = nullptr;
      for (const SceneViewport& vp : vps)
        if (!vp.models.empty() && vp.priority == first && (vp.fogDensity > 0 || vp.fogOffset > 0) && vp.word37Byte2 < 1.0f &&
            (!B || vp.word37Byte2 < B->word37Byte2))
          B = &vp;
      if (!B)
        return;
      // The RGB of fogColour stays zero from the push's initialisation, and only the alpha is set.
      push.fogColour[3] = 1.0f - B->word37Byte2;
      push.fogAmbientAtt[1] = 1.0f;
      spot(*B);
      rectOf = B;
    }
    VkRect2D rect;
    if (!ClipRect(*rectOf, rect))
      return;
    // The fog is drawn in F's or B's clipped rectangle as one four-vertex strip.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdPushConstants(cmd, m_fogLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 64, &push);
    const VkViewport viewport{static_cast<float>(rect.offset.x), static_cast<float>(rect.offset.y),
                              static_cast<float>(rect.extent.width), static_cast<float>(rect.extent.height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &rect);
    vkCmdDraw(cmd, 4, 1, 0, 0);
  }

  bool CVulkan3D::DrawList(VkCommandBuffer cmd, int priority, int group, int layer, double alpha, bool sorted, bool renderPass)
  {
    // The return value tells RecordFrame whether anything was drawn, which decides whether the
    // depth must be cleared before the next opaque scope.
    bool drew = false;
    // A record that repeats the one drawn just before it (the same vertices, material and
    // constants in the same viewport) writes the very values that draw wrote: without
    // blending nothing it could change is left. The sorted path keeps every fragment, so
    // it draws repeats too.
    const DrawRecord* lastDrawn = nullptr;
    ScenePush lastPush{};
    const auto& materials = m_lists.Materials();
    // List layer 0 uses pipeline index 0, list layer 1 uses index 2 and list layer 2 uses index 1.
    // List layer 1 therefore writes attachment 2 and list layer 2 writes attachment 1.
    const int t = layer == 0 ? 0 : (layer == 1 ? 2 : 1);
    const auto& list = m_lists.List(priority, group, layer);
    uint32_t lastViewport = ~0u;
    bool viewportReady = false;
    int boundSource = -1;
    CFrameRingBuffer& ring = m_presenter->GetFrameRing();
    const auto& vps = m_walker.currentViewports;
    for (const DrawRecord& r : list)
    {
      // Records reaching beyond the uploaded ROM range are skipped and counted rather than read
      // past the data.
      if (r.isRom && static_cast<uint64_t>(r.firstVertex) + r.vertexCount > m_romUploaded)
      {
        m_skipPastRom++;
        continue;
      }
      if (!r.isRom && !m_ramReady)
      {
        m_skipNoDynamic++;
        continue;
      }
      // A record whose viewport index is out of range is skipped without being counted.
      if (r.viewport >= vps.size())
        continue;
      const SceneViewport& vp = vps[r.viewport];
      if (r.viewport != lastViewport)
      {
        // lastViewport is set before the checks, so when a viewport fails, viewportReady stays
        // false and all its later records are skipped without trying again.
        lastViewport = r.viewport;
        viewportReady = false;
        VkRect2D scissor;
        if (!ClipRect(vp, scissor))
        {
          m_skipCollapsed++;
          continue;
        }
        uint64_t offset = 0;
        void* pointer = nullptr;
        const auto projection = m_interpolator.InterpolatedProjection(m_walker, r.viewport, alpha);
        // The 208 bytes are sizeof(ViewportUBO), aligned to at least 16 and to the device's
        // uniform offset alignment.
        if (!projection || !ring.Allocate(208, std::max<uint64_t>(m_presenter->GetUniformOffsetAlignment(), 16), offset, pointer))
          continue;
        ViewportUBO u{};
        const float th = static_cast<float>(m_targetHeight);
        u.spotEllipse[0] = vp.spotEllipse[0];
        u.spotEllipse[1] = th - vp.spotEllipse[1];
        u.spotEllipse[2] = vp.spotEllipse[2];
        u.spotEllipse[3] = vp.spotEllipse[3];
        u.spotRange[0] = vp.spotRange[0];
        u.spotRange[1] = vp.spotRange[1];
        std::copy(vp.spotColour, vp.spotColour + 3, u.spotColor);
        std::copy(vp.spotFogColour, vp.spotFogColour + 3, u.spotFogColor);
        u.texFilter[0] = static_cast<float>(m_texFilter);
        u.texFilter[1] = 4.0f;
        u.renderOptions[0] = m_quadInterpolation ? 1.0f : 0.0f;
        u.renderOptions[1] = m_alphaSortMode == 2 ? 1.0f : 0.0f;
        std::copy(projection->begin(), projection->end(), u.projection);
        // Every element at index 4c + 1, the same position within each group of four, has its sign
        // flipped.
        for (int c = 0; c < 4; c++)
          u.projection[4 * c + 1] = -u.projection[4 * c + 1];
        std::copy(vp.lightDirection, vp.lightDirection + 3, u.lightDir);
        u.lightDir[3] = vp.lightIntensity;
        u.lightParams[0] = vp.ambient;
        u.lightParams[1] = vp.nodeFlag ? 1.0f : 0.0f;
        u.lightParams[2] = vp.stepIs10 ? 1.0f : 0.0f;
        u.lightParams[3] = static_cast<float>(vp.step);
        std::copy(vp.fogColour, vp.fogColour + 3, u.fogColour);
        u.fogColour[3] = vp.fogDensity;
        std::memcpy(pointer, &u, sizeof(u));
        // There are three dynamic offsets: the UBO in the ring, the material half chosen by frame
        // parity (the same half RecordFrame fills), and the current dynamic vertex slot.
        const uint32_t offsets[3] = {static_cast<uint32_t>(offset),
                                     static_cast<uint32_t>((m_presenter->GetFrameIndex() & 1) * m_materialStride),
                                     static_cast<uint32_t>(m_dynamicSlotOffset)};
        const VkDescriptorSet set = m_textures.GetSceneDescriptorSet();
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_sceneLayout, 0, 1, &set, 3, offsets);
        // Set 2 again each time: the resolve pass between layers binds a layout of its own.
        const VkDescriptorSet hdSet = m_textures.GetHDDescriptorSet();
        if (hdSet != VK_NULL_HANDLE)
          vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_sceneLayout, 2, 1, &hdSet, 0, nullptr);
        // The whole rectangle keeps its projection; the target's edges only cut it.
        const VkViewport viewport{static_cast<float>(vp.pixelX),
                                  static_cast<float>(static_cast<int32_t>(m_targetHeight) - vp.pixelY - vp.pixelHeight),
                                  static_cast<float>(vp.pixelWidth), static_cast<float>(vp.pixelHeight), 0.0f, 1.0f};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        vkCmdSetScissor(cmd, 0, 1, &scissor);
        viewportReady = true;
      }
      if (!viewportReady)
        continue;
      const auto modelView = m_interpolator.InterpolatedModelView(m_walker, r.viewport, r.model, alpha);
      if (!modelView)
        continue;
      const int source = r.isRom ? 0 : 1;
      // Priority, group and t are fixed for the call, so the pipeline changes only when the vertex
      // source switches.
      if (source != boundSource)
      {
        const VkPipeline pipeline = sorted       ? m_sortedPipelines[group][source]
                                    : renderPass ? m_passPipelines[t][group][source]
                                                 : m_scenePipelines[t][group][source];
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        boundSource = source;
      }
      const SceneModel& model = vp.models[r.model];
      ScenePush push{};
      std::copy(modelView->begin(), modelView->end(), push.modelView);
      push.fogParams[0] = vp.fogOffset;
      push.fogParams[1] = vp.word36Byte2;
      push.fogParams[2] = vp.word37Byte2;
      push.fogParams[3] = model.alpha;
      // The raw bits are copied, not converted, so the shader receives the word as it stands.
      std::memcpy(&push.extra[0], &vp.rawWord3, 4);
      push.extra[1] = model.scale != 0.0f ? model.scale : 1.0f;
      push.extra[2] = static_cast<float>(t);
      std::memcpy(&push.extra[3], &r.material, 4);
      // The push comparison covers everything except extra[3]. Materials are compared by their
      // content, so two indices with identical materials still count as a repeat.
      if (!sorted && lastDrawn && lastDrawn->viewport == r.viewport && lastDrawn->isRom == r.isRom &&
          lastDrawn->firstVertex == r.firstVertex && lastDrawn->vertexCount == r.vertexCount && lastDrawn->material < materials.size() &&
          r.material < materials.size() &&
          std::memcmp(&materials[lastDrawn->material], &materials[r.material], sizeof(R3DMaterial)) == 0 &&
          std::memcmp(&lastPush, &push, offsetof(ScenePush, extra) + 3 * sizeof(float)) == 0)
        continue;
      lastDrawn = &r;
      lastPush = push;
      vkCmdPushConstants(cmd, m_sceneLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
      // A quad is 4 vertices and 6 indices. Batches of 16384 quads use 65536 vertices, which keeps
      // 16-bit indices in range while vertexOffset moves the base. For example, 40000 vertices
      // give 10000 quads, drawn as one batch of 60000 indices.
      const uint32_t quads = r.vertexCount / 4;
      for (uint32_t done = 0; done < quads; done += 16384)
      {
        const uint32_t batch = std::min<uint32_t>(quads - done, 16384);
        vkCmdDrawIndexed(cmd, 6 * batch, 1, 0, static_cast<int32_t>(r.firstVertex + 4 * done), 0);
        drew = true;
      }
    }
    return drew;
  }

  void CVulkan3D::RecordLineOfSight(VkCommandBuffer cmd, int priority)
  {
    // The first viewport at this priority with a nonzero line-of-sight point is used. Other
    // viewports at the same priority are ignored.
    const SceneViewport* vp = nullptr;
    for (const SceneViewport& v : m_walker.currentViewports)
      if (v.priority == priority && (v.losPoint[0] != 0 || v.losPoint[1] != 0))
      {
        vp = &v;
        break;
      }
    if (!vp || !m_losBuffer.mapped)
      return;
    // The point is scaled into the draw rectangle. For example, with m_drawWidth = 992 and
    // losPoint[0] = 100, x = m_drawX + 200.
    const int32_t x = m_drawX + static_cast<int32_t>((static_cast<float>(m_drawWidth) / 496.0f) * static_cast<float>(vp->losPoint[0]));
    const int32_t y = static_cast<int32_t>(m_targetHeight) -
                      static_cast<int32_t>((static_cast<float>(m_drawHeight) / 384.0f) * static_cast<float>(384 - vp->losPoint[1])) -
                      m_drawY - 1;
    // Points outside the target read nothing and leave m_losPending unset.
    if (x < 0 || y < 0 || x >= static_cast<int32_t>(m_targetWidth) || y >= static_cast<int32_t>(m_targetHeight))
      return;
    const bool msaa = m_msaaSamples > 1;
    if (msaa && (!m_losPipeline || !m_losSet))
      return; // without the compute pass the values keep their last contents
    const uint32_t frame = m_presenter->GetFrameIndex() & 1;
    // There are eight slots: four priorities × two frame halves. For example, priority 2 in an odd
    // frame uses slot 6, at byte offset 24.
    const uint32_t slot = static_cast<uint32_t>(priority) + 4 * frame;
    if (msaa)
    {
      if (!m_losComputeLogged)
      {
        m_losComputeLogged = true;
        LogInfo("Vulkan: line-of-sight readback via compute pass (%ux MSAA).", m_msaaSamples);
      }
      Transition(cmd, m_depth, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_losPipeline);
      vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_losLayout, 0, 1, &m_losSet, 0, nullptr);
      const int32_t push[4] = {x, y, static_cast<int32_t>(slot), static_cast<int32_t>(m_msaaSamples)};
      vkCmdPushConstants(cmd, m_losLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), push);
      vkCmdDispatch(cmd, 1, 1, 1);
    }
    else
    {
      Transition(cmd, m_depth, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
      VkBufferImageCopy copy{};
      copy.bufferOffset = 4 * slot;
      copy.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
      copy.imageOffset = {x, y, 0};
      copy.imageExtent = {1, 1, 1};
      vkCmdCopyImageToBuffer(cmd, m_depth.image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_losBuffer.buffer, 1, &copy);
    }
    // The value must reach the host before the frame's fence lets the collection read it.
    VkMemoryBarrier2 barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    barrier.srcStageMask = msaa ? VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    barrier.srcAccessMask = msaa ? VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT : VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dep{};
    dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cmd, &dep);
    Transition(cmd, m_depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    // m_losPending marks that this frame half has a value waiting to be read.
    m_losPending[frame] = 1;
  }

  void CVulkan3D::FinishTargets(VkCommandBuffer cmd)
  {
    // Resolves under MSAA, or the colour targets otherwise, are the images the compositor samples.
    if (m_msaaSamples > 1)
      for (Target* t : {&m_colourResolve, &m_layer1Resolve, &m_layer2Resolve})
        Transition(cmd, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    else
      for (Target* t : {&m_colour, &m_layer1, &m_layer2})
        Transition(cmd, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }

  void CVulkan3D::RecordFrame(VkCommandBuffer cmd, double alpha, bool newFrame)
  {
    m_sceneComposited = false;
    const auto& materials = m_lists.Materials();
    // Materials are copied into the half chosen by frame parity. DrawList's second dynamic offset
    // selects the same half.
    if (!materials.empty())
      std::memcpy(static_cast<uint8_t*>(m_materialBuffer.mapped) + (m_presenter->GetFrameIndex() & 1) * m_materialStride,
                  materials.data(), materials.size() * sizeof(R3DMaterial));
    // The sorted path needs mode 1, its buffers and the resolve pipeline. A white frame never uses
    // it.
    const bool sorted = !m_whiteFrame && m_alphaSortMode == 1 && m_sortedReady && m_resolvePipeline;
    if (!m_whiteFrame && !sorted && m_subpassComposite)
    {
      // The line-of-sight copies split the scene into several rendering scopes, which one
      // render pass cannot hold; a new frame with line-of-sight points is drawn without it.
      bool losPoint = false;
      if (newFrame)
        for (const SceneViewport& vp : m_walker.currentViewports)
          losPoint = losPoint || vp.losPoint[0] != 0 || vp.losPoint[1] != 0;
      if (!losPoint)
      {
        RecordScenePass(cmd, alpha);
        FinishTargets(cmd);
        return;
      }
    }
    // The first scope clears everything and resolves all three targets.
    BeginSceneRendering(cmd, true, 7);
    const VkRect2D whole{{0, 0}, {m_targetWidth, m_targetHeight}};
    auto clearDepth = [&]() {
      VkClearAttachment clear{};
      clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
      clear.clearValue.depthStencil = {0.0f, 0};
      const VkClearRect rect{whole, 0, 1};
      vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
    };
    if (m_whiteFrame)
    {
      // The white rectangle is the draw area flipped to top-down. If it is empty or leaves the
      // target, the whole target is cleared instead.
      VkRect2D rect{{m_drawX, static_cast<int32_t>(m_targetHeight) - m_drawY - m_drawHeight},
                    {static_cast<uint32_t>(std::max(m_drawWidth, 0)), static_cast<uint32_t>(std::max(m_drawHeight, 0))}};
      if (m_drawWidth <= 0 || m_drawHeight <= 0 || rect.offset.x < 0 || rect.offset.y < 0 ||
          rect.offset.x + m_drawWidth > static_cast<int32_t>(m_targetWidth) ||
          rect.offset.y + m_drawHeight > static_cast<int32_t>(m_targetHeight))
        rect = whole;
      VkClearAttachment clear{};
      clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
      clear.colorAttachment = 0;
      clear.clearValue.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
      const VkClearRect clearRect{rect, 0, 1};
      vkCmdClearAttachments(cmd, 1, &clear, 1, &clearRect);
      EndSceneRendering(cmd);
      FinishTargets(cmd);
      return;
    }
    DrawFogBackground(cmd, m_fogPipeline);
    vkCmdBindIndexBuffer(cmd, m_indexBuffer.buffer, 0, VK_INDEX_TYPE_UINT16);
    // rendering tracks whether a dynamic rendering scope is open, because copies, dispatches and
    // the sorted pass cannot be recorded inside one.
    bool rendering = true;
    // The scope above cleared the depth; a clear while nothing has been drawn since is the
    // same clear again and is left out.
    bool depthClear = true;
    for (int p = 0; p < 4; p++)
    {
      bool any = false;
      for (int g = 0; g < 2; g++)
        for (int k = 0; k < 3; k++)
          any = any || !m_lists.List(p, g, k).empty();
      if (!any)
        continue;
      for (int g = 0; g < 2; g++)
      {
        // Group 0 is always drawn for a priority with anything listed. Group 1 is drawn only when
        // one of its lists has entries.
        if (g == 1 && m_lists.List(p, 1, 0).empty() && m_lists.List(p, 1, 1).empty() && m_lists.List(p, 1, 2).empty())
          continue;
        if (!rendering)
          BeginSceneRendering(cmd, false, 7);
        vkCmdBindIndexBuffer(cmd, m_indexBuffer.buffer, 0, VK_INDEX_TYPE_UINT16);
        if (!depthClear)
          clearDepth();
        // depthClear becomes true only when this opaque list drew nothing. The next scope's clear
        // is then skipped.
        depthClear = !DrawList(cmd, p, g, 0, alpha);
        EndSceneRendering(cmd);
        rendering = false;
        // Line of sight is read after group 0's opaque geometry and outside any rendering scope.
        if (g == 0 && newFrame)
          RecordLineOfSight(cmd, p);
        // Translucency layers with nothing listed begin no rendering of their own.
        if (m_lists.List(p, g, 1).empty() && m_lists.List(p, g, 2).empty())
          continue;
        if (sorted)
        {
          BeginSortedTransparency(cmd);
          vkCmdBindIndexBuffer(cmd, m_indexBuffer.buffer, 0, VK_INDEX_TYPE_UINT16);
          vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_sceneLayout, 1, 1, &m_sortedSet, 0, nullptr);
          DrawList(cmd, p, g, 1, alpha, true);
          DrawList(cmd, p, g, 2, alpha, true);
          vkCmdEndRendering(cmd);
          RecordSortedResolve(cmd);
          continue;
        }
        // Mask 6 resolves only the two layers, because the colour target was already resolved by
        // the opaque scope.
        BeginSceneRendering(cmd, false, 6);
        vkCmdBindIndexBuffer(cmd, m_indexBuffer.buffer, 0, VK_INDEX_TYPE_UINT16);
        const bool drew1 = DrawList(cmd, p, g, 1, alpha);
        const bool drew2 = DrawList(cmd, p, g, 2, alpha);
        // Non-sorted translucent pipelines write depth, so any drawing here also makes the next
        // clear necessary.
        depthClear = depthClear && !drew1 && !drew2;
        EndSceneRendering(cmd);
      }
    }
    // A scope is still open only when no priority had anything listed.
    if (rendering)
      EndSceneRendering(cmd);
    FinishTargets(cmd);
  }

  void CVulkan3D::PublishImage()
  {
    if (!m_presenter || !m_presenter->IsFrameActive() || !m_colour.image.image)
      return;
    Target& shown = m_msaaSamples > 1 ? m_colourResolve : m_colour;
    // An image left in attachment layout is moved to shader-read before it is handed to the
    // compositor.
    if (shown.layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
      Transition(m_presenter->GetCommandBuffer(), shown, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (m_compositor)
    {
      m_compositor->SetSceneImage(shown.image.view);
      m_compositor->SetSceneFlags(m_sceneComposited, m_alphaSortMode == 2, m_checkerRaw);
    }
  }
}
