/*
 * Draws the settings window with Vulkan over a presenter that is held only as a raw pointer and
 * never destroyed here. Init builds the upload command pool, command buffer and fence, the cover
 * sampler, the ImGui Vulkan back end, an optional blur chain and the ambient backdrop pipeline.
 * Each frame runs BeginFrame and then EndFrame with ImGui's draw data. EndFrame clears to the
 * theme colour and draws the chosen cover as a backdrop, records the blur from the swapchain image
 * when its inputs have changed, and then draws the interface on top and presents. Covers are
 * uploaded synchronously through a staging buffer and registered as ImGui textures, counted
 * against a limit. Their release goes through the presenter's retire queue, which Teardown drains
 * before it shuts down the ImGui back end.
 */
#include "GUI/SettingsWindowBackend.h"

#include "Core/Logger.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiVulkanBackend.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/DescriptorWrites.h"
#include "Render/GraphicsPipeline.h"
#include "Render/PipelineLayout.h"
#include "Render/UiBlur.h"
#include "Render/VulkanPresenter.h"

#include "kestrel_gui_shaders.h"
#include "kestrel_render2d_shaders.h"

#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cstring>

using Vulkan3D::DestroyHandle;

namespace
{
  // This must match the fragment shader's push-constant block: four groups of 16 bytes, 48 bytes
  // in all, which the static_assert checks.
  struct BackdropPush
  {
    float uvScale[2];
    float uvOffset[2];
    float tint[4];
    float params[4];
  };
  static_assert(sizeof(BackdropPush) == 48);

  // This is handed to ImGui as its result check; a failure is logged, and drawing carries on.
  void CheckImGuiVulkanResult(VkResult result)
  {
    if (result != VK_SUCCESS)
      LogError("GUI: a Vulkan call of the interface library failed (%d).", static_cast<int>(result));
  }

  // A cover upload that takes longer than this is taken as failed.
  constexpr uint64_t kUploadTimeoutNs = 5'000'000'000ull;

  // This is shared by every instance in the process. When set, UploadCover passes its submit
  // result through this hook, so the failure path can be reached on purpose.
  CSettingsWindowBackend::SubmitHook s_submitHook = nullptr;

  // This is the usual hash-combine step, so the order of the inputs matters. Two different sets of
  // inputs that give the same key would skip one re-record of the blur.
  uint64_t MixKey(uint64_t key, uint64_t value)
  {
    key ^= value + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2);
    return key;
  }
}

CSettingsWindowBackend::CSettingsWindowBackend() = default;

void CSettingsWindowBackend::SetSubmitHookForTesting(SubmitHook hook)
{
  s_submitHook = hook;
}

CSettingsWindowBackend::~CSettingsWindowBackend()
{
  Shutdown();
}

