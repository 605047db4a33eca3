// Sorted transparency (AlphaSortMode 1): translucent fragments of a priority are stored in
// an A-buffer of four entries per pixel, then sorted by depth and blended onto the colour
// image by a full-screen resolve pass. Every failure here falls back to the two layers.

#include "Render/Vulkan3D.h"

#include "Core/Logger.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/GraphicsPipeline.h"
#include "Render/PipelineLayout.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render3d_shaders.h"

namespace Vulkan3D
{
  // Each failing step (the device feature, the shader load, the descriptor bundle) sets
  // m_alphaSortMode to 0, so later steps see the two-layer mode and skip their work. The function
  // returns false only when the set layout cannot be made, because the scene pipeline layout
  // includes it in both modes.
  bool CVulkan3D::SetUpTransparencyMode()
  {
    VkDevice device = m_presenter->GetDevice();
    // The sorted path writes a storage buffer and a storage image from the fragment stage, which
    // needs this device feature.
    if (m_alphaSortMode == 1 && !m_presenter->HasFragmentStoresAndAtomics())
    {
      LogError("Vulkan3D: AlphaSortMode=1 needs fragmentStoresAndAtomics, which this device does not expose; using Div3O's "
               "two-layer transparency instead.");
      m_alphaSortMode = 0;
    }
    // Binding 0 is the A-buffer and binding 1 the per-pixel count image, matching the writes made
    // in CreateSortedTransparencyBuffers.
    const VkDescriptorSetLayoutBinding sorted[2] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    DescriptorSetBundleDesc sortedDesc;
    sortedDesc.bindings = sorted;
    if (m_alphaSortMode == 1)
    {
      m_sortedFrag = LoadModule(SceneShaders::SceneSorted_frag, SceneShaders::SceneSorted_frag_size);
      if (!m_sortedFrag)
      {
        LogError("Vulkan3D: sorted-transparency fragment shader failed to load; using the two-layer path.");
        m_alphaSortMode = 0;
      }
    }
    if (m_alphaSortMode == 1)
    {
      // Creates the layout, pool and one set together. On failure, any layout the bundle already
      // made is kept, and the check below reuses it instead of creating another.
      if (!CreateDescriptorSetBundle(device, sortedDesc, m_sortedLayout, m_sortedPool, {&m_sortedSet, 1}))
      {
        LogError("Vulkan3D: sorted-transparency descriptors could not be created; using the two-layer path.");
        m_sortedSet = VK_NULL_HANDLE;
        DestroyHandle(device, m_sortedPool, vkDestroyDescriptorPool);
        m_alphaSortMode = 0;
      }
    }
    // The layout is part of the scene pipeline layout whatever the mode.
    if (!m_sortedLayout && CreateDescriptorSetLayout(device, sortedDesc, m_sortedLayout) != VK_SUCCESS)
    {
      LogError("Vulkan3D: sorted-transparency descriptor set layout could not be created.");
      return false;
    }
    return true;
  }

  // Reuses the full-screen vertex module if it is already loaded. The resolve shader is chosen by
  // m_perSampleResolve, and the same flag goes to the pipeline as specialization constant 0. The
  // layout holds only the sorted set and no push constants, matching the bind in
  // RecordSortedResolve.
  bool CVulkan3D::CreateResolvePipeline()
  {
    VkDevice device = m_presenter->GetDevice();
    if (!m_triangleVert)
      m_triangleVert = LoadModule(SceneShaders::FullscreenTriangle_vert, SceneShaders::FullscreenTriangle_vert_size);
    m_resolveFrag = m_perSampleResolve ? LoadModule(SceneShaders::SceneResolveMS_frag, SceneShaders::SceneResolveMS_frag_size)
                                       : LoadModule(SceneShaders::SceneResolve_frag, SceneShaders::SceneResolve_frag_size);
    // Starts as a failure code, so a missing module, which skips both creation calls, still logs
    // and returns false.
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    const int32_t perSample = m_perSampleResolve ? 1 : 0;
    // Constant ID 0, at offset 0, 4 bytes, read from perSample.
    const VkSpecializationMapEntry entry{0, 0, 4};
    const VkSpecializationInfo spec{1, &entry, 4, &perSample};
    // The assignment inside the condition keeps a failing layout result, so the log reports that
    // code rather than a pipeline one.
    if (m_triangleVert && m_resolveFrag &&
        (result = CreatePipelineLayout(device, {&m_sortedLayout, 1}, {}, m_resolveLayout)) == VK_SUCCESS)
      result = CreateFullscreenPipeline(m_triangleVert, m_resolveFrag, &spec, m_resolveLayout, m_perSampleResolve, VK_NULL_HANDLE, 0,
                                        m_resolvePipeline);
    if (result != VK_SUCCESS)
    {
      LogError("Vulkan3D: OIT resolve pipeline creation failed (%d).", static_cast<int>(result));
      return false;
    }
    return true;
  }

