// The quick-save slots of the in-game panel, with the thumbnails read out of the save
// containers, uploaded through the panel's own uploader and, once out of use, released
// through the presenter's queue after the frames that may still sample them.

#include "GUI/GuiInGamePanel.h"

#include "GUI/GuiSaveFiles.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiWidgets.h"
#include "Render/VulkanPresenter.h"

#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace
{
  // The set goes back to the pool (and stops counting against it) and the image is
  // destroyed once the frames that may have drawn with them have completed.
  void RetireTexture(ImTextureID texture, VulkanImage& image)
  {
    OverlayState& state = GetOverlayState();
    OverlayUnregisterTexture(texture);
    if (state.presenter)
      state.presenter->RetireImage(image);
    // The caller's handle is cleared so it no longer names an image that has been handed over for
    // destruction.
    image = VulkanImage();
  }
}

// Gives a null ID when the back end is not 1, when the sampler or the view is null, or when the
// count has reached the limit. The count rises only on success. It falls only when a queued
// removal actually runs, so sets still waiting for release go on counting against the pool.
ImTextureID OverlayRegisterTexture(VkSampler sampler, VkImageView view)
{
  OverlayState& state = GetOverlayState();
  // The back end writes through an unset set once its pool is exhausted, so the panel never
  // asks for more than the pool holds beside the font atlas.
  if (state.backend != 1 || !sampler || !view || state.registrations >= kOverlayPoolSets - kOverlayAtlasReserve)
    return ImTextureID();
  const VkDescriptorSet set = ImGui_ImplVulkan_AddTexture(sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  if (!set)
    return ImTextureID();
  ++state.registrations;
  // The descriptor set handle serves as the texture ID itself; OverlayUnregisterTexture casts it
  // back.
  return static_cast<ImTextureID>(reinterpret_cast<uintptr_t>(set));
}

void OverlayUnregisterTexture(ImTextureID texture)
{
  OverlayState& state = GetOverlayState();
  // A null ID, another back end or a missing presenter returns without queuing anything.
  if (texture == ImTextureID() || state.backend != 1 || !state.presenter)
    return;
  // Frames in flight may still sample the set. The release runs in whatever interface
  // context is current when the queue drains, so it selects the panel's own; the queue is
  // drained before the back end that owns the pool goes (OverlayReleaseThumbnails).
  const VkDescriptorSet set = reinterpret_cast<VkDescriptorSet>(static_cast<uintptr_t>(texture));
  // The set is captured by value, and the state is read afresh when the queue drains. The removal
  // is skipped if the panel no longer has a context or has left back end 1.
  state.presenter->Retire([set]() {
    OverlayState& owner = GetOverlayState();
    if (!owner.context || owner.backend != 1)
      return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(owner.context);
    ImGui_ImplVulkan_RemoveTexture(set);
    // The previous context is restored, so the code draining the queue keeps drawing into its own
    // context.
    ImGui::SetCurrentContext(previous);
    // The guard keeps the count from going below zero.
    if (owner.registrations > 0)
      --owner.registrations;
  });
}

void OverlaySetSlotCallbacks(OverlaySlotCallbacks callbacks)
{
  GetOverlayState().slots = std::move(callbacks);
}

void OverlayClearSlotCallbacks()
{
  // An empty callback set makes OverlayDrawSaveSlots draw nothing, because it returns unless both
  // list and use are set.
  GetOverlayState().slots = OverlaySlotCallbacks();
}

// Builds, in order, a transient command pool on the presenter's queue family, one primary command
// buffer, an unsignaled fence and a linear, clamp-to-edge sampler. Each step runs only if the
// previous one succeeded. Any failure tears down what was made through OverlayReleaseUploader and
// returns false with ready left unset. A presenter with a device is required.
bool OverlayCreateUploader()
{
  OverlayState& state = GetOverlayState();
  OverlayUploader& up = state.uploader;
  if (!state.presenter || !state.presenter->GetDevice())
    return false;
  const VkDevice device = state.presenter->GetDevice();
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Transient fits this use: the pool is reset before every upload.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = state.presenter->GetQueueFamily();
  bool ok = vkCreateCommandPool(device, &poolInfo, nullptr, &up.pool) == VK_SUCCESS;
  if (ok)
  {
    VkCommandBufferAllocateInfo allocInfo{};
    allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocInfo.commandPool = up.pool;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    ok = vkAllocateCommandBuffers(device, &allocInfo, &up.commands) == VK_SUCCESS;
  }
  else
    up.pool = VK_NULL_HANDLE;
  if (ok)
  {
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // No flags means the fence starts unsignaled, so a wait on it can only be satisfied by the
    // submit it was handed to.
    ok = vkCreateFence(device, &fenceInfo, nullptr, &up.fence) == VK_SUCCESS;
    if (!ok)
      up.fence = VK_NULL_HANDLE;
  }
  if (ok)
  {
    VkSamplerCreateInfo samplerInfo{};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // The images made here have a single mip level, so nearest mip mode and a maxLod of 1 cover
    // them.
    samplerInfo.maxLod = 1.0f;
    ok = vkCreateSampler(device, &samplerInfo, nullptr, &up.sampler) == VK_SUCCESS;
    if (!ok)
      up.sampler = VK_NULL_HANDLE;
  }
  if (!ok)
  {
    OverlayReleaseUploader();
    return false;
  }
  up.ready = true;
  return true;
}

// Destroys only non-null handles, and only when a device can be reached. The command buffer goes
// with its pool. Resetting the whole struct also clears ready, so uploads and thumbnail loads
// stop.
void OverlayReleaseUploader()
{
  OverlayState& state = GetOverlayState();
  OverlayUploader& up = state.uploader;
  const VkDevice device = state.presenter ? state.presenter->GetDevice() : VK_NULL_HANDLE;
  if (device)
  {
    if (up.sampler)
      vkDestroySampler(device, up.sampler, nullptr);
    if (up.fence)
      vkDestroyFence(device, up.fence, nullptr);
    if (up.pool)
      vkDestroyCommandPool(device, up.pool, nullptr);
  }
  up = OverlayUploader();
}

// Decodes the PNG and copies the pixels into a host-visible staging buffer. It then makes a device
// image and a view, records the layout changes and the copy, submits, and waits on the fence
// before registering the image. The upload is synchronous: this call returns only after the GPU
// has finished.
bool OverlayUploadThumbnail(const std::vector<uint8_t>& png, VulkanImage& image, ImTextureID& texture, int& width,
                            int& height)
{
  OverlayState& state = GetOverlayState();
  if (!state.uploader.ready || !state.presenter)
    return false;
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  // Zero or negative sizes are rejected so that the byte count and the image extent below are
  // never zero.
  if (!DecodeThumbnailPng(png.data(), png.size(), 480, pixels, w, h) || w <= 0 || h <= 0)
    return false;
  // A full pool would leave the picture without a set: nothing is made then.
  if (state.registrations >= kOverlayPoolSets - kOverlayAtlasReserve)
    return false;

  CVulkanPresenter& presenter = *state.presenter;
  CVulkanAllocator& allocator = presenter.GetAllocator();
  // Four bytes per RGBA8 pixel: a 320×180 picture needs 320 × 180 × 4 = 230400 bytes.
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u;
  VulkanBuffer staging;
  // The memcpy below needs a mapped pointer, so a buffer that was created but not mapped is
  // destroyed here as a failure.
  if (!allocator.CreateBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, staging) ||
      !staging.mapped)
  {
    allocator.DestroyBuffer(staging);
    return false;
  }
  // The copy takes exactly w × h × 4 bytes from pixels, so the decoder's output must be tightly
  // packed RGBA of that size.
  std::memcpy(staging.mapped, pixels.data(), bytes);

  VulkanImage made;
  if (!allocator.CreateImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, VK_FORMAT_R8G8B8A8_UNORM,
                             VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, made))
  {
    allocator.DestroyBuffer(staging);
    return false;
  }
  made.view = CreateImageView(presenter, made.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  bool ok = made.view != VK_NULL_HANDLE;

  const VkDevice device = presenter.GetDevice();
  OverlayUploader& up = state.uploader;
  if (ok)
  {
    // Resetting the pool rewinds the single command buffer so it can be recorded again. The fence
    // wait in the previous upload guarantees that it has finished executing.
    vkResetCommandPool(device, up.pool, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ok = vkBeginCommandBuffer(up.commands, &begin) == VK_SUCCESS;
  }
  if (ok)
  {
    // Moving from UNDEFINED discards any old contents. After the copy the image goes to
    // shader-read-only, the layout OverlayRegisterTexture registers it with.
    TransitionImageLayout(up.commands, made.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    VkBufferImageCopy region{};
    // Mip 0, layer 0, one layer. bufferRowLength is left at 0, which means the rows are packed at
    // the image width.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    vkCmdCopyBufferToImage(up.commands, staging.buffer, made.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    TransitionImageLayout(up.commands, made.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    ok = vkEndCommandBuffer(up.commands) == VK_SUCCESS;
  }
  if (ok)
  {
    VkCommandBufferSubmitInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    commandInfo.commandBuffer = up.commands;
    VkSubmitInfo2 submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commandInfo;
    ok = vkQueueSubmit2(presenter.GetQueue(), 1, &submit, up.fence) == VK_SUCCESS;
    if (ok)
    {
      // The fence is reset after the wait so the next upload can hand it to its own submit.
      ok = vkWaitForFences(device, 1, &up.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
      vkResetFences(device, 1, &up.fence);
    }
  }
  // The staging buffer is freed on every path past its creation, whether the upload worked or not.
  // This is possible only because the wait above has already completed.
  allocator.DestroyBuffer(staging);
  ImTextureID id = ok ? OverlayRegisterTexture(up.sampler, made.view) : ImTextureID();
  if (id == ImTextureID())
  {
    // Any failure after the image was made sends it to the presenter's retire queue. The image is
    // not destroyed on the spot.
    state.presenter->RetireImage(made);
    return false;
  }
  // The outputs are written only on success. A failed upload leaves the caller's values untouched.
  image = made;
  texture = id;
  width = w;
  height = h;
  return true;
}

void OverlayRetireThumbnail(OverlayThumbnail& thumbnail)
{
  RetireTexture(thumbnail.texture, thumbnail.image);
  // Resetting the whole entry clears loaded, the path and the file time, along with the handles.
  thumbnail = OverlayThumbnail();
}

// Every cached thumbnail is retired and the map is emptied. With wait set, ReleaseAllIdle drains
// the queue, including the set removals queued by OverlayUnregisterTexture, so they run while
// their back end still exists.
void OverlayReleaseThumbnails(bool wait)
{
  OverlayState& state = GetOverlayState();
  for (auto& [slot, thumbnail] : state.thumbnails)
    RetireTexture(thumbnail.texture, thumbnail.image);
  state.thumbnails.clear();
  // The back end and its pool may go next: every queued release runs now, on an idle device.
  if (wait && state.presenter)
    state.presenter->ReleaseAllIdle();
}

// The cache is keyed by slot number. A slot that is missing, or has no path, loses its entry.
// Otherwise the entry is reused while its path and file time match, and it is returned only if it
// holds a texture. On a change, the old texture is retired and the new path and time are recorded
// with loaded set before the load is tried, so a failure is remembered and not retried each frame.
const OverlayThumbnail* OverlayThumbnailFor(const OverlaySaveSlot& slot)
{
  OverlayState& state = GetOverlayState();
  if (!slot.exists || slot.path.empty())
  {
    if (auto it = state.thumbnails.find(slot.slot); it != state.thumbnails.end())
    {
      OverlayRetireThumbnail(it->second);
      state.thumbnails.erase(it);
    }
    return nullptr;
  }
  // For a new slot, operator[] makes an empty entry whose unset loaded flag forces the load path
  // below.
  OverlayThumbnail& entry = state.thumbnails[slot.slot];
  if (entry.loaded && entry.path == slot.path && entry.fileTime == slot.lastWriteTime)
    return entry.texture != ImTextureID() ? &entry : nullptr;
  // A failed attempt is not made again until the file changes.
  OverlayRetireThumbnail(entry);
  entry.path = slot.path;
  entry.fileTime = slot.lastWriteTime;
  entry.loaded = true;
  // An uploader that is not ready also counts as a finished attempt, so this file is not tried
  // again until it changes.
  if (!state.uploader.ready)
    return nullptr;
  std::vector<uint8_t> png;
  if (!ReadSaveThumbnail(slot.path, png))
    return nullptr;
  if (!OverlayUploadThumbnail(png, entry.image, entry.texture, entry.width, entry.height))
    return nullptr;
  return &entry;
}

// Subtracts the age, truncated to whole seconds, from now and formats the result in local time
// with localtime_r. For example, now 1000 with an age of 59.9 gives time 941.
std::string OverlaySlotTimeText(int64_t nowSeconds, double ageSeconds)
{
  const std::time_t when = static_cast<std::time_t>(nowSeconds - static_cast<int64_t>(ageSeconds));
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d-%H:%M", &local);
  return text;
}

float OverlayHoverImageWidth(float displayWidth, float scale)
{
  // The smaller of 45% of the display width and 320 scaled pixels. A 1920-wide display at scale 1
  // gives min(864, 320) = 320; a 600-wide display gives 270.
  return std::min(0.45f * displayWidth, 320.0f * scale);
}

// Lists the slots in a three-column table: the slot number, starred when current; the save time,
// or a dimmed empty mark; and Save and Load buttons, with Load disabled for empty slots. Hovering
// over a row is found with a manual rectangle test across the full row. After the table, that
// row's thumbnail is shown in a tooltip beside the panel.
void OverlayDrawSaveSlots()
{
  OverlayState& state = GetOverlayState();
  if (!state.slots.list || !state.slots.use)
    return;
  const bool open = ImGui::CollapsingHeader(TranslateUi("即时存档##OverlaySaveStates"), ImGuiTreeNodeFlags_DefaultOpen);
  if (ImGui::IsItemHovered())
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (!open)
    return;
  // The list is copied each frame. hovered points into this local copy, which stays alive through
  // the tooltip code at the end.
  const std::vector<OverlaySaveSlot> slots = state.slots.list();
  // A scale at or below 0.01 is treated as 1 so that sizes cannot collapse.
  const float scale = state.scale <= 0.01f ? 1.0f : state.scale;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float indent = GuiThemeIsClassic() ? style.IndentSpacing : 5.0f * scale;
  ImGui::Indent(indent);

  const OverlaySaveSlot* hovered = nullptr;
  float hoveredTop = 0.0f;
  const float rowLeft = ImGui::GetWindowPos().x + style.WindowPadding.x;
  const float rowRight = ImGui::GetWindowPos().x + ImGui::GetWindowWidth();
  if (ImGui::BeginTable("OverlaySaveSlots", 3,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
  {
    const char* slotHeader = TranslateUi("槽位");
    const char* saveLabel = TranslateUi("保存");
    const char* loadLabel = TranslateUi("读取");
    // The fixed width is the header text plus cell padding on both sides, plus 4 pixels of slack.
    ImGui::TableSetupColumn(slotHeader, ImGuiTableColumnFlags_WidthFixed,
                            2.0f * style.CellPadding.x + ImGui::CalcTextSize(slotHeader).x + 4.0f);
    ImGui::TableSetupColumn(TranslateUi("状态"), ImGuiTableColumnFlags_WidthStretch);
    // The width fits both small buttons: the two labels, frame padding on both sides of each (four
    // paddings), one item spacing between them, cell padding on both sides, and 4 pixels of slack.
    ImGui::TableSetupColumn(TranslateUi("操作"), ImGuiTableColumnFlags_WidthFixed,
                            ImGui::CalcTextSize(saveLabel).x + ImGui::CalcTextSize(loadLabel).x + 4.0f * style.FramePadding.x +
                              style.ItemSpacing.x + 2.0f * style.CellPadding.x + 4.0f);
    ImGui::TableHeadersRow();
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const bool windowHovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (const OverlaySaveSlot& slot : slots)
    {
      // Every row uses the same button labels, so the slot number is pushed as an ID to keep each
      // row's buttons distinct.
      ImGui::PushID(static_cast<int>(slot.slot));
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // The row top is taken in screen space before anything is drawn, for the hover test and for
      // the tooltip position.
      const float rowTop = ImGui::GetCursorScreenPos().y;
      if (slot.isCurrent)
        ImGui::Text("%u *", slot.slot);
      else
        ImGui::Text("%u", slot.slot);
      ImGui::TableSetColumnIndex(1);
      if (slot.exists)
        ImGui::TextUnformatted(OverlaySlotTimeText(now, slot.ageSeconds).c_str());
      else
        ImGui::TextDisabled("%s", TranslateUi("空"));
      ImGui::TableSetColumnIndex(2);
      if (ImGui::SmallButton(saveLabel))
        state.slots.use(slot.slot, true);
      if (ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SameLine();
      ImGui::BeginDisabled(!slot.exists);
      if (ImGui::SmallButton(loadLabel))
        state.slots.use(slot.slot, false);
      ImGui::EndDisabled();
      // AllowWhenDisabled lets the hand cursor also appear over a disabled Load button.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      // The row runs from the left padding to the window's right edge and is one frame height with
      // spacing tall. Only existing slots qualify, so empty slots never show a thumbnail.
      // windowHovered rules out a mouse that is over another window.
      if (slot.exists && windowHovered && mouse.x >= rowLeft && mouse.x <= rowRight && mouse.y >= rowTop &&
          mouse.y < rowTop + ImGui::GetFrameHeightWithSpacing())
      {
        hovered = &slot;
        hoveredTop = rowTop;
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Unindent(indent);

  // Thumbnails load lazily: the lookup runs only for the hovered slot, so at most one load happens
  // per frame.
  if (hovered)
    if (const OverlayThumbnail* thumbnail = OverlayThumbnailFor(*hovered))
    {
      const float width = OverlayHoverImageWidth(ImGui::GetIO().DisplaySize.x, scale);
      // The height keeps the picture's aspect ratio: a 480×270 thumbnail drawn 320 wide gets a
      // height of 320 × 270 / 480 = 180.
      const float height = thumbnail->width > 0 ? width * static_cast<float>(thumbnail->height) / thumbnail->width : 0.0f;
      // Placed just right of the panel, level with the hovered row's top, on every frame.
      ImGui::SetNextWindowPos(ImVec2(rowRight + style.ItemSpacing.x, hoveredTop), ImGuiCond_Always);
      ImGui::BeginTooltip();
      ImGui::Image(ImTextureRef(thumbnail->texture), ImVec2(width, height));
      ImGui::EndTooltip();
    }
}