// Handles created before an early failure stay in the members; Teardown, reached from the
// destructor, is what destroys them.
SettingsWindowResult CSettingsWindowBackend::Init(PlatformWindow* window, CVulkanPresenter* presenter)
{
  SettingsWindowResult result;
  // A second call is refused without changing any state.
  if (m_initialised)
  {
    result.error = "The Vulkan settings-window backend is already initialised.";
    return result;
  }
  m_presenter = presenter;
  m_window = window;
  if (!presenter || !presenter->GetDevice())
  {
    result.error = "The Vulkan settings-window backend is not initialised.";
    return result;
  }
  const VkDevice device = presenter->GetDevice();

  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // The pool is transient because UploadCover resets it before every upload to reuse its single
  // command buffer.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = presenter->GetQueueFamily();
  if (vkCreateCommandPool(device, &poolInfo, nullptr, &m_uploadPool) != VK_SUCCESS)
  {
    m_uploadPool = VK_NULL_HANDLE;
    result.error = "Could not create the texture upload command pool.";
    return result;
  }
  VkCommandBufferAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocInfo.commandPool = m_uploadPool;
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(device, &allocInfo, &m_uploadCommands) != VK_SUCCESS)
  {
    m_uploadCommands = VK_NULL_HANDLE;
    result.error = "Could not allocate the texture upload command buffer.";
    return result;
  }
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // The fence starts unsignalled; each upload waits on it and then resets it, so it is never left
  // signalled between uploads.
  if (vkCreateFence(device, &fenceInfo, nullptr, &m_uploadFence) != VK_SUCCESS)
  {
    m_uploadFence = VK_NULL_HANDLE;
    result.error = "Could not create the texture upload fence.";
    return result;
  }

  VkSamplerCreateInfo samplerInfo{};
  samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  samplerInfo.magFilter = VK_FILTER_LINEAR;
  samplerInfo.minFilter = VK_FILTER_LINEAR;
  samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  samplerInfo.minLod = 0.0f;
  // With maxLod at 0, only the base level is sampled; the covers are created with a single level.
  samplerInfo.maxLod = 0.0f;
  if (vkCreateSampler(device, &samplerInfo, nullptr, &m_coverSampler) != VK_SUCCESS)
  {
    m_coverSampler = VK_NULL_HANDLE;
    result.error = "Could not create the sampler used by the boxart covers.";
    return result;
  }

  const uint32_t swapchainImages = presenter->GetSwapchainImageCount();
  // ImGui is given at least two images: a count of 0, 1 or 2 gives 2, and 4 stays 4.
  const uint32_t imageCount = swapchainImages < 3 ? 2 : swapchainImages;
  const VkFormat format = presenter->GetSurfaceFormat();
  ImGui_ImplVulkan_InitInfo info = GuiVulkanBackendInfo(*presenter, kDescriptorPoolSets, imageCount, format, CheckImGuiVulkanResult);
  // ImGui_ImplVulkan_Init needs a current ImGui context, so without one the back end is not
  // started.
  if (!ImGui::GetCurrentContext() || !ImGui_ImplVulkan_Init(&info))
  {
    result.error = "The ImGui Vulkan backend could not be initialised for the settings window.";
    return result;
  }
  m_imguiBackend = true;
  m_registrations = 0;

  m_swapchainGeneration = presenter->GetSwapchainGeneration();
  // Each swapchain image gets a flag that records whether it has been presented before, which
  // EndFrame uses to pick the layout the image is coming from.
  m_imageUsed.assign(swapchainImages, 0);

  // The blur copies from the swapchain image, which needs transfer-source use; without it
  // the panels keep a solid tint rather than recording a copy the image does not allow.
  if (presenter->CanCapture())
  {
    m_blur = std::make_unique<UiBlur>(presenter);
    // A blur chain that cannot be sized to the current extent is released and not used.
    if (!m_blur->EnsureChain(presenter->GetExtent()))
    {
      m_blur->Release();
      m_blur.reset();
    }
  }
  if (!m_blur)
    LogInfo("GUI: frosted glass unavailable; panels will use a solid tint.");

  // A backdrop that fails to build is not fatal; whatever part of it was created is destroyed, and
  // EndFrame skips drawing it because the pipeline is null.
  if (!BuildBackdropPipeline())
  {
    DestroyBackdropPipeline();
    LogInfo("GUI: ambient backdrop unavailable; the window keeps a flat background.");
  }

  m_initialised = true;
  const VkExtent2D extent = presenter->GetExtent();
  LogInfo("GUI: settings window on Vulkan (%ux%u, %u swapchain image(s)).", extent.width, extent.height, imageCount);
  result.ok = true;
  return result;
}

