/*
 * Builds a frosted copy of the swapchain image in four steps. First a linear blit halves it into
 * level A. A downsample pass writes that into the quarter-size level B, and an upsample pass
 * blends B back over A. A frost pass then writes A into a separate half-size image that other code
 * samples through FrostView. EnsureChain builds the sampler, shaders, sets and pipelines on first
 * use, rebuilds all of them when the surface format changes, and rebuilds only the images and sets
 * when the extent changes. Record does nothing until a chain is ready. Each image's current layout
 * is kept in a member so that every barrier starts from the right layout.
 */
#include "Render/UiBlur.h"

#include "Core/Logger.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/DescriptorWrites.h"
#include "Render/GraphicsPipeline.h"
#include "Render/PipelineLayout.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render2d_shaders.h"

#include <algorithm>

using namespace Vulkan3D;

namespace
{
  // Push constants for the downsample and upsample passes. texelSize holds the reciprocal of the
  // sampled source's size.
  struct BlurPush
  {
    float texelSize[2];
    float padding[2];
  };
  // Keeps the size at 16 bytes, the byte count the down and up passes push.
  static_assert(sizeof(BlurPush) == 16);

  // Push constants for the frost pass. lightMode is sent as 1.0 or 0.0 because every field is a
  // float.
  struct FrostPush
  {
    float texelSize[2];
    float saturation;
    float grain;
    float knee;
    float lightMode;
    float padding[2];
  };
  // The pipeline layout's single push range is sizeof(FrostPush), so 32 bytes covers this struct
  // and the smaller BlurPush.
  static_assert(sizeof(FrostPush) == 32);

}

// Only stores the presenter; no Vulkan object exists until the first EnsureChain.
UiBlur::UiBlur(CVulkanPresenter* presenter) : m_presenter(presenter) {}

UiBlur::~UiBlur()
{
  // Goes through the presenter's release queue, so destruction does not wait on the GPU here.
  Release();
}

void UiBlur::RetireChain()
{
  // Frames in flight may still read the old chain and its sets: both go through the
  // presenter's release queue, and the next chain gets sets of its own.
  m_presenter->RetireImage(m_levelA);
  m_presenter->RetireImage(m_levelB);
  m_presenter->RetireImage(m_frost);
  RetireHandle(*m_presenter, m_pool, vkDestroyDescriptorPool);
  // The sets came from the pool just retired, so their handles are cleared. EnsureChain sees the
  // null pool and calls MakeSets again.
  m_sets[0] = m_sets[1] = m_sets[2] = VK_NULL_HANDLE;
  // Undefined tells the next Record's first barrier that the new images hold nothing worth
  // keeping.
  m_layoutA = m_layoutB = m_layoutFrost = VK_IMAGE_LAYOUT_UNDEFINED;
  m_chainReady = false;
}

void UiBlur::DestroyAll()
{
  // With no presenter or device this returns early, leaving every handle and flag unchanged.
  VkDevice device = m_presenter ? m_presenter->GetDevice() : VK_NULL_HANDLE;
  if (!device)
    return;
  RetireChain();
  RetireHandle(*m_presenter, m_downPipeline, vkDestroyPipeline);
  RetireHandle(*m_presenter, m_upPipeline, vkDestroyPipeline);
  RetireHandle(*m_presenter, m_frostPipeline, vkDestroyPipeline);
  RetireHandle(*m_presenter, m_pipelineLayout, vkDestroyPipelineLayout);
  RetireHandle(*m_presenter, m_setLayout, vkDestroyDescriptorSetLayout);
  RetireHandle(*m_presenter, m_quad, vkDestroyShaderModule);
  RetireHandle(*m_presenter, m_down, vkDestroyShaderModule);
  RetireHandle(*m_presenter, m_up, vkDestroyShaderModule);
  RetireHandle(*m_presenter, m_frostShader, vkDestroyShaderModule);
  RetireHandle(*m_presenter, m_sampler, vkDestroySampler);
  // Forces the next EnsureChain through BuildPipelines, which rebuilds the sampler, shaders, sets
  // and pipelines.
  m_pipelinesBuilt = false;
  m_chainReady = false;
  m_sourceExtent = { 0, 0 };
}

void UiBlur::Release()
{
  DestroyAll();
}

