// What is drawn over the picture: the bezel in the bars around the game rectangle, the
// light-gun border around the window and the players' crosshairs.

#include "Render/Vulkan2D.h"

#include "Core/Config.h"
#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "Render/GraphicsPipeline.h"
#include "Render/Image/ImageCodecs.h"
#include "Render/PipelineLayout.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render2d_shaders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace Vulkan3D
{
  namespace
  {
    // Pushed to the vertex stage only. The three padding floats bring the block to 48 bytes.
    struct CrosshairPush
    {
      float centre[2];
      float extent[2];
      float colour[4];
      float scale;
      float padding[3];
    };
    static_assert(sizeof(CrosshairPush) == 48);

    struct BorderPush
    {
      float extent[2];
      float thickness;
      float brightness;
    };
    static_assert(sizeof(BorderPush) == 16);

    // Same 24-byte layout as the composite pass's push block. The trailing three words stand in
    // the place of the scene flags and are pushed as zero for the bezel.
    struct CompositePushForBezel
    {
      uint32_t layer;
      float brightness;
      int32_t upscaleMode;
      uint32_t unused[3];
    };
    static_assert(sizeof(CompositePushForBezel) == 24);

    // The last bar layout logged, process-wide.
    struct BezelLogRecord
    {
      bool valid = false;
      bool loaded = false, uploaded = false;
      uint32_t width = 0, height = 0;
      PixelRect game;
      int bars = 0;
    };
    BezelLogRecord s_bezelLog;

    // A layout with push constants and no descriptor sets. The VkResult is discarded, so callers
    // treat a null handle as failure.
    VkPipelineLayout CreatePushOnlyLayout(VkDevice device, VkShaderStageFlags stages, uint32_t bytes)
    {
      const VkPushConstantRange range{ stages, 0, bytes };
      VkPipelineLayout layout = VK_NULL_HANDLE;
      CreatePipelineLayout(device, {}, { &range, 1 }, layout);
      return layout;
    }
  }

  bool LoadPngFile(const std::string& path, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height,
                   std::string& error)
  {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
    {
      error = "cannot open '" + path + "'";
      return false;
    }
    // The file is read in 64 KiB pieces until fread returns zero. ferror then tells a read failure
    // apart from end of file. An empty file reaches DecodePng with zero bytes, and DecodePng
    // reports the error.
    std::vector<uint8_t> bytes;
    uint8_t piece[64 * 1024];
    size_t got;
    while ((got = fread(piece, 1, sizeof(piece), file)) > 0)
      bytes.insert(bytes.end(), piece, piece + got);
    bool readError = ferror(file) != 0;
    fclose(file);
    if (readError)
    {
      error = "cannot read '" + path + "'";
      return false;
    }
    return DecodePng(bytes.data(), bytes.size(), pixels, width, height, &error);
  }

  // Returns true only when the pixels are decoded and a GPU image and view exist. Mode 0 is off.
  // Mode 1, or any other mode with an empty BezelImage, uses the built-in picture. The pixels stay
  // in m_bezelPixels until UploadBezel copies them.
  bool CVulkan2D::LoadBezel(bool updateDescriptor)
  {
    int mode = m_config["BezelMode"].ReadAsOr<int>(0);
    if (mode == 0)
      return false;
    if (m_wideScreen)
    {
      LogInfo("Bezel: not loaded - the widescreen option is on, so there are no side bars to fill.");
      return false;
    }
    // Percent clamped to 10..200 and stored as a factor: 250 becomes 200 and then 2.0, while 5
    // becomes 0.1.
    int brightness = std::clamp(m_config["BezelBrightness"].ReadAsOr<int>(100), 10, 200);
    m_bezelBrightness = static_cast<float>(brightness) / 100.0f;
    std::string path = m_config["BezelImage"].ReadAsOr<std::string>("");
    const bool builtIn = mode == 1 || path.empty();
    if (builtIn)
      path = DataPath(DataFolder::Assets) + "KestrelBezel.png";
    // The built-in art is an optional download; only a picture the user chose must be there.
    std::error_code missing;
    if (builtIn && !std::filesystem::exists(path, missing))
    {
      LogInfo("Bezel: no backdrop picture at '%s'; the bars stay black.", path.c_str());
      return false;
    }

    std::string error;
    uint32_t width = 0, height = 0;
    if (!LoadPngFile(path, m_bezelPixels, width, height, error))
    {
      LogError("Bezel: '%s' cannot be used (%s). No backdrop will be drawn.", path.c_str(), error.c_str());
      m_bezelPixels.clear();
      return false;
    }
    // An image the device cannot hold, or one that can never fit one frame's upload
    // slice, is refused here rather than failing on every frame.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(m_presenter->GetPhysicalDevice(), &properties);
    // RGBA8 is 4 bytes per pixel. For example, 1920x1080 needs 8,294,400 bytes, which must not
    // exceed the frame ring's slice size because UploadBezel takes the whole image in one
    // allocation.
    uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    uint64_t slice = m_presenter->GetFrameRing().GetSliceSize();
    char reason[160] = {};
    if (width > properties.limits.maxImageDimension2D || height > properties.limits.maxImageDimension2D)
      snprintf(reason, sizeof(reason), "%ux%u is larger than the device's largest image side of %u", width, height,
               properties.limits.maxImageDimension2D);
    else if (bytes > slice)
      snprintf(reason, sizeof(reason), "%llu bytes of pixels do not fit the %llu-byte upload slice of one frame",
               static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(slice));
    if (reason[0])
    {
      LogError("Bezel: '%s' cannot be used (%s). No backdrop will be drawn.", path.c_str(), reason);
      m_bezelPixels.clear();
      return false;
    }

    CVulkanAllocator& allocator = m_presenter->GetAllocator();
    if (!allocator.CreateImage(width, height, 1, VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, m_bezelImage, 1) ||
        !(m_bezelImage.view = CreateImageView(*m_presenter, m_bezelImage.image, VK_FORMAT_R8G8B8A8_UNORM,
                                              VK_IMAGE_ASPECT_COLOR_BIT, 0, 1)))
    {
      LogError("Bezel: failed to allocate a %ux%u image. No backdrop will be drawn.", width, height);
      // A failed view leaves a created image, so the image is destroyed on either failure.
      allocator.DestroyImage(m_bezelImage);
      m_bezelPixels.clear();
      return false;
    }
    m_bezelWidth = width;
    m_bezelHeight = height;
    // A new image starts undefined. Clearing these flags makes the next UploadBezel copy it and
    // keeps DrawBezelBars from sampling it first.
    m_bezelUploaded = false;
    m_bezelReadable = false;
    // The set may still be read by frames in flight, so the device is drained before element 3 is
    // rewritten.
    if (updateDescriptor && m_compositeSet && m_bezelImage.view)
    {
      vkDeviceWaitIdle(Device());
      WriteLayerDescriptor(3, m_bezelImage.view);
    }
    LogInfo("Bezel: '%s' loaded (%ux%u, brightness %d%%).", path.c_str(), width, height, brightness);
    m_bezelLoaded = true;
    return true;
  }

  bool CVulkan2D::UploadBezel(VkCommandBuffer cmd)
  {
    // Returns true only on the frame that records the copy. A failed ring allocation keeps the
    // pixels and the flag, so the upload is tried again on a later frame.
    if (m_bezelUploaded || !m_bezelImage.image)
      return false;
    uint64_t bytes = static_cast<uint64_t>(m_bezelWidth) * m_bezelHeight * 4;
    if (m_bezelPixels.size() < bytes)
      return false;
    uint64_t offset = 0;
    void* mapped = nullptr;
    CFrameRingBuffer& ring = m_presenter->GetFrameRing();
    if (!ring.Allocate(bytes, 4, offset, mapped))
      return false;
    std::memcpy(mapped, m_bezelPixels.data(), bytes);
    // Starting from UNDEFINED discards any old contents, which is harmless because the copy
    // overwrites the whole image.
    TransitionImageLayout(cmd, m_bezelImage.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
    VkBufferImageCopy copy{};
    copy.bufferOffset = offset;
    copy.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    copy.imageExtent = { m_bezelWidth, m_bezelHeight, 1 };
    vkCmdCopyBufferToImage(cmd, ring.GetBuffer(), m_bezelImage.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    TransitionImageLayout(cmd, m_bezelImage.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0);
    m_bezelUploaded = true;
    m_bezelReadable = true;
    // The CPU copy is freed once the copy is recorded. Uploading again requires another LoadBezel.
    m_bezelPixels.clear();
    m_bezelPixels.shrink_to_fit();
    LogInfo("Bezel: uploaded %ux%u (%llu bytes) to the GPU.", m_bezelWidth, m_bezelHeight,
            static_cast<unsigned long long>(bytes));
    return true;
  }

  void CVulkan2D::DrawBezelBars(VkCommandBuffer cmd)
  {
    if (m_wideScreen)
      return;
    VkExtent2D extent = Extent();
    // The clip widens only when the wide background is on and the bottom layer is actually
    // requested, so the bars sit around whatever area the picture really fills.
    PixelRect game = ClipRect(m_geometry, extent.width, extent.height, m_wideBackground && m_bottomRequested);
    BezelBars bars = ComputeBezelBars(game, extent.width, extent.height);

    BezelLogRecord now{ true, m_bezelLoaded, m_bezelUploaded, extent.width, extent.height, game, bars.count };
    const BezelLogRecord& last = s_bezelLog;
    if (!last.valid || now.loaded != last.loaded || now.uploaded != last.uploaded || now.width != last.width ||
        now.height != last.height || !(now.game == last.game) || now.bars != last.bars)
    {
      s_bezelLog = now;
      LogInfo("Bezel: enabled=%d uploaded=%d extent=%dx%d game=(%d,%d %dx%d) bars=%d brightness=%.2f",
              m_bezelLoaded ? 1 : 0, m_bezelUploaded ? 1 : 0, static_cast<int>(extent.width),
              static_cast<int>(extent.height), game.x, game.y, game.width, game.height, bars.count,
              static_cast<double>(m_bezelBrightness));
      for (int i = 0; i < bars.count; i++)
        LogInfo("Bezel:   bar %d = x %d y %d w %u h %u", i, bars.bars[i].x, bars.bars[i].y,
                static_cast<unsigned>(bars.bars[i].width), static_cast<unsigned>(bars.bars[i].height));
    }

    // The layout is logged even when nothing will be drawn, so a disabled or pending bezel still
    // shows its bar geometry once.
    if (!m_bezelLoaded || !m_bezelUploaded || !m_bezelImage.image || bars.count == 0)
      return;
    // A null clear colour keeps the composited frame already in the swapchain image; only the
    // scissored bars are overwritten.
    BeginColourPass(cmd, m_presenter->GetSwapchainImageView(), extent, nullptr);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_compositePipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_compositeLayout, 0, 1, &m_compositeSet, 0,
                            nullptr);
    CompositePushForBezel push{ 3, m_bezelBrightness, 2, { 0, 0, 0 } };
    vkCmdPushConstants(cmd, m_compositeLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
    // The viewport spans the whole window, so the bezel image is stretched over it and each bar's
    // scissor reveals the matching part of the picture.
    SetViewport(cmd, 0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height));
    for (int i = 0; i < bars.count; i++)
    {
      const PixelRect& bar = bars.bars[i];
      SetScissor(cmd, bar.x, bar.y, static_cast<uint32_t>(bar.width), static_cast<uint32_t>(bar.height));
      vkCmdDraw(cmd, 4, 1, 0, 0);
    }
    EndColourPass(cmd);
  }

  void CVulkan2D::DrawGunBorder(VkCommandBuffer cmd)
  {
    VkExtent2D extent = Extent();
    if (!m_border.enabled || m_border.width <= 0 || !m_borderPipeline || extent.width == 0 || extent.height == 0)
      return;
    // The thickness is capped at half the shorter side so opposite edges never cross. For example,
    // in 800x600 a width of 400 becomes 300.
    int32_t half = static_cast<int32_t>(std::min(extent.width, extent.height) / 2);
    float thickness = static_cast<float>(std::min(m_border.width, half));
    if (thickness <= 0.0f)
      return;
    BeginColourPass(cmd, m_presenter->GetSwapchainImageView(), extent, nullptr);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_borderPipeline);
    SetViewport(cmd, 0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height));
    SetScissor(cmd, 0, 0, extent.width, extent.height);
    BorderPush push{ { static_cast<float>(extent.width), static_cast<float>(extent.height) }, thickness,
                     m_border.brightness };
    vkCmdPushConstants(cmd, m_borderLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push),
                       &push);
    // Twenty-four vertices as a triangle list give eight triangles, built by the border vertex
    // shader from the extent and thickness. No vertex buffer is bound.
    vkCmdDraw(cmd, 24, 1, 0, 0);
    EndColourPass(cmd);
  }

  void CVulkan2D::DrawCrosshairs(VkCommandBuffer cmd)
  {
    VkExtent2D extent = Extent();
    if (!m_crosshair.enabled || m_crosshair.playerMask == 0 || !m_crosshairPipeline || extent.width == 0 ||
        extent.height == 0)
      return;
    BeginColourPass(cmd, m_presenter->GetSwapchainImageView(), extent, nullptr);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_crosshairPipeline);
    SetViewport(cmd, 0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height));
    SetScissor(cmd, 0, 0, extent.width, extent.height);
    // Crosshair size follows window height against a 480-line reference. At 1080 lines with scale
    // 1 this gives 2.25, and a scale of zero or below counts as 1.
    float scale = static_cast<float>(extent.height) / 480.0f * (m_crosshair.scale > 0.0f ? m_crosshair.scale : 1.0f);
    for (int player = 0; player < 2; player++)
    {
      // Bit 0 of the mask draws player 1 in red and bit 1 draws player 2 in green. Blue stays 0
      // and alpha is 1.
      if (!(m_crosshair.playerMask & (1u << player)))
        continue;
      CrosshairPush push{};
      push.centre[0] = m_crosshair.x[player];
      push.centre[1] = m_crosshair.y[player];
      push.extent[0] = static_cast<float>(extent.width);
      push.extent[1] = static_cast<float>(extent.height);
      push.colour[0] = player == 0 ? 1.0f : 0.0f;
      push.colour[1] = player == 0 ? 0.0f : 1.0f;
      push.colour[3] = 1.0f;
      push.scale = scale;
      vkCmdPushConstants(cmd, m_crosshairLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), &push);
      // Twelve vertices, four triangles, per player, generated by the vertex shader from the
      // pushed centre and scale.
      vkCmdDraw(cmd, 12, 1, 0, 0);
    }
    EndColourPass(cmd);
  }

  bool CVulkan2D::CreateCrosshairPipeline()
  {
    VkDevice device = Device();
    m_crosshairVertex = CreateShaderModule(device, Shaders::Crosshair_vert, Shaders::Crosshair_vert_size);
    if (!m_crosshairVertex)
    {
      LogError("Vulkan2D: crosshair vertex shader failed to load.");
      return false;
    }
    m_crosshairFragment = CreateShaderModule(device, Shaders::Crosshair_frag, Shaders::Crosshair_frag_size);
    if (!m_crosshairFragment)
    {
      LogError("Vulkan2D: crosshair fragment shader failed to load.");
      return false;
    }
    m_crosshairLayout = CreatePushOnlyLayout(device, VK_SHADER_STAGE_VERTEX_BIT, sizeof(CrosshairPush));
    if (!m_crosshairLayout)
    {
      LogError("Vulkan2D: crosshair pipeline layout creation failed.");
      return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertex = m_crosshairVertex;
    desc.fragment = m_crosshairFragment;
    desc.layout = m_crosshairLayout;
    desc.colourFormat = m_presenter->GetSurfaceFormat();
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    desc.blend = PipelineBlend::StraightAlpha;
    if (CreateGraphicsPipeline(device, m_presenter->GetPipelineCache(), desc, &m_crosshairPipeline) != VK_SUCCESS)
    {
      // The handle is nulled on failure, so DrawCrosshairs sees no pipeline and skips drawing. Its
      // earlier return already covers a missing shader or layout.
      m_crosshairPipeline = VK_NULL_HANDLE;
      LogError("Vulkan2D: crosshair pipeline creation failed.");
      return false;
    }
    return true;
  }

  bool CVulkan2D::CreateBorderPipeline()
  {
    VkDevice device = Device();
    m_borderVertex = CreateShaderModule(device, Shaders::Border_vert, Shaders::Border_vert_size);
    if (!m_borderVertex)
    {
      LogError("Vulkan2D: border vertex shader failed to load.");
      return false;
    }
    m_borderFragment = CreateShaderModule(device, Shaders::Border_frag, Shaders::Border_frag_size);
    if (!m_borderFragment)
    {
      LogError("Vulkan2D: border fragment shader failed to load.");
      return false;
    }
    // The border push block is read by both stages, so the range and every vkCmdPushConstants call
    // name both stage bits.
    m_borderLayout =
        CreatePushOnlyLayout(device, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(BorderPush));
    if (!m_borderLayout)
    {
      LogError("Vulkan2D: border pipeline layout creation failed.");
      return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertex = m_borderVertex;
    desc.fragment = m_borderFragment;
    desc.layout = m_borderLayout;
    desc.colourFormat = m_presenter->GetSurfaceFormat();
    desc.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    if (CreateGraphicsPipeline(device, m_presenter->GetPipelineCache(), desc, &m_borderPipeline) != VK_SUCCESS)
    {
      // Nulled so DrawGunBorder's pipeline check skips the border instead of binding a failed
      // handle.
      m_borderPipeline = VK_NULL_HANDLE;
      LogError("Vulkan2D: border pipeline creation failed.");
      return false;
    }
    return true;
  }

  // Each pipeline is destroyed before its layout and shader modules. Every handle here is created
  // by CreateCrosshairPipeline or CreateBorderPipeline.
  void CVulkan2D::DestroyOverlayResources()
  {
    VkDevice device = Device();
    DestroyHandle(device, m_crosshairPipeline, vkDestroyPipeline);
    DestroyHandle(device, m_crosshairLayout, vkDestroyPipelineLayout);
    DestroyHandle(device, m_crosshairVertex, vkDestroyShaderModule);
    DestroyHandle(device, m_crosshairFragment, vkDestroyShaderModule);
    DestroyHandle(device, m_borderPipeline, vkDestroyPipeline);
    DestroyHandle(device, m_borderLayout, vkDestroyPipelineLayout);
    DestroyHandle(device, m_borderVertex, vkDestroyShaderModule);
    DestroyHandle(device, m_borderFragment, vkDestroyShaderModule);
  }
}