// Returns false at the first failure and leaves any partial handles for DestroyBackdropPipeline.
// There are two descriptor sets, one per frame slot (frame index & 1). Binding 0, the sampler, is
// written here once; binding 1, the cover image, is written in EndFrame.
bool CSettingsWindowBackend::BuildBackdropPipeline()
{
  const VkDevice device = m_presenter->GetDevice();
  m_quadShader = Vulkan3D::CreateShaderModule(device, Vulkan3D::Shaders::FullscreenQuad_vert,
                                              Vulkan3D::Shaders::FullscreenQuad_vert_size);
  m_backdropShader = Vulkan3D::CreateShaderModule(device, Gui::Shaders::AmbientBackdrop_frag,
                                                  Gui::Shaders::AmbientBackdrop_frag_size);
  if (!m_quadShader || !m_backdropShader)
    return false;

  Vulkan3D::DescriptorSetBundleDesc setDesc;
  setDesc.bindings = Vulkan3D::kSamplerAndImageBindings;
  if (!Vulkan3D::CreateDescriptorSetBundle(device, setDesc, m_backdropSetLayout, m_backdropPool, {m_backdropSets, 2}))
    return false;
  VkDescriptorImageInfo samplerInfo{};
  samplerInfo.sampler = m_coverSampler;
  for (VkDescriptorSet set : m_backdropSets)
    Vulkan3D::WriteImageDescriptors(device, set, 0, VK_DESCRIPTOR_TYPE_SAMPLER, {&samplerInfo, 1});

  const VkPushConstantRange push{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(BackdropPush)};
  if (Vulkan3D::CreatePipelineLayout(device, {&m_backdropSetLayout, 1}, {&push, 1}, m_backdropLayout) != VK_SUCCESS)
    return false;

  Vulkan3D::GraphicsPipelineDesc desc;
  desc.vertex = m_quadShader;
  desc.fragment = m_backdropShader;
  desc.layout = m_backdropLayout;
  desc.colourFormat = m_presenter->GetSurfaceFormat();
  if (Vulkan3D::CreateGraphicsPipeline(device, m_presenter->GetPipelineCache(), desc, &m_backdropPipeline) != VK_SUCCESS)
  {
    m_backdropPipeline = VK_NULL_HANDLE;
    LogInfo("GUI: the ambient backdrop pipeline failed to build.");
    return false;
  }
  return true;
}

// The pipeline goes before its layout, and the pool (and with it the sets) goes before the set
// layout. The cached cover views are cleared so that a rebuilt set gets its image binding written
// again.
void CSettingsWindowBackend::DestroyBackdropPipeline()
{
  const VkDevice device = m_presenter ? m_presenter->GetDevice() : VK_NULL_HANDLE;
  DestroyHandle(device, m_backdropPipeline, vkDestroyPipeline);
  DestroyHandle(device, m_backdropLayout, vkDestroyPipelineLayout);
  DestroyHandle(device, m_backdropPool, vkDestroyDescriptorPool);
  m_backdropSets[0] = m_backdropSets[1] = VK_NULL_HANDLE;
  m_setCoverView[0] = m_setCoverView[1] = VK_NULL_HANDLE;
  DestroyHandle(device, m_backdropSetLayout, vkDestroyDescriptorSetLayout);
  DestroyHandle(device, m_backdropShader, vkDestroyShaderModule);
  DestroyHandle(device, m_quadShader, vkDestroyShaderModule);
}

// Returns false when the back end is not initialised or the presenter gives no frame, and the
// caller should then not draw. If the blur cannot follow a new extent, it is dropped for the rest
// of the session and its frosted texture is unregistered.
bool CSettingsWindowBackend::BeginFrame()
{
  if (!m_initialised || !m_presenter->BeginFrame())
    return false;
  if (m_blur && !m_blur->EnsureChain(m_presenter->GetExtent()))
  {
    m_blur->Release();
    m_blur.reset();
    if (m_frostedTextureId != ImTextureID())
      Unregister(m_frostedTextureId);
    m_frostedTextureId = ImTextureID();
    m_frostedView = VK_NULL_HANDLE;
  }
  return true;
}