// Creates the set layout, pool and three sets through one bundle call, then writes the shared
// sampler at binding 0 of each set. Binding 1, the sampled image, stays unwritten until BuildChain
// knows the views.
bool UiBlur::MakeSets()
{
  VkDevice device = m_presenter->GetDevice();
  DescriptorSetBundleDesc setDesc;
  setDesc.bindings = kSamplerAndImageBindings;
  const DescriptorSetBundleResult sets = CreateDescriptorSetBundle(device, setDesc, m_setLayout, m_pool, m_sets);
  if (!sets)
  {
    // ForStep picks whichever of the three messages matches the step that failed.
    LogError("%s", sets.ForStep("UiBlur: could not create the descriptor set layout.",
                                "UiBlur: could not create the descriptor pool.",
                                "UiBlur: could not allocate the descriptor sets."));
    return false;
  }
  VkDescriptorImageInfo sampler{};
  sampler.sampler = m_sampler;
  for (VkDescriptorSet set : m_sets)
    WriteImageDescriptors(device, set, 0, VK_DESCRIPTOR_TYPE_SAMPLER, {&sampler, 1});

  return true;
}

// Creates objects in this order: sampler, four shader modules, sets, pipeline layout, then three
// pipelines. Any failure returns false with the earlier objects still alive; EnsureChain then
// calls DestroyAll to retire them.
bool UiBlur::BuildPipelines()
{
  VkDevice device = m_presenter->GetDevice();
  VkSamplerCreateInfo samplerInfo{};
  samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  samplerInfo.magFilter = VK_FILTER_LINEAR;
  samplerInfo.minFilter = VK_FILTER_LINEAR;
  samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Clamp to edge keeps blur taps near the border from wrapping to the opposite side.
  samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW =
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // The chain images have one mip level, so sampling stays on level 0.
  samplerInfo.maxLod = 0.0f;
  if (vkCreateSampler(device, &samplerInfo, nullptr, &m_sampler) != VK_SUCCESS)
  {
    m_sampler = VK_NULL_HANDLE;
    LogError("UiBlur: could not create the backdrop sampler.");
    return false;
  }
  m_quad = CreateShaderModule(device, Shaders::FullscreenQuad_vert, Shaders::FullscreenQuad_vert_size);
  if (!m_quad)
  {
    LogError("UiBlur: the full-screen quad vertex shader failed to load.");
    return false;
  }
  m_down = CreateShaderModule(device, Shaders::BlurDownsample_frag, Shaders::BlurDownsample_frag_size);
  if (!m_down)
  {
    LogError("UiBlur: the downsample shader failed to load.");
    return false;
  }
  m_up = CreateShaderModule(device, Shaders::BlurUpsample_frag, Shaders::BlurUpsample_frag_size);
  if (!m_up)
  {
    LogError("UiBlur: the upsample shader failed to load.");
    return false;
  }
  m_frostShader = CreateShaderModule(device, Shaders::BlurFrost_frag, Shaders::BlurFrost_frag_size);
  if (!m_frostShader)
  {
    LogError("UiBlur: the frost shader failed to load.");
    return false;
  }
  if (!MakeSets())
    return false;

  const VkPushConstantRange push{ VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(FrostPush) };
  if (CreatePipelineLayout(device, { &m_setLayout, 1 }, { &push, 1 }, m_pipelineLayout) != VK_SUCCESS)
  {
    LogError("UiBlur: could not create the pipeline layout.");
    return false;
  }
  // Downsample and frost overwrite their targets. Upsample uses straight-alpha blending because
  // Record runs it on level A without a clear, over the blitted picture.
  struct
  {
    const char* name;
    VkShaderModule fragment;
    PipelineBlend blend;
    VkPipeline* out;
  } pipelines[3] = { { "downsample", m_down, PipelineBlend::None, &m_downPipeline },
                     { "upsample", m_up, PipelineBlend::StraightAlpha, &m_upPipeline },
                     { "frost", m_frostShader, PipelineBlend::None, &m_frostPipeline } };
  for (auto& p : pipelines)
  {
    GraphicsPipelineDesc desc;
    desc.vertex = m_quad;
    desc.fragment = p.fragment;
    desc.layout = m_pipelineLayout;
    // The pipelines render into chain images made in the surface format, so they must be rebuilt
    // if that format changes.
    desc.colourFormat = m_presenter->GetSurfaceFormat();
    desc.blend = p.blend;
    if (CreateGraphicsPipeline(device, m_presenter->GetPipelineCache(), desc, p.out) != VK_SUCCESS)
    {
      *p.out = VK_NULL_HANDLE;
      LogError("UiBlur: the %s pipeline failed to build.", p.name);
      return false;
    }
  }
  // EnsureChain compares this against the current surface format to decide on a full rebuild.
  m_pipelineFormat = m_presenter->GetSurfaceFormat();
  m_pipelinesBuilt = true;
  return true;
}