  // Returns false unless every mode-1 setup step succeeded; the caller then uses the two-layer
  // path. The buffer takes 32 bytes per pixel for the four slots: 1920x1080 gives 66,355,200
  // bytes, which logs as 63 MB.
  bool CVulkan3D::CreateSortedTransparencyBuffers()
  {
    if (m_alphaSortMode != 1 || !m_sortedLayout || !m_sortedFrag || !m_sortedSet)
      return false;
    // Releases any earlier buffer and image, so a resize rebuilds both at the new target size.
    DestroySortedTransparencyBuffers();
    const uint64_t bytes = static_cast<uint64_t>(m_targetWidth) * m_targetHeight * 32;
    // The A-buffer is bound whole, so it must fit the device's storage-buffer range.
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(m_presenter->GetPhysicalDevice(), &props);
    // The short-circuit skips the allocation when the size already exceeds the limit.
    if (bytes > props.limits.maxStorageBufferRange ||
        !m_presenter->GetAllocator().CreateBuffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                  VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, m_aBuffer))
    {
      LogError("Vulkan: sorted-transparency A-buffer allocation failed (%llu MB); using the two-layer path.",
               static_cast<unsigned long long>(bytes >> 20));
      // Leaves an empty handle, so a later destroy has nothing to retire.
      m_aBuffer = VulkanBuffer();
      return false;
    }
    // A single-sample R32_UINT image: storage use lets the fragment shader update the counts, and
    // transfer-destination use lets BeginSortedTransparency clear them.
    if (!CreateTarget(m_countImage, VK_FORMAT_R32_UINT, VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1,
                      VK_IMAGE_ASPECT_COLOR_BIT))
    {
      LogError("Vulkan: sorted-transparency count image allocation failed; using the two-layer path.");
      // Also drops the A-buffer just made, so no half-built pair is left.
      DestroySortedTransparencyBuffers();
      return false;
    }
    const VkDescriptorBufferInfo buffer{m_aBuffer.buffer, 0, VK_WHOLE_SIZE};
    // Storage images are accessed in the GENERAL layout, which BeginSortedTransparency moves the
    // image into; a storage image needs no sampler.
    const VkDescriptorImageInfo image{VK_NULL_HANDLE, m_countImage.image.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet writes[2]{};
    for (uint32_t i = 0; i < 2; i++)
    {
      writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[i].dstSet = m_sortedSet;
      writes[i].dstBinding = i;
      writes[i].descriptorCount = 1;
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[0].pBufferInfo = &buffer;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[1].pImageInfo = &image;
    vkUpdateDescriptorSets(m_presenter->GetDevice(), 2, writes, 0, nullptr);
    LogInfo("Vulkan: sorted transparency %ux%u, A-buffer %u slot(s) per pixel (%.1f MB), %s resolve.", m_targetWidth, m_targetHeight,
            4u, static_cast<double>(bytes) / (1024.0 * 1024.0), m_perSampleResolve ? "per-sample" : "per-pixel");
    return true;
  }

  // Clearing m_sortedReady first marks the sorted path as unusable until the buffers are rebuilt.
  // The buffer is handed to the presenter's RetireBuffer instead of being destroyed here.
  void CVulkan3D::DestroySortedTransparencyBuffers()
  {
    m_sortedReady = false;
    DestroyTarget(m_countImage);
    m_presenter->RetireBuffer(m_aBuffer);
    m_aBuffer = VulkanBuffer();
  }

  namespace
  {
    // A global memory barrier with no image or buffer attached, recorded through synchronization2.
    void MemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess, VkPipelineStageFlags2 dstStage,
                       VkAccessFlags2 dstAccess)
    {
      VkMemoryBarrier2 barrier{};
      barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
      barrier.srcStageMask = srcStage;
      barrier.srcAccessMask = srcAccess;
      barrier.dstStageMask = dstStage;
      barrier.dstAccessMask = dstAccess;
      VkDependencyInfo dep{};
      dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dep.memoryBarrierCount = 1;
      dep.pMemoryBarriers = &barrier;
      vkCmdPipelineBarrier2(cmd, &dep);
    }

    constexpr VkAccessFlags2 kStorageReadWrite = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
  }