// Returns no texture until the blur has been recorded at least once for its current generation, so
// the interface never samples a frost image that has not been written. A new generation
// unregisters the old texture, and the new one is registered lazily, with the cover sampler used
// when the blur has no sampler of its own.
ImTextureID CSettingsWindowBackend::GetFrostedBackdrop()
{
  if (!m_initialised || !m_blur || !m_blur->ChainReady() || !m_blur->FrostView())
    return ImTextureID();
  if (m_blur->Generation() != m_frostedGeneration)
  {
    if (m_frostedTextureId != ImTextureID())
      Unregister(m_frostedTextureId);
    m_frostedTextureId = ImTextureID();
    m_frostedView = m_blur->FrostView();
    m_frostedGeneration = m_blur->Generation();
    m_backdropRecorded = false;
  }
  if (!m_backdropRecorded)
    return ImTextureID();
  if (m_frostedTextureId == ImTextureID())
    m_frostedTextureId = Register(m_blur->Sampler() ? m_blur->Sampler() : m_coverSampler, m_frostedView);
  return m_frostedTextureId;
}

// A different cover clears the bound view and the key, so the next EndFrame looks up the view
// again and records the blur again.
void CSettingsWindowBackend::SetBackdropCover(ImTextureID textureId)
{
  if (textureId == m_backdropCover)
    return;
  m_backdropCover = textureId;
  m_boundCoverView = VK_NULL_HANDLE;
  m_backdropKey = 0;
}

// Crops the cover to fill the window while keeping its aspect. For example, a 1600x900 window
// (s≈1.778) and a 600x800 cover (c=0.75) give s>c, so uvScale=(1, 0.422) and uvOffset.y=0.289: the
// full width and the middle 42% of the height. params[0..3] are the tint, and params 4, 6 and 5 go
// into the push params 0, 1 and 2 in that order.
void CSettingsWindowBackend::DrawBackdrop(VkCommandBuffer cmd, VkExtent2D extent, const float params[7])
{
  const CoverTexture* cover = nullptr;
  for (const CoverTexture& candidate : m_covers)
    if (candidate.image.view == m_boundCoverView)
      cover = &candidate;
  if (!cover || !cover->image.width || !cover->image.height || !extent.width || !extent.height)
    return;
  const float s = static_cast<float>(extent.width) / static_cast<float>(extent.height);
  const float c = static_cast<float>(cover->image.width) / static_cast<float>(cover->image.height);
  BackdropPush push{};
  if (s > c)
  {
    push.uvScale[0] = 1.0f;
    push.uvScale[1] = c / s;
    push.uvOffset[1] = (1.0f - c / s) / 2.0f;
  }
  else
  {
    push.uvScale[0] = s / c;
    push.uvScale[1] = 1.0f;
    push.uvOffset[0] = (1.0f - s / c) / 2.0f;
  }
  std::memcpy(push.tint, params, 4 * sizeof(float));
  push.params[0] = params[4];
  push.params[1] = params[6];
  push.params[2] = params[5];
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_backdropPipeline);
  const VkDescriptorSet set = m_backdropSets[m_presenter->GetFrameIndex() & 1];
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_backdropLayout, 0, 1, &set, 0, nullptr);
  vkCmdPushConstants(cmd, m_backdropLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
  Vulkan3D::SetViewport(cmd, 0, 0, static_cast<float>(extent.width), static_cast<float>(extent.height));
  Vulkan3D::SetScissor(cmd, 0, 0, extent.width, extent.height);
  // Four vertices are drawn with no vertex buffer bound, so the quad shader makes the positions
  // from the vertex index.
  vkCmdDraw(cmd, 4, 1, 0, 0);
}