// Returns false for a missing device, a zero extent or a swapchain that cannot be a blit source.
// Sizes are clamped to at least 1. For example, 1920x1080 gives 960x540 and 480x270, while 3x1
// gives 1x1 for both levels (3/4 is 0, clamped to 1).
bool UiBlur::EnsureChain(VkExtent2D extent)
{
  VkDevice device = m_presenter ? m_presenter->GetDevice() : VK_NULL_HANDLE;
  if (!device || extent.width == 0 || extent.height == 0)
    return false;
  // The chain starts with a blit from the swapchain image, which needs a swapchain that
  // can be a transfer source.
  if (!m_presenter->CanCapture())
    return false;
  VkFormat format = m_presenter->GetSurfaceFormat();
  uint32_t halfW = std::max(extent.width / 2, 1u), halfH = std::max(extent.height / 2, 1u);
  uint32_t quarterW = std::max(extent.width / 4, 1u), quarterH = std::max(extent.height / 4, 1u);
  // The fast path applies only when every image already matches these sizes and the format is
  // unchanged.
  if (m_chainReady && m_levelA.width == halfW && m_levelA.height == halfH && m_levelB.width == quarterW &&
      m_levelB.height == quarterH && m_frost.width == halfW && m_frost.height == halfH && m_format == format)
    return true;
  // A format change retires everything, and the next condition then rebuilds the pipelines for the
  // new format.
  if (m_pipelinesBuilt && m_pipelineFormat != format)
    DestroyAll();
  if (!m_pipelinesBuilt && !BuildPipelines())
  {
    DestroyAll();
    return false;
  }
  // An extent change keeps the pipelines and retires only the images, pool and sets.
  if (m_levelA.image || m_levelB.image || m_frost.image)
    RetireChain();
  // The pool is null after RetireChain or DestroyAll. After a fresh BuildPipelines it already
  // exists from MakeSets.
  if (!m_pool && !MakeSets())
  {
    DestroyAll();
    return false;
  }
  return BuildChain(extent, format);
}