  // Recorded in this order: a one-time move of the count image to GENERAL (tracked in
  // m_countImage.layout), a barrier, a clear of the counts to zero, another barrier, then
  // depth-only dynamic rendering with no colour attachment. Rendering must be ended before
  // RecordSortedResolve begins its own.
  void CVulkan3D::BeginSortedTransparency(VkCommandBuffer cmd)
  {
    if (m_countImage.layout != VK_IMAGE_LAYOUT_GENERAL)
    {
      // The count is cleared next, so the transition waits for nothing and feeds the clear.
      VkImageMemoryBarrier2 barrier{};
      barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
      barrier.srcStageMask = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
      barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      barrier.oldLayout = m_countImage.layout;
      barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
      barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = m_countImage.image.image;
      barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkDependencyInfo dep{};
      dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dep.imageMemoryBarrierCount = 1;
      dep.pImageMemoryBarriers = &barrier;
      vkCmdPipelineBarrier2(cmd, &dep);
      m_countImage.layout = VK_IMAGE_LAYOUT_GENERAL;
    }
    // Holds the clear until earlier fragment-shader reads and writes of the counts, such as the
    // previous resolve, have finished.
    MemoryBarrier(cmd, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, kStorageReadWrite, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, m_countImage.image.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
    // Makes the zeroed counts visible to the fragment shader before any fragment reads or updates
    // them.
    MemoryBarrier(cmd, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  kStorageReadWrite);
    // Loading the depth makes the depth test against the opaque scene apply to the stored
    // fragments. STORE_OP_NONE stores nothing back, so the depth image keeps the values it had.
    Transition(cmd, m_depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    VkRenderingAttachmentInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    depth.imageView = m_depth.image.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
    VkRenderingInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    // With no colour attachment, this pass writes only to the A-buffer and the counts.
    info.renderArea = {{0, 0}, {m_targetWidth, m_targetHeight}};
    info.layerCount = 1;
    info.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &info);
  }

  // The first barrier makes the translucent pass's storage writes visible to the resolve shader.
  // LOAD keeps the colours already in the image for the resolve to blend onto, and with MSAA the
  // rendering also averages into m_colourResolve.
  void CVulkan3D::RecordSortedResolve(VkCommandBuffer cmd)
  {
    MemoryBarrier(cmd, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, kStorageReadWrite, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  kStorageReadWrite);
    const bool msaa = m_msaaSamples > 1;
    Transition(cmd, m_colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    if (msaa)
      Transition(cmd, m_colourResolve, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo colour{};
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = m_colour.image.view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (msaa)
    {
      colour.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
      colour.resolveImageView = m_colourResolve.image.view;
      colour.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    VkRenderingInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    info.renderArea = {{0, 0}, {m_targetWidth, m_targetHeight}};
    info.layerCount = 1;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &colour;
    vkCmdBeginRendering(cmd, &info);
    SetViewport(cmd, 0.0f, 0.0f, static_cast<float>(m_targetWidth), static_cast<float>(m_targetHeight));
    SetScissor(cmd, 0, 0, m_targetWidth, m_targetHeight);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_resolvePipeline);
    // Set 0 is the resolve layout's only set.
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_resolveLayout, 0, 1, &m_sortedSet, 0, nullptr);
    // Three vertices and no vertex buffer: the positions come from the vertex shader.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
  }
}
