// The composite pass: the two tile layers and the 3D image scaled into the game rectangle.

#include "Render/Vulkan2D.h"

#include "Core/Logger.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/DescriptorWrites.h"
#include "Render/GraphicsPipeline.h"
#include "Render/PipelineLayout.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render2d_shaders.h"

namespace Vulkan3D
{
  namespace
  {
    // Array size of binding 1 in the composite set. Every layer index pushed to the shader must
    // stay below it: 0 is the bottom tiles, 1 the scene, 2 the top tiles and 3 the bezel. The Sets
    // failure message reports this count.
    constexpr uint32_t kLayerCount = 6;

    // The composite fragment shader's push-constant block.
    struct CompositePush
    {
      // Selects which element of the sampled-image array the fragment shader reads.
      uint32_t layer;
      float brightness;
      // Filter choice passed through unchanged. Tile layers get m_upscaleMode; the scene and the
      // bezel always get 2.
      int32_t upscaleMode;
      // The last three flags are set only for layer 1. Tile layers push them as zero.
      uint32_t sceneComposited;
      uint32_t checkerboard;
      uint32_t checkerRaw;
    };
    // Six 4-byte fields. The push range in CreateCompositePipeline is taken from this size.
    // CompositePushForBezel in the overlays file must keep the same 24-byte layout.
    static_assert(sizeof(CompositePush) == 24);

    // Clamp-to-edge on every axis keeps a layer's edge texels from wrapping in from the opposite
    // side when a quad is scaled up to fill its rectangle.
    VkResult CreateSampler(VkDevice device, VkFilter filter, VkSampler* sampler)
    {
      VkSamplerCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
      info.magFilter = filter;
      info.minFilter = filter;
      info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
      info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
      info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
      info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
      info.minLod = 0.0f;
      // A large maxLod leaves every mip level reachable; mip selection itself stays nearest.
      info.maxLod = 1000.0f;
      return vkCreateSampler(device, &info, nullptr, sampler);
    }
  }

  // Any failure logs and returns false at once, leaving whatever was created so far in the
  // members. DestroyCompositeResources is what releases them.
  bool CVulkan2D::CreateCompositePipeline()
  {
    VkDevice device = Device();
    m_quadShader = CreateShaderModule(device, Shaders::FullscreenQuad_vert, Shaders::FullscreenQuad_vert_size);
    if (!m_quadShader)
    {
      LogError("Vulkan2D: composite vertex shader failed to load.");
      return false;
    }
    m_compositeShader = CreateShaderModule(device, Shaders::Composite_frag, Shaders::Composite_frag_size);
    if (!m_compositeShader)
    {
      LogError("Vulkan2D: composite fragment shader failed to load.");
      return false;
    }
    VkResult result = CreateSampler(device, VK_FILTER_LINEAR, &m_linearSampler);
    if (result != VK_SUCCESS)
    {
      LogError("Vulkan2D: vkCreateSampler failed (%d).", result);
      return false;
    }
    result = CreateSampler(device, VK_FILTER_NEAREST, &m_nearestSampler);
    if (result != VK_SUCCESS)
    {
      LogError("Vulkan2D: vkCreateSampler (nearest) failed (%d).", result);
      return false;
    }

    // Binding 0 holds the linear sampler and binding 2 the nearest sampler, both written just
    // below. The image array at binding 1 is filled later, one element at a time, through
    // WriteLayerDescriptor.
    VkDescriptorSetLayoutBinding bindings[3] = {};
    bindings[0] = { 0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr };
    bindings[1] = { 1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kLayerCount, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr };
    bindings[2] = { 2, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr };
    DescriptorSetBundleDesc setDesc;
    setDesc.bindings = bindings;
    const DescriptorSetBundleResult sets =
      CreateDescriptorSetBundle(device, setDesc, m_compositeSetLayout, m_compositePool, { &m_compositeSet, 1 });
    switch (sets.failed)
    {
    case DescriptorStep::Done:
      break;
    case DescriptorStep::Layout:
      LogError("Vulkan2D: vkCreateDescriptorSetLayout failed (%d).", sets.result);
      return false;
    case DescriptorStep::Pool:
      LogError("Vulkan2D: vkCreateDescriptorPool failed (%d).", sets.result);
      return false;
    case DescriptorStep::Sets:
      LogError("Vulkan2D: vkAllocateDescriptorSets failed (%d) - the descriptor pool is too small for the layout (%u "
               "sampled images per set).",
               sets.result, kLayerCount);
      return false;
    }
    VkDescriptorImageInfo samplers[2] = {};
    samplers[0].sampler = m_linearSampler;
    samplers[1].sampler = m_nearestSampler;
    WriteImageDescriptors(device, m_compositeSet, 0, VK_DESCRIPTOR_TYPE_SAMPLER, {&samplers[0], 1});
    WriteImageDescriptors(device, m_compositeSet, 2, VK_DESCRIPTOR_TYPE_SAMPLER, {&samplers[1], 1});

    const VkPushConstantRange push{ VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(CompositePush) };
    result = CreatePipelineLayout(device, { &m_compositeSetLayout, 1 }, { &push, 1 }, m_compositeLayout);
    if (result != VK_SUCCESS)
    {
      LogError("Vulkan2D: vkCreatePipelineLayout failed (%d).", result);
      return false;
    }

    // One description yields two pipelines that differ only in blending. Straight alpha is used
    // for the tile layers and the bezel, premultiplied for the 3D scene.
    GraphicsPipelineDesc desc;
    desc.vertex = m_quadShader;
    desc.fragment = m_compositeShader;
    desc.layout = m_compositeLayout;
    desc.colourFormat = m_presenter->GetSurfaceFormat();
    desc.blend = PipelineBlend::StraightAlpha;
    result = CreateGraphicsPipeline(device, m_presenter->GetPipelineCache(), desc, &m_compositePipeline);
    if (result != VK_SUCCESS)
    {
      LogError("Vulkan2D: vkCreateGraphicsPipelines failed (%d).", result);
      return false;
    }
    desc.blend = PipelineBlend::Premultiplied;
    result = CreateGraphicsPipeline(device, m_presenter->GetPipelineCache(), desc, &m_scenePipeline);
    if (result != VK_SUCCESS)
    {
      LogError("Vulkan2D: vkCreateGraphicsPipelines (scene layer) failed (%d).", result);
      return false;
    }
    return true;
  }