void CSettingsWindowBackend::EndFrame(ImDrawData* drawData)
{
  if (!m_initialised || !m_presenter || !drawData || !m_presenter->IsFrameActive())
    return;
  const VkCommandBuffer cmd = m_presenter->GetCommandBuffer();
  const VkImage image = m_presenter->GetSwapchainImage();
  const VkExtent2D extent = m_presenter->GetExtent();
  const uint32_t imageIndex = m_presenter->GetImageIndex();
  // A new swapchain's images have never been presented, so all the flags start again at zero.
  if (m_presenter->GetSwapchainGeneration() != m_swapchainGeneration)
  {
    m_swapchainGeneration = m_presenter->GetSwapchainGeneration();
    m_imageUsed.assign(m_presenter->GetSwapchainImageCount(), 0);
  }
  // An image seen for the first time comes from UNDEFINED, which discards its contents; later
  // frames come from PRESENT_SRC, the layout each frame leaves behind.
  const bool used = imageIndex < m_imageUsed.size() && m_imageUsed[imageIndex];
  TransitionImageLayout(cmd, image, used ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1,
                        VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT);

  float params[7];
  GuiBackdropParams(params);
  VkImageView coverView = VK_NULL_HANDLE;
  // With no backdrop cover chosen, the view stays null; when several entries match, the last one
  // wins.
  for (const CoverTexture& cover : m_covers)
    if (cover.textureId == m_backdropCover && m_backdropCover != ImTextureID())
      coverView = cover.image.view;
  // A change of view, or no view at all, zeroes the key so that the blur is recorded again below.
  if (coverView != m_boundCoverView || !coverView)
  {
    m_boundCoverView = coverView;
    m_backdropKey = 0;
  }
  // This slot's previous frame has completed (its fence was waited for in BeginFrame),
  // so its set is free to take the cover; the other slot's set may still be in use.
  const uint32_t slot = m_presenter->GetFrameIndex() & 1;
  // The image binding is written only when it differs from what this slot's set already holds.
  if (coverView && m_backdropSets[slot] && m_setCoverView[slot] != coverView)
  {
    VkDescriptorImageInfo imageInfo{};
    imageInfo.imageView = coverView;
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    Vulkan3D::WriteImageDescriptors(m_presenter->GetDevice(), m_backdropSets[slot], 1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                    {&imageInfo, 1});
    m_setCoverView[slot] = coverView;
  }

  // The clear colour is params 0–2, made opaque.
  const float clear[4] = {params[0], params[1], params[2], 1.0f};
  const VkImageView view = m_presenter->GetSwapchainImageView();
  Vulkan3D::BeginColourPass(cmd, view, extent, clear);
  if (m_boundCoverView && m_backdropPipeline)
    DrawBackdrop(cmd, extent, params);
  Vulkan3D::EndColourPass(cmd);

  if (m_blur && m_blur->ChainReady())
  {
    // The blur reads the swapchain image after the backdrop pass and before the interface, so the
    // frost shows only the background. It is recorded again only when the extent, the blur
    // generation, the bound cover or the theme changes; otherwise the frost from an earlier frame
    // is reused.
    uint64_t key = MixKey(0, extent.width);
    key = MixKey(key, extent.height);
    key = MixKey(key, m_blur->Generation());
    key = MixKey(key, reinterpret_cast<uintptr_t>(m_boundCoverView));
    key = MixKey(key, GuiThemeIsDark() ? 1 : 0);
    if (key != m_backdropKey || !m_backdropRecorded)
    {
      m_blur->Record(cmd, image);
      m_backdropKey = key;
      m_backdropRecorded = true;
    }
  }

  // The second pass has no clear colour, so the background stays and the interface is drawn over
  // it.
  Vulkan3D::BeginColourPass(cmd, view, extent, nullptr);
  ImGui_ImplVulkan_RenderDrawData(drawData, cmd);
  Vulkan3D::EndColourPass(cmd);

  TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                        VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  // The image is flagged as used only after its transition to PRESENT_SRC, which is the layout the
  // next use of that image assumes.
  if (imageIndex < m_imageUsed.size())
    m_imageUsed[imageIndex] = 1;
  m_presenter->MarkImagePresented();
  m_presenter->EndFrame();
}

