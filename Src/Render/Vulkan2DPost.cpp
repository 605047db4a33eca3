// Post-processing: the composite goes into a mip-mapped target, the glow reads its
// levels, and the post pass writes the window's image.

#include "Render/Vulkan2D.h"

#include "Core/Logger.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/DescriptorWrites.h"
#include "Render/GraphicsPipeline.h"
#include "Render/PipelineLayout.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render2d_shaders.h"

#include <algorithm>
#include <bit>

namespace Vulkan3D
{
  // Builds the full-screen post pipeline from m_quadShader and the post fragment shader. The
  // shader module and pipeline layout are kept if they already exist, so a second call only
  // replaces the pipeline. It returns false without any work when the device, the quad shader or
  // the linear sampler is missing.
  bool CVulkan2D::CreatePostPipeline()
  {
    VkDevice device = Device();
    if (!device || !m_quadShader || !m_linearSampler)
      return false;
    if (!m_postShader)
      m_postShader = CreateShaderModule(device, Shaders::Post_frag, Shaders::Post_frag_size);
    if (!m_postShader)
    {
      LogError("Vulkan2D: post-processing fragment shader failed to load.");
      return false;
    }
    DescriptorSetBundleDesc setDesc;
    setDesc.bindings = kSamplerAndImageBindings;
    // This is captured before CreateDescriptorSetBundle because that call fills m_postSet. Only a
    // set made by this call gets its sampler written into binding 0; binding 1, the image, is
    // written by EnsurePostTarget.
    const bool newSet = !m_postSet;
    if (!CreateDescriptorSetBundle(device, setDesc, m_postSetLayout, m_postPool, { &m_postSet, 1 }))
      return false;
    if (newSet)
    {
      VkDescriptorImageInfo sampler{};
      sampler.sampler = m_linearSampler;
      WriteImageDescriptors(device, m_postSet, 0, VK_DESCRIPTOR_TYPE_SAMPLER, {&sampler, 1});
    }
    if (!m_postLayoutHandle)
    {
      // One push range of sizeof(PostPushConstants) for the fragment stage, matching the
      // vkCmdPushConstants call in PostPass.
      const VkPushConstantRange push{ VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PostPushConstants) };
      if (CreatePipelineLayout(device, { &m_postSetLayout, 1 }, { &push, 1 }, m_postLayoutHandle) != VK_SUCCESS)
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertex = m_quadShader;
    desc.fragment = m_postShader;
    desc.layout = m_postLayoutHandle;
    // The pipeline draws straight into the swapchain image, so it is built for the presenter's
    // surface format.
    desc.colourFormat = m_presenter->GetSurfaceFormat();
    if (CreateGraphicsPipeline(device, m_presenter->GetPipelineCache(), desc, &m_postPipeline) != VK_SUCCESS)
    {
      // The handle is nulled so that later checks and DestroyPostResources see no pipeline after a
      // failed creation.
      m_postPipeline = VK_NULL_HANDLE;
      LogError("Vulkan2D: post-processing pipeline creation failed.");
      return false;
    }
    return true;
  }

