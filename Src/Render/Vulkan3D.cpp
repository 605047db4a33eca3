// The 3D renderer's life: settings, set-up, the prepared frame, line of sight and teardown.

#include "Render/Vulkan3D.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "Render/GraphicsPipeline.h"
#include "Render/Vulkan2D.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render3d_shaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Vulkan3D
{
  namespace
  {
    // Returns getenv's value, or an empty string when the variable is unset, so callers can build
    // a std::string or call strcmp on it without a null check.
    const char* EnvExact(const char* name)
    {
      const char* v = std::getenv(name);
      return v ? v : "";
    }

    // Indexed by m_alphaSortMode, 0 to 2, through AlphaSortModeName.
    const char* kModeNames[3] = {"two layers, subpass composite", "per-pixel sorted A-buffer", "arcade checkerboard, half resolution"};
  }

  // Reads the settings that need no device: config values first, then TSLR_ environment variables
  // that override them, and finally the MSAA request, which queries the presenter's physical
  // device.
  CVulkan3D::CVulkan3D(Util::Config::Node& config, const std::string& gameName, CVulkanPresenter* presenter, CVulkan2D* compositor)
    : m_config(config), m_presenter(presenter), m_compositor(compositor), m_gameName(gameName), m_textures(gameName)
  {
    m_wideScreen = config["WideScreen"].ReadAsOr<bool>(false);
    m_noWhiteFlash = config["NoWhiteFlash"].ReadAsOr<bool>(false);
    // Out-of-range config values are clamped to 0..2. The environment override accepts only one
    // character from '0' to '2', so "3" or "10" leave the config value in place.
    m_alphaSortMode = std::clamp(config["AlphaSortMode"].ReadAsOr<int>(0), 0, 2);
    const std::string sort = EnvExact("TSLR_ALPHA_SORT");
    if (sort.size() == 1 && sort[0] >= '0' && sort[0] <= '2')
      m_alphaSortMode = sort[0] - '0';
    // On only for the exact string "1".
    m_checkerRaw = std::strcmp(EnvExact("TSLR_CHECKER_RAW"), "1") == 0;
    bool instances = config["InstanceInterpolation"].ReadAsOr<bool>(false);
    const std::string inst = EnvExact("TSLR_INST_INTERP");
    // Any single character decides: "1" turns it on, and anything else such as "0" or "x" turns it
    // off. An empty or longer value keeps the config setting.
    if (inst.size() == 1)
      instances = inst == "1";
    m_interpolator.SetInstanceInterpolation(instances);
    ReadMsaa();
  }

  CVulkan3D::~CVulkan3D() { Teardown(); }

  // Accepts 2, 4 or 8 samples from the MSAA setting; any other value returns at once and leaves
  // m_msaaSamples at 1. The count is kept only when the RGBA8 colour format supports it, the
  // sampleable D32 depth format supports it, and the presenter's queue family has compute. Without
  // a presenter all three checks stay false.
  void CVulkan3D::ReadMsaa()
  {
    const int n = m_config["MSAA"].ReadAsOr<int>(0);
    if (n != 2 && n != 4 && n != 8)
      return;
    bool colourOk = false, depthOk = false, compute = false;
    if (m_presenter && m_presenter->GetPhysicalDevice())
    {
      VkPhysicalDevice gpu = m_presenter->GetPhysicalDevice();
      VkImageFormatProperties props{};
      if (vkGetPhysicalDeviceImageFormatProperties(gpu, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, &props) == VK_SUCCESS)
        colourOk = (props.sampleCounts & static_cast<VkSampleCountFlags>(n)) != 0;
      if (vkGetPhysicalDeviceImageFormatProperties(gpu, VK_FORMAT_D32_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0,
                                                   &props) == VK_SUCCESS)
        depthOk = (props.sampleCounts & static_cast<VkSampleCountFlags>(n)) != 0;
      uint32_t count = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, nullptr);
      std::vector<VkQueueFamilyProperties> families(count);
      vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, families.data());
      const uint32_t family = m_presenter->GetQueueFamily();
      // The family < count test guards against an index past the reported families.
      compute = family < count && (families[family].queueFlags & VK_QUEUE_COMPUTE_BIT);
    }
    LogInfo("Vulkan: MSAA %dx requested - colour format supported: %s, depth format supported: %s, compute queue: %s.", n,
            colourOk ? "yes" : "NO", depthOk ? "yes" : "NO", compute ? "yes" : "NO");
    if (colourOk && depthOk && compute)
      m_msaaSamples = static_cast<uint32_t>(n);
    else
      LogError("Vulkan: %dx MSAA requires a sampleable depth image and a compute queue for the line-of-sight readback; using 1x.", n);
  }

  // Picks the drawn rectangle. With an internal resolution the scene is drawn at the origin and
  // fills its own target; otherwise it is drawn at the window's offset and size inside the total
  // area. Widescreen reaches the walker only in the second case.
  void CVulkan3D::SetViewportState()
  {
    if (m_internalWidth && m_internalHeight)
    {
      m_drawX = m_drawY = 0;
      m_drawWidth = m_drawTotalWidth = m_internalWidth;
      m_drawHeight = m_drawTotalHeight = m_internalHeight;
    }
    else
    {
      m_drawX = m_xOffset;
      m_drawY = m_yOffset;
      m_drawWidth = m_xRes;
      m_drawHeight = m_yRes;
      m_drawTotalWidth = m_totalXRes;
      m_drawTotalHeight = m_totalYRes;
    }
    m_walker.SetTarget(m_drawX, m_drawY, m_drawWidth, m_drawHeight, m_drawTotalWidth, m_drawTotalHeight,
                       m_wideScreen && !(m_internalWidth && m_internalHeight));
  }

  // Stores the window geometry and re-reads the resolution, filter and interpolation settings on
  // every call. Device objects are made only on the first call, since an existing m_sceneLayout
  // returns early. Returns 0 on success and 1 on failure.
  int CVulkan3D::Init(int32_t xOffset, int32_t yOffset, int32_t xRes, int32_t yRes, int32_t totalXRes, int32_t totalYRes, int32_t)
  {
    m_xOffset = xOffset;
    m_yOffset = yOffset;
    m_xRes = xRes;
    m_yRes = yRes;
    m_totalXRes = totalXRes;
    m_totalYRes = totalYRes;
    m_wideScreen = m_config["WideScreen"].ReadAsOr<bool>(false);
    const int internal = m_config["InternalResolution"].ReadAsOr<int>(0);
    if (internal >= 1)
    {
      // A value of 1 selects 496x384, any larger value selects 992x768, and widescreen is turned
      // off.
      m_internalWidth = internal == 1 ? 496 : 992;
      m_internalHeight = internal == 1 ? 384 : 768;
      m_wideScreen = false;
    }
    else
      m_internalWidth = m_internalHeight = 0;
    SetViewportState();
    m_targetGeneration = ~0ull;
    m_texFilter = std::clamp(m_config["TexFilter"].ReadAsOr<int>(0), 0, 2);
    m_quadInterpolation = m_config["QuadInterpolation"].ReadAsOr<bool>(true);
    const std::string quad = EnvExact("TSLR_QUAD_INTERP");
    // An empty or longer value keeps the config setting; any single character other than '0' turns
    // it on.
    if (quad.size() == 1)
      m_quadInterpolation = quad != "0";
    LogInfo("Vulkan: quad interpolation %s.", m_quadInterpolation ? "exact (four-corner solve)" : "fast (hardware triangle)");
    if (m_sceneLayout)
      return 0;
    if (!m_presenter || !m_textures.Init(m_presenter))
    {
      LogError("Vulkan3D: texture cache init failed.");
      return 1;
    }
    if (!CreateBuffers())
      return 1;
    // The buffers must exist before they are bound. The 1 << 20 here is the material slot size
    // that CreateBuffers rounds up into m_materialStride.
    m_textures.BindSceneBuffers(m_presenter->GetFrameRing().GetBuffer(), 208, m_materialBuffer.buffer, 1u << 20);
    // 64 matches the per-vertex size that CreateBuffers uses for the ROM buffer.
    m_textures.BindVertexBuffers(m_romBuffer.buffer, m_romBuffer.buffer, 64);
    if (!CreatePipelines())
      return 1;
    LogInfo("Vulkan3D: renderer ready%s.", m_subpassComposite ? " (two-subpass scene composite)" : "");
    return 0;
  }

  // Allocates the material, ROM vertex, line-of-sight and quad index buffers. Any failure logs and
  // returns false, leaving the buffers already made for Teardown to release.
  bool CVulkan3D::CreateBuffers()
  {
    CVulkanAllocator& alloc = m_presenter->GetAllocator();
    const uint64_t align = std::max<uint64_t>(m_presenter->GetStorageOffsetAlignment(), 1);
    // 1 MiB is rounded up to the storage offset alignment so the second copy starts on an aligned
    // offset; an alignment of 0 is treated as 1.
    m_materialStride = ((1u << 20) + align - 1) / align * align;
    if (!alloc.CreateBuffer(m_materialStride * 2, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, m_materialBuffer) ||
        !m_materialBuffer.mapped)
    {
      LogError("Vulkan3D: material buffer allocation failed.");
      return false;
    }
    // A storage buffer bound whole stays within the device's range.
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(m_presenter->GetPhysicalDevice(), &props);
    // At 64 bytes a vertex, a range of 2^27 bytes caps the buffer at 2,097,152 vertices, while a 4
    // GiB range leaves the 6,000,000 ceiling, which is 384,000,000 bytes.
    m_romCapacity = std::min<size_t>(6000000, props.limits.maxStorageBufferRange / 64);
    m_walker.SetRomVertexCapacity(m_romCapacity);
    const uint64_t romBytes = static_cast<uint64_t>(m_romCapacity) * 64;
    // A host-visible, device-local buffer is tried first; if that fails, plain device-local memory
    // is tried before giving up.
    if (!alloc.CreateBuffer(romBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                              VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                            m_romBuffer, true))
    {
      if (!alloc.CreateBuffer(romBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                              VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, m_romBuffer))
      {
        LogError("Vulkan3D: ROM vertex buffer allocation failed (%llu MB for %u vertices).",
                 static_cast<unsigned long long>(romBytes >> 20), static_cast<unsigned>(m_romCapacity));
        return false;
      }
    }
    if (m_romBuffer.mapped && !std::getenv("TSLR_ROM_STAGING"))
      LogInfo("Vulkan: ROM vertex buffer is host-visible (UMA direct write).");
    if (!alloc.CreateBuffer(32, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, m_losBuffer))
    {
      LogError("Vulkan3D: line-of-sight buffer allocation failed.");
      return false;
    }
    // Two frame slots of four floats each, 32 bytes in all, are cleared to zero.
    std::memset(m_losBuffer.mapped, 0, 32);
    // 0x30000 bytes holds 16384 quads × 6 indices × 2 bytes, which the log reports as 192 KB.
    if (!alloc.CreateBuffer(0x30000, VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, m_indexBuffer))
    {
      LogError("Vulkan3D: quad index buffer allocation failed (%llu KB).", 192ull);
      return false;
    }
    if (!m_indexBuffer.mapped)
    {
      LogError("Vulkan3D: quad index buffer is not mapped.");
      return false;
    }
    auto* idx = static_cast<uint16_t*>(m_indexBuffer.mapped);
    // Each quad q is split into the triangles (4q, 4q+1, 4q+2) and (4q, 4q+2, 4q+3). The last quad
    // uses 65532 to 65535, so every index fits in 16 bits.
    for (uint32_t q = 0; q < 16384; q++)
    {
      const uint16_t b = static_cast<uint16_t>(4 * q);
      const uint16_t six[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2), b, static_cast<uint16_t>(b + 2),
                               static_cast<uint16_t>(b + 3)};
      std::memcpy(idx + 6 * q, six, sizeof(six));
    }
    return true;
  }

  // Returns a null handle when vkCreateShaderModule fails, leaving the caller to report it.
  VkShaderModule CVulkan3D::LoadModule(const uint32_t* code, size_t size)
  {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = size;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(m_presenter->GetDevice(), &info, nullptr, &module) != VK_SUCCESS)
      return VK_NULL_HANDLE;
    return module;
  }

  // Turns the emulated state into this frame's draw lists, and the order matters. The walker's
  // frame begins and its culling and target are set before Refresh walks the scene. The node flag
  // is stamped on the viewports before interpolation reads them. The HD switches are set before
  // Build, which is given this object as its material-texture source.
  void CVulkan3D::PrepareFrame()
  {
    m_walker.BeginFrame();
    m_wideScreen = m_config["WideScreen"].ReadAsOr<bool>(false) && !(m_internalWidth && m_internalHeight);
    // The stabilizer, 0..3 with a default of 3, takes precedence over widescreen when choosing the
    // culling values.
    const int stabilizer = std::clamp(m_config["ChaseCameraStabilizer"].ReadAsOr<int>(3), 0, 3);
    if (stabilizer > 0)
      m_walker.SetCulling(1.35f, 0.45f);
    else if (m_wideScreen)
      m_walker.SetCulling(1.35f, 0.2f);
    else
      m_walker.SetCulling(1.0f, 0.0f);
    SetViewportState();
    const bool blockCulling = m_blockCulling.load() != 0;
    // With block culling set, the scene is walked again only if NoWhiteFlash is on; otherwise the
    // frame is marked white instead.
    const bool refreshed = !blockCulling || m_noWhiteFlash;
    if (refreshed)
      m_walker.Refresh();
    m_whiteFrame = blockCulling && !m_noWhiteFlash;
    const bool nodeFlag = m_nodeFlag.load() != 0;
    // The const_cast writes through the walker's read-only viewport list.
    for (SceneViewport& vp : const_cast<std::vector<SceneViewport>&>(m_walker.currentViewports))
      vp.nodeFlag = nodeFlag;
    m_interpolator.InterpolateFrame(m_walker, m_config);

    const bool load = m_config["LoadHDTextures"].ReadAsOr<bool>(false);
    const bool dump = m_config["DumpHDTextures"].ReadAsOr<bool>(false);
    if (load != m_hdLoading)
    {
      m_hdLoading = load;
      LogInfo("HD textures: loading %s.", load ? "on" : "off");
    }
    if (dump != m_hdDumping)
    {
      m_hdDumping = dump;
      LogInfo("HD textures: dumping %s.", dump ? "on" : "off");
    }
    m_textures.SetHDSwitches(load, dump);
    m_lists.Build(m_walker.currentViewports, this, m_textures.WantsRegionHashes(), m_skipCollapsed);
    // Walker drops count only for a refreshed frame, while draw-list drops are always taken from
    // this frame's build.
    SceneDrops drops = refreshed ? m_walker.FrameDrops() : SceneDrops();
    drops.draws = m_lists.DroppedDraws();
    m_dropReport.Add(drops, CSceneDropReport::Clock::now());
    if (m_resetPending)
    {
      m_resetPending = false;
      LogInfo("Vulkan: first prepare after state reset: %zu node(s), %u draw(s), current=%d, blockCulling=%d, noWhiteFlash=%d.",
              m_walker.currentViewports.size(), m_lists.DrawCount(), refreshed ? 1 : 0, blockCulling ? 1 : 0,
              m_noWhiteFlash ? 1 : 0);
    }
  }

  // Hashes the mesh's texture rectangle; a zero hash yields -1 without dumping. Dumping happens
  // whenever it is switched on, independent of loading, and a slot is looked up only while loading
  // is on.
  int32_t CVulkan3D::HDSlot(const Div3O::Mesh& mesh, const R3DMaterial& material)
  {
    const uint64_t hash =
      m_textures.HashRegion(material.texturePage, material.texX, material.texY, mesh.texWidth, mesh.texHeight, mesh.texFormat);
    if (hash == 0)
      return -1;
    if (m_hdDumping)
      m_textures.DumpRegion(hash, material.texturePage, material.texX, material.texY, mesh.texWidth, mesh.texHeight, mesh.texFormat,
                            mesh.alphaTest || mesh.textureAlpha);
    return m_hdLoading ? m_textures.FindHDSlot(hash, mesh.wrapModeX, mesh.wrapModeY) : -1;
  }

  // Counts every textured draw by the upload state of its region. It logs the first 12 draws whose
  // region has no upload at all, saying whether the game wrote any tile of that region.
  void CVulkan3D::NoteTexturedDraw(const R3DMaterial& m)
  {
    const RegionUploadState state = m_textures.GetRegionState(m.texturePage, m.texX, m.texY, m.texWidth, m.texHeight);
    m_textures.CountDraw(state);
    if (state != RegionUploadState::None || m_unuploadedReports >= 12)
      return;
    m_unuploadedReports++;
    const int written = m_textures.CountWrittenTiles(m.texturePage, m.texX, m.texY, m.texWidth, m.texHeight);
    LogInfo("Vulkan: unuploaded region %u - page %d, rect (%d,%d %dx%d)%s; game wrote %u of %u tile(s) in it, so this is %s.",
            m_unuploadedReports, m.texturePage, m.texX, m.texY, m.texWidth, m.texHeight,
            (m.texX + m.texWidth > 2048 || m.texY + m.texHeight > 1024) ? " WHICH RUNS PAST THE PAGE EDGE" : "",
            static_cast<unsigned>(written),
            static_cast<unsigned>(m_textures.CountTiles(m.texturePage, m.texX, m.texY, m.texWidth, m.texHeight)),
            written > 0 ? "a region that was written and did not reach the GPU (a bug here)"
                        : "a region the game never filled (faithful, not a bug here)");
  }

  // The pending flag makes the next PrepareFrame log one summary line.
  void CVulkan3D::ResetState()
  {
    m_resetPending = true;
    m_walker.ResetState();
    m_interpolator.Reset();
  }

  // Only marks the rectangle dirty in the texture cache; nothing is copied here.
  void CVulkan3D::UploadTextures(uint32_t, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
  {
    m_textures.MarkRegionDirty(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
  }

  void CVulkan3D::AttachMemory(const uint32_t* low, const uint32_t* high, const uint32_t* polygonRAM, const uint32_t* vrom,
                               const uint16_t* textureRAM)
  {
    m_walker.AttachMemory(low, high, polygonRAM, vrom);
    m_textures.AttachTextureRam(textureRAM);
  }

  void CVulkan3D::SetStepping(int step)
  {
    // The steps 0x15, 0x20 and 0x21 pass through unchanged, and any other step becomes 0x10.
    m_walker.SetStep(step == 0x15 || step == 0x20 || step == 0x21 ? step : 0x10);
  }

  // Reads the results for this frame's slot (frame index & 1) if one was recorded. It clears the
  // slot's pending flag and advances the serial even when nothing was read.
  void CVulkan3D::CollectLineOfSight()
  {
    if (!m_presenter)
      return;
    const uint32_t frame = m_presenter->GetFrameIndex() & 1;
    if (m_losPending[frame] && m_losBuffer.mapped)
    {
      float values[4];
      std::memcpy(values, static_cast<const float*>(m_losBuffer.mapped) + 4 * frame, sizeof(values));
      std::lock_guard<std::mutex> lock(m_losMutex);
      for (int i = 0; i < 4; i++)
      {
        // The value is scaled by 1000, then the lowest bit marks an exact zero: 0.0 becomes the
        // bit pattern 1, the smallest positive denormal, and any other value has bit 0 cleared.
        float v = values[i] / 0.001f;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        bits = values[i] == 0.0f ? (bits | 1u) : (bits & ~1u);
        std::memcpy(&m_los[i], &bits, 4);
      }
    }
    m_losPending[frame] = 0;
    m_frameSerial++;
  }

  float CVulkan3D::GetLineOfSight(int index)
  {
    // The unsigned cast rejects negatives with the same test, since -1 becomes 0xFFFFFFFF.
    if (static_cast<unsigned>(index) >= 4)
      return 0.0f;
    std::lock_guard<std::mutex> lock(m_losMutex);
    return m_los[index];
  }

  // Waits for the device to go idle, then releases the textures, targets, buffers, pipelines, the
  // scene pass, the sorted-transparency and line-of-sight objects, the layouts and the shaders.
  // Without a presenter or device it returns at once. m_presenter is cleared at the end, so a
  // later call, such as from the destructor, does nothing.
  void CVulkan3D::Teardown()
  {
    if (!m_presenter || !m_presenter->GetDevice())
      return;
    VkDevice device = m_presenter->GetDevice();
    vkDeviceWaitIdle(device);
    m_textures.Release();
    DestroyTargets();
    LogInfo("Vulkan3D: teardown - textures and targets released.");
    CVulkanAllocator& alloc = m_presenter->GetAllocator();
    for (VulkanBuffer* b : {&m_romBuffer, &m_materialBuffer, &m_losBuffer, &m_dynamicBuffer, &m_indexBuffer})
      if (b->buffer)
        alloc.DestroyBuffer(*b);
    LogInfo("Vulkan3D: teardown - buffers released.");
    for (auto& layer : m_scenePipelines)
      for (auto& overlay : layer)
        for (VkPipeline& p : overlay)
          if (p)
            vkDestroyPipeline(device, p, nullptr), p = VK_NULL_HANDLE;
    if (m_fogPipeline)
      vkDestroyPipeline(device, m_fogPipeline, nullptr);
    m_fogPipeline = VK_NULL_HANDLE;
    DestroyScenePass();
    for (auto& overlay : m_sortedPipelines)
      for (VkPipeline& p : overlay)
        DestroyHandle(device, p, vkDestroyPipeline);
    DestroyHandle(device, m_resolvePipeline, vkDestroyPipeline);
    DestroyHandle(device, m_resolveLayout, vkDestroyPipelineLayout);
    DestroyHandle(device, m_sortedPool, vkDestroyDescriptorPool);
    m_sortedSet = VK_NULL_HANDLE;
    DestroyHandle(device, m_sortedFrag, vkDestroyShaderModule);
    DestroyHandle(device, m_resolveFrag, vkDestroyShaderModule);
    DestroyLineOfSightObjects();
    // Layouts are destroyed after the pipelines built on them.
    if (m_sceneLayout)
      vkDestroyPipelineLayout(device, m_sceneLayout, nullptr);
    if (m_fogLayout)
      vkDestroyPipelineLayout(device, m_fogLayout, nullptr);
    if (m_sortedLayout)
      vkDestroyDescriptorSetLayout(device, m_sortedLayout, nullptr);
    m_sceneLayout = m_fogLayout = VK_NULL_HANDLE;
    m_sortedLayout = VK_NULL_HANDLE;
    for (VkShaderModule* m : {&m_sceneVert, &m_sceneFrag, &m_fogVert, &m_fogFrag})
      if (*m)
        vkDestroyShaderModule(device, *m, nullptr), *m = VK_NULL_HANDLE;
    LogInfo("Vulkan3D: teardown - pipelines and shaders released.");
    m_presenter = nullptr;
  }

  // Out-of-range modes map to the nearest name.
  const char* AlphaSortModeName(int mode) { return kModeNames[std::clamp(mode, 0, 2)]; }
}