// The texture id is the descriptor set handle itself. No texture is returned when the back end is
// down, the limit is reached, or ImGui gives no set.
ImTextureID CSettingsWindowBackend::Register(VkSampler sampler, VkImageView view)
{
  // The interface library writes through an unset set when its pool is exhausted, so the
  // host never asks for more sets than the pool holds beside the atlas's own.
  if (!m_imguiBackend || m_registrations >= m_registrationLimit)
    return ImTextureID();
  const VkDescriptorSet set = ImGui_ImplVulkan_AddTexture(sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  if (!set)
    return ImTextureID();
  ++m_registrations;
  return static_cast<ImTextureID>(reinterpret_cast<uintptr_t>(set));
}

// The count drops only when the retired call runs, so a set that is still waiting keeps its place
// against the limit.
void CSettingsWindowBackend::Unregister(ImTextureID textureId)
{
  if (!m_imguiBackend || textureId == ImTextureID())
    return;
  // The set is freed once the frames that drew with it have completed; until then it
  // still counts against the pool. Teardown drains the queue before the interface
  // library's back end goes, so the release may reach this host.
  const VkDescriptorSet set = reinterpret_cast<VkDescriptorSet>(static_cast<uintptr_t>(textureId));
  m_presenter->Retire([this, set]() {
    ImGui_ImplVulkan_RemoveTexture(set);
    if (m_registrations > 0)
      --m_registrations;
  });
}

// Blocks until the copy finishes or the five-second wait runs out. rgba must hold width*height*4
// tightly packed bytes; for example, 256x256 gives 262144 bytes.
CoverUploadResult CSettingsWindowBackend::UploadCover(const uint8_t* rgba, int width, int height)
{
  CoverUploadResult result;
  if (!m_initialised || !m_presenter)
  {
    result.error = "The Vulkan settings-window backend is not initialised.";
    return result;
  }
  if (!rgba || width <= 0 || height <= 0)
  {
    result.error = "The cover image is empty.";
    return result;
  }
  CVulkanAllocator& allocator = m_presenter->GetAllocator();
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
  VulkanBuffer staging;
  if (!allocator.CreateBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, staging) ||
      !staging.mapped)
  {
    allocator.DestroyBuffer(staging);
    result.error = "Could not allocate " + std::to_string(bytes) + " bytes of staging memory for a " + std::to_string(width) +
                   "x" + std::to_string(height) + " cover.";
    return result;
  }
  std::memcpy(staging.mapped, rgba, bytes);

  CoverTexture cover;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (!allocator.CreateImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, VK_FORMAT_R8G8B8A8_UNORM,
                             VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, cover.image))
  {
    allocator.DestroyBuffer(staging);
    result.error = "Could not create the " + size + " cover image.";
    return result;
  }
  cover.image.view = CreateImageView(*m_presenter, cover.image.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  if (!cover.image.view)
  {
    allocator.DestroyImage(cover.image);
    allocator.DestroyBuffer(staging);
    result.error = "Could not create a view for the " + size + " cover image.";
    return result;
  }

  const VkDevice device = m_presenter->GetDevice();
  // Resetting the pool makes the single command buffer reusable. Each upload waits for its fence
  // before returning, so no earlier upload can still be using the buffer.
  vkResetCommandPool(device, m_uploadPool, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(m_uploadCommands, &begin);
  TransitionImageLayout(m_uploadCommands, cover.image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  vkCmdCopyBufferToImage(m_uploadCommands, staging.buffer, cover.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  TransitionImageLayout(m_uploadCommands, cover.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  vkEndCommandBuffer(m_uploadCommands);
  VkCommandBufferSubmitInfo commandInfo{};
  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  commandInfo.commandBuffer = m_uploadCommands;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commandInfo;
  // The core vkQueueSubmit2 is used when it is loaded, and the KHR entry point otherwise.
  PFN_vkQueueSubmit2 submitCall = vkQueueSubmit2 ? vkQueueSubmit2 : vkQueueSubmit2KHR;
  VkResult uploaded = submitCall(m_presenter->GetQueue(), 1, &submit, m_uploadFence);
  if (s_submitHook)
    uploaded = s_submitHook(uploaded);
  if (uploaded == VK_SUCCESS)
    uploaded = vkWaitForFences(device, 1, &m_uploadFence, VK_TRUE, kUploadTimeoutNs);
  if (uploaded != VK_SUCCESS)
  {
    // Nothing may have reached the image: it is left out rather than shown undefined. A
    // submission that did start is waited for before its buffer and image go.
    vkQueueWaitIdle(m_presenter->GetQueue());
    vkResetFences(device, 1, &m_uploadFence);
    allocator.DestroyBuffer(staging);
    allocator.DestroyImage(cover.image);
    result.error = "The upload of the " + size + " cover failed (" + std::to_string(static_cast<int>(uploaded)) + ").";
    LogError("GUI: %s", result.error.c_str());
    return result;
  }
  vkResetFences(device, 1, &m_uploadFence);
  allocator.DestroyBuffer(staging);

  cover.textureId = Register(m_coverSampler, cover.image.view);
  if (cover.textureId == ImTextureID())
  {
    // The image was never drawn, so it is destroyed at once rather than retired.
    allocator.DestroyImage(cover.image);
    result.error = "The ImGui descriptor pool is full; the cover cannot be shown.";
    return result;
  }
  m_covers.push_back(cover);
  result.textureId = cover.textureId;
  return result;
}

// An id that is not in the list can still clear the backdrop cover below. The texture's set is
// queued for release before the image, so the set goes first.
void CSettingsWindowBackend::ReleaseCover(ImTextureID textureId)
{
  if (textureId == ImTextureID() || !m_presenter)
    return;
  for (auto it = m_covers.begin(); it != m_covers.end(); ++it)
  {
    if (it->textureId != textureId)
      continue;
    if (m_initialised)
      Unregister(it->textureId);
    // Frames in flight may still sample it (as an interface texture or the backdrop):
    // the image goes after them, with its texture's set queued just before it.
    for (VkImageView& written : m_setCoverView)
      if (written == it->image.view)
        written = VK_NULL_HANDLE;
    if (m_boundCoverView == it->image.view)
      m_boundCoverView = VK_NULL_HANDLE;
    m_presenter->RetireImage(it->image);
    m_covers.erase(it);
    break;
  }
  if (textureId == m_backdropCover)
  {
    m_backdropCover = ImTextureID();
    m_boundCoverView = VK_NULL_HANDLE;
    m_backdropKey = 0;
  }
}

// The order matters: retired work is released while the ImGui back end can still free its sets,
// then the back end is shut down, and then the resources owned here are destroyed. Clearing
// m_presenter makes a second call do nothing.
void CSettingsWindowBackend::Teardown()
{
  if (!m_presenter)
    return;
  const VkDevice device = m_presenter->GetDevice();
  // Everything queued for release goes now, while the interface library can still free
  // its sets.
  m_presenter->ReleaseAllIdle();
  if (m_imguiBackend)
    ImGui_ImplVulkan_Shutdown();
  m_imguiBackend = false;
  m_registrations = 0;
  m_initialised = false;
  m_frostedTextureId = ImTextureID();
  m_frostedView = VK_NULL_HANDLE;
  m_backdropCover = ImTextureID();
  DestroyBackdropPipeline();
  m_boundCoverView = VK_NULL_HANDLE;
  m_backdropKey = 0;
  m_backdropRecorded = false;
  if (m_blur)
    m_blur->Release();
  m_blur.reset();
  for (CoverTexture& cover : m_covers)
    m_presenter->GetAllocator().DestroyImage(cover.image);
  m_covers.clear();
  DestroyHandle(device, m_coverSampler, vkDestroySampler);
  DestroyHandle(device, m_uploadFence, vkDestroyFence);
  DestroyHandle(device, m_uploadPool, vkDestroyCommandPool);
  m_uploadCommands = VK_NULL_HANDLE;
  m_imageUsed.clear();
  m_presenter = nullptr;
  m_window = nullptr;
}

// The lists are also emptied when Teardown returned at once because no presenter was set.
void CSettingsWindowBackend::Shutdown()
{
  Teardown();
  m_covers.clear();
  m_imageUsed.clear();
}