  // Keeps a mip-mapped target that matches the window's extent and surface format, rebuilding it
  // when either changes. A zero width or height returns false and leaves the old target in place.
  bool CVulkan2D::EnsurePostTarget()
  {
    VkExtent2D extent = Extent();
    if (extent.width == 0 || extent.height == 0)
      return false;
    VkFormat format = m_presenter->GetSurfaceFormat();
    if (m_postTarget.image && m_postTarget.width == extent.width && m_postTarget.height == extent.height &&
        m_postTarget.format == format)
      return true;

    VkDevice device = Device();
    // The post set is rewritten in place below: the frame still in flight must be done
    // with it (not the whole device); the old target goes through the release queue.
    if (!m_presenter->WaitForFramesInFlight())
      return false;
    // Enough levels to halve down to 1 pixel: a 1920x1080 window gives bit_width(1920) = 11
    // levels, from 1920 wide down to 1.
    uint32_t levels = static_cast<uint32_t>(std::bit_width(std::max(extent.width, extent.height)));
    m_presenter->RetireImageView(m_postRenderView);
    m_presenter->RetireImage(m_postTarget);
    // Zeroed before the new image exists, so a failed creation leaves BuildGlowChain and the push
    // constants with no levels.
    m_postLevels = 0;
    if (!m_presenter->GetAllocator().CreateImage(extent.width, extent.height, levels, format,
                                                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                                     VK_IMAGE_USAGE_SAMPLED_BIT |
                                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                                 m_postTarget, 1))
      return false;
    // Two views of one image: m_postRenderView covers level 0 alone for drawing the composite
    // into, while m_postTarget.view spans every level for sampling in the post pass.
    m_postRenderView = CreateImageView(*m_presenter, m_postTarget.image, format, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    m_postTarget.view = CreateImageView(*m_presenter, m_postTarget.image, format, VK_IMAGE_ASPECT_COLOR_BIT, 0, levels);
    if (!m_postRenderView || !m_postTarget.view)
    {
      DestroyImageView(*m_presenter, m_postRenderView);
      m_postRenderView = VK_NULL_HANDLE;
      // The new image was never recorded into, so it is destroyed at once instead of being
      // retired.
      m_presenter->GetAllocator().DestroyImage(m_postTarget);
      return false;
    }
    m_postLevels = levels;
    // The post set samples every level, also on frames without glow that never write the
    // upper ones: the whole chain starts readable.
    TransitionImageLayout(m_presenter->GetCommandBuffer(), m_postTarget.image, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0);
    m_postLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (m_postSet)
    {
      VkDescriptorImageInfo image{};
      image.imageView = m_postTarget.view;
      image.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      WriteImageDescriptors(device, m_postSet, 1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, {&image, 1});
    }
    // Without a post set the target is built but cannot be sampled, so this still reports failure.
    return m_postSet != VK_NULL_HANDLE;
  }

  // Fills levels 1 and up by blitting each level into the next at half size with linear filtering,
  // then leaves the whole chain shader-readable. It does nothing when the glow strength is zero or
  // less, when there is no target, or when there is a single level.
  void CVulkan2D::BuildGlowChain(VkCommandBuffer cmd)
  {
    if (m_post.glowStrength <= 0.0f || !m_postTarget.image || m_postLevels < 2)
      return;
    VkImage image = m_postTarget.image;
    int32_t width = static_cast<int32_t>(m_postTarget.width);
    int32_t height = static_cast<int32_t>(m_postTarget.height);
    for (uint32_t i = 1; i < m_postLevels; i++)
    {
      // Level 0 arrives as a colour attachment from the composite; every later source level was
      // the destination of the previous blit.
      TransitionImageLayout(cmd, image,
                            i == 1 ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 1, 0);
      // Levels above 0 are always left readable (the chain starts so, and every glow
      // chain ends so), and the other frame's post pass may still be sampling them: the
      // blit waits for those reads instead of entering from an undefined layout.
      TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_IMAGE_ASPECT_COLOR_BIT, i, 1, 0);
      // Halving with a floor of 1: from 1920x1080 the levels run 960x540, 480x270 and so on to
      // 15x8, 7x4, 3x2 and 1x1, with odd sizes rounded down.
      int32_t nextWidth = std::max(width / 2, 1);
      int32_t nextHeight = std::max(height / 2, 1);
      VkImageBlit blit{};
      blit.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1 };
      blit.srcOffsets[1] = { width, height, 1 };
      blit.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1 };
      blit.dstOffsets[1] = { nextWidth, nextHeight, 1 };
      vkCmdBlitImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                     &blit, VK_FILTER_LINEAR);
      width = nextWidth;
      height = nextHeight;
    }
    // The last level is still a blit destination. Moving it to transfer-source first lets one
    // barrier take all levels from the same old layout.
    TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_ASPECT_COLOR_BIT, m_postLevels - 1, 1, 0);
    TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, m_postLevels, 0);
    m_postLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  }

  // Samples the post target into the swapchain image with one four-vertex draw. The m_post
  // settings, the target size and the level count go in as push constants.
  void CVulkan2D::PostPass(VkCommandBuffer cmd)
  {
    // Only level 0 can be out of the read-only layout here, because EnsurePostTarget and
    // BuildGlowChain leave the upper levels readable.
    if (m_postLayout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
    {
      TransitionImageLayout(cmd, m_postTarget.image, m_postLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                            VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
      m_postLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    VkExtent2D extent = Extent();
    const float black[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
    BeginColourPass(cmd, m_presenter->GetSwapchainImageView(), extent, black);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_postPipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_postLayoutHandle, 0, 1, &m_postSet, 0, nullptr);
    PostPushConstants push = MakePostPushConstants(m_post, m_postTarget.width, m_postTarget.height, m_postLevels);
    vkCmdPushConstants(cmd, m_postLayoutHandle, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
    SetViewport(cmd, 0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height));
    SetScissor(cmd, 0, 0, extent.width, extent.height);
    vkCmdDraw(cmd, 4, 1, 0, 0);
    EndColourPass(cmd);
  }

  // Releases the post resources roughly in reverse order of creation. m_postSet is only cleared,
  // because destroying its pool already frees it, and the set layout goes last after everything
  // built on it.
  void CVulkan2D::DestroyPostResources()
  {
    VkDevice device = Device();
    DestroyImageView(*m_presenter, m_postRenderView);
    m_postRenderView = VK_NULL_HANDLE;
    if (m_presenter)
      m_presenter->GetAllocator().DestroyImage(m_postTarget);
    m_postLevels = 0;
    DestroyHandle(device, m_postPipeline, vkDestroyPipeline);
    DestroyHandle(device, m_postLayoutHandle, vkDestroyPipelineLayout);
    DestroyHandle(device, m_postShader, vkDestroyShaderModule);
    DestroyHandle(device, m_postPool, vkDestroyDescriptorPool);
    m_postSet = VK_NULL_HANDLE;
    DestroyHandle(device, m_postSetLayout, vkDestroyDescriptorSetLayout);
  }
}