  // The pool is destroyed before the set layout. m_compositeSet is only nulled, because destroying
  // the pool frees the set with it.
  void CVulkan2D::DestroyCompositeResources()
  {
    VkDevice device = Device();
    DestroyHandle(device, m_compositePipeline, vkDestroyPipeline);
    DestroyHandle(device, m_scenePipeline, vkDestroyPipeline);
    DestroyHandle(device, m_compositeLayout, vkDestroyPipelineLayout);
    DestroyHandle(device, m_quadShader, vkDestroyShaderModule);
    DestroyHandle(device, m_compositeShader, vkDestroyShaderModule);
    DestroyHandle(device, m_compositePool, vkDestroyDescriptorPool);
    m_compositeSet = VK_NULL_HANDLE;
    DestroyHandle(device, m_compositeSetLayout, vkDestroyDescriptorSetLayout);
    DestroyHandle(device, m_linearSampler, vkDestroySampler);
    DestroyHandle(device, m_nearestSampler, vkDestroySampler);
  }

  void CVulkan2D::Composite(VkCommandBuffer cmd, VkImageView target)
  {
    VkExtent2D extent = Extent();
    // m_postLayout records the post target's current layout across frames. The target must be a
    // colour attachment before the pass begins, and the recorded value is updated so the
    // transition is not repeated.
    if (target == m_postRenderView && m_postLayout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
    {
      TransitionImageLayout(cmd, m_postTarget.image, m_postLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                            VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
      m_postLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    // The pass clears to opaque black, so anything outside the drawn layers, such as the bars,
    // stays black.
    const float black[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
    BeginColourPass(cmd, target, extent, black);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_compositePipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_compositeLayout, 0, 1, &m_compositeSet, 0,
                            nullptr);

    const PixelRect window{ 0, 0, static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height) };
    // Tile layers use TileRect, while the scene uses GameRect only with a fixed scene size. All
    // three share one clip, which widens when either the wide-background or widescreen option is
    // on.
    const PixelRect tiles = TileRect(m_geometry, extent.height);
    const PixelRect clip = ClipRect(m_geometry, extent.width, extent.height, m_wideBackground || m_wideScreen);
    // Draw order is bottom, scene, top. Each later quad blends over the earlier ones, so the top
    // tile layer covers the 3D image.
    if (m_bottomRequested && m_layerValid[0])
      DrawLayer(cmd, 0, m_wideBackground ? window : tiles, clip, m_upscaleMode);
    if (m_sceneView)
      DrawLayer(cmd, 1, m_fixedSceneSize ? GameRect(m_geometry, extent.height) : window, clip, 2);
    if (m_topRequested && m_layerValid[1])
      DrawLayer(cmd, 2, tiles, clip, m_upscaleMode);
    EndColourPass(cmd);
  }

  void CVulkan2D::DrawLayer(VkCommandBuffer cmd, uint32_t layer, const PixelRect& rect, const PixelRect& clip,
                            int32_t filter)
  {
    // The viewport is the whole target rectangle, so the quad stretches the texture across it. The
    // scissor keeps only its overlap with the clip and the window. Either being empty skips the
    // draw.
    if (rect.Empty())
      return;
    VkExtent2D extent = Extent();
    const PixelRect window{ 0, 0, static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height) };
    PixelRect scissor = Intersect(Intersect(rect, clip), window);
    if (scissor.Empty())
      return;
    bool scene = layer == 1;
    // The scene switches to the premultiplied pipeline and switches back after its draw, so later
    // layers blend with straight alpha again. Without a scene pipeline, the scene is drawn with
    // straight alpha.
    if (scene && m_scenePipeline)
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_scenePipeline);
    SetViewport(cmd, static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                static_cast<float>(rect.height));
    SetScissor(cmd, scissor.x, scissor.y, static_cast<uint32_t>(scissor.width), static_cast<uint32_t>(scissor.height));
    CompositePush push{};
    push.layer = layer;
    push.brightness = 1.0f;
    push.upscaleMode = filter;
    if (scene)
    {
      push.sceneComposited = m_sceneComposited ? 1u : 0u;
      push.checkerboard = m_checkerboard ? 1u : 0u;
      push.checkerRaw = m_checkerRaw ? 1u : 0u;
    }
    vkCmdPushConstants(cmd, m_compositeLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
    // Four vertices make the quad from the fullscreen-quad vertex shader; no vertex buffer is
    // bound.
    vkCmdDraw(cmd, 4, 1, 0, 0);
    if (scene && m_scenePipeline)
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_compositePipeline);
  }
}