// Any allocation or view failure calls DestroyAll, so a failed build leaves no partial chain and
// clears m_chainReady.
bool UiBlur::BuildChain(VkExtent2D extent, VkFormat format)
{
  VkDevice device = m_presenter->GetDevice();
  m_format = format;
  m_sourceExtent = extent;
  uint32_t halfW = std::max(extent.width / 2, 1u), halfH = std::max(extent.height / 2, 1u);
  uint32_t quarterW = std::max(extent.width / 4, 1u), quarterH = std::max(extent.height / 4, 1u);
  CVulkanAllocator& allocator = m_presenter->GetAllocator();
  VkImageUsageFlags attachment = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // Level A also needs transfer-destination use because Record blits the swapchain image into it.
  if (!allocator.CreateImage(halfW, halfH, 1, format, attachment | VK_IMAGE_USAGE_TRANSFER_DST_BIT, m_levelA, 1))
  {
    LogError("UiBlur: could not allocate the %ux%u backdrop level.", halfW, halfH);
    DestroyAll();
    return false;
  }
  // Level B is only rendered to and sampled.
  if (!allocator.CreateImage(quarterW, quarterH, 1, format, attachment, m_levelB, 1))
  {
    LogError("UiBlur: could not allocate the %ux%u backdrop level.", quarterW, quarterH);
    DestroyAll();
    return false;
  }
  // The frost image can also be copied out, so that what the panels show can be read back.
  if (!allocator.CreateImage(halfW, halfH, 1, format, attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, m_frost, 1))
  {
    LogError("UiBlur: could not allocate the %ux%u frosted backdrop.", halfW, halfH);
    DestroyAll();
    return false;
  }
  m_levelA.view = CreateImageView(*m_presenter, m_levelA.image, format, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  m_levelB.view = CreateImageView(*m_presenter, m_levelB.image, format, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  m_frost.view = CreateImageView(*m_presenter, m_frost.image, format, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  if (!m_levelA.view || !m_levelB.view || !m_frost.view)
  {
    LogError("UiBlur: could not create views for the backdrop images.");
    DestroyAll();
    return false;
  }
  m_layoutA = m_layoutB = m_layoutFrost = VK_IMAGE_LAYOUT_UNDEFINED;
  // Set 0 samples level A for the downsample into B. Set 1 samples B for the upsample into A. Set
  // 2 samples the blurred A for the frost pass.
  VkImageView sources[3] = { m_levelA.view, m_levelB.view, m_levelA.view };
  for (int i = 0; i < 3; i++)
  {
    const VkDescriptorImageInfo image{VK_NULL_HANDLE, sources[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    WriteImageDescriptors(device, m_sets[i], 1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, {&image, 1});
  }
  // Generation() exposes this count. It changes each time new images and views replace the old
  // ones.
  m_generation++;
  m_chainReady = true;
  LogInfo("UiBlur: frosted backdrop chain ready (%ux%u -> %ux%u -> %ux%u).", extent.width, extent.height, halfW,
          halfH, quarterW, quarterH);
  return true;
}

// Moves the target from its tracked layout to colour attachment and draws four vertices with the
// chosen set and push constants. It then leaves the target shader-readable and writes the new
// layout back through the reference. clear selects an opaque black clear; otherwise no clear
// colour is given. pushBytes must fit the 32-byte push range.
void UiBlur::Pass(VkCommandBuffer cmd, VulkanImage& target, uint32_t& layout, VkPipeline pipeline, uint32_t set,
                  bool clear, const void* push, uint32_t pushBytes)
{
  TransitionImageLayout(cmd, target.image, static_cast<VkImageLayout>(layout), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
  layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  VkExtent2D extent{ target.width, target.height };
  const float black[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
  BeginColourPass(cmd, target.view, extent, clear ? black : nullptr);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelineLayout, 0, 1, &m_sets[set], 0, nullptr);
  vkCmdPushConstants(cmd, m_pipelineLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, pushBytes, push);
  SetViewport(cmd, 0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height));
  SetScissor(cmd, 0, 0, extent.width, extent.height);
  vkCmdDraw(cmd, 4, 1, 0, 0);
  EndColourPass(cmd);
  TransitionImageLayout(cmd, target.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
  layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void UiBlur::Record(VkCommandBuffer cmd, VkImage swapchainImage)
{
  // The swapchain image must be in colour-attachment layout on entry and is returned to it before
  // the blur passes.
  if (!m_chainReady || !swapchainImage)
    return;
  // Starts from the tracked layout, which is undefined on the first Record after a build, so the
  // old contents are discarded.
  TransitionImageLayout(cmd, m_levelA.image, static_cast<VkImageLayout>(m_layoutA),
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
  TransitionImageLayout(cmd, swapchainImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
  VkImageBlit blit{};
  blit.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
  // The source rectangle is the extent stored at build time, and the destination is level A, so
  // the blit halves the frame with linear filtering.
  blit.srcOffsets[1] = { static_cast<int32_t>(m_sourceExtent.width), static_cast<int32_t>(m_sourceExtent.height), 1 };
  blit.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
  blit.dstOffsets[1] = { static_cast<int32_t>(m_levelA.width), static_cast<int32_t>(m_levelA.height), 1 };
  vkCmdBlitImage(cmd, swapchainImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_levelA.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
  TransitionImageLayout(cmd, swapchainImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
  TransitionImageLayout(cmd, m_levelA.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
  m_layoutA = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

  // Texel size of the sampled level A; for 960x540 this is (1/960, 1/540).
  BlurPush down{ { 1.0f / static_cast<float>(m_levelA.width), 1.0f / static_cast<float>(m_levelA.height) }, { 0, 0 } };
  Pass(cmd, m_levelB, m_layoutB, m_downPipeline, 0, true, &down, sizeof(down));
  BlurPush up{ { 1.0f / static_cast<float>(m_levelB.width), 1.0f / static_cast<float>(m_levelB.height) }, { 0, 0 } };
  // Re-enters level A from shader-read layout and blends the upsampled level B over the blit
  // without clearing.
  Pass(cmd, m_levelA, m_layoutA, m_upPipeline, 1, false, &up, sizeof(up));
  FrostPush frost{ { 1.0f / static_cast<float>(m_levelA.width), 1.0f / static_cast<float>(m_levelA.height) },
                   m_saturation,
                   m_grain,
                   m_knee,
                   m_lightMode ? 1.0f : 0.0f,
                   { 0, 0 } };
  // Runs last and reads the blurred level A. The frost image is cleared first and ends
  // shader-readable for the panels.
  Pass(cmd, m_frost, m_layoutFrost, m_frostPipeline, 2, true, &frost, sizeof(frost));
}
