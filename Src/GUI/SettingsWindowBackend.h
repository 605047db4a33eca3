#pragma once
// The Vulkan side of the settings window: Dear ImGui's Vulkan back end on the window's
// presenter, box-art covers as textures, the ambient cover backdrop, the frosted-glass
// panel backdrop, and recording and presenting each frame.

#include "Render/VulkanMemory.h"

#include <imgui.h>
#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CVulkanPresenter;
class PlatformWindow;
class UiBlur;

struct SettingsWindowResult
{
  bool ok = false;
  std::string error;
};

struct CoverUploadResult
{
  ImTextureID textureId = ImTextureID();
  std::string error;
};

class CSettingsWindowBackend
{
public:
  // Dear ImGui's back end creates a pool of this many sets, and its font atlas takes a few.
  static constexpr uint32_t kDescriptorPoolSets = 128;
  static constexpr uint32_t kAtlasReserve = 8;

  CSettingsWindowBackend();
  ~CSettingsWindowBackend();
  CSettingsWindowBackend(const CSettingsWindowBackend&) = delete;
  CSettingsWindowBackend& operator=(const CSettingsWindowBackend&) = delete;

  SettingsWindowResult Init(PlatformWindow* window, CVulkanPresenter* presenter);
  bool BeginFrame();
  ImTextureID GetFrostedBackdrop();
  void SetBackdropCover(ImTextureID textureId);
  void EndFrame(ImDrawData* drawData);
  CoverUploadResult UploadCover(const uint8_t* rgba, int width, int height);
  void ReleaseCover(ImTextureID textureId);
  void Teardown();
  void Shutdown();

  bool IsInitialised() const { return m_initialised; }
  bool HasFrostedGlass() const { return m_blur != nullptr; }
  bool HasAmbientBackdrop() const { return m_backdropPipeline != VK_NULL_HANDLE; }
  size_t CoverCount() const { return m_covers.size(); }
  // Seams for the failure paths of a cover upload: the queue submission's result.
  using SubmitHook = VkResult (*)(VkResult submitted);
  static void SetSubmitHookForTesting(SubmitHook hook);
  uint32_t Registrations() const { return m_registrations; }
  // Lowers the number of sets the host may register, so that a full pool can be reached
  // in a test without a hundred uploads.
  void SetRegistrationLimitForTesting(uint32_t limit) { m_registrationLimit = limit; }

private:
  struct CoverTexture
  {
    VulkanImage image;
    ImTextureID textureId = ImTextureID();
  };

  bool BuildBackdropPipeline();
  void DrawBackdrop(VkCommandBuffer cmd, VkExtent2D extent, const float params[7]);
  ImTextureID Register(VkSampler sampler, VkImageView view);
  void Unregister(ImTextureID textureId);
  void DestroyBackdropPipeline();

  CVulkanPresenter* m_presenter = nullptr;
  PlatformWindow* m_window = nullptr;
  VkSampler m_coverSampler = VK_NULL_HANDLE;
  VkCommandPool m_uploadPool = VK_NULL_HANDLE;
  VkCommandBuffer m_uploadCommands = VK_NULL_HANDLE;
  VkFence m_uploadFence = VK_NULL_HANDLE;
  std::vector<uint8_t> m_imageUsed;
  uint64_t m_swapchainGeneration = 0;
  std::vector<CoverTexture> m_covers;
  std::unique_ptr<UiBlur> m_blur;
  ImTextureID m_backdropCover = ImTextureID();
  ImTextureID m_frostedTextureId = ImTextureID();
  VkImageView m_frostedView = VK_NULL_HANDLE;
  uint32_t m_frostedGeneration = 0;
  // The cover chosen for the backdrop; each frame slot's set holds the view it was last
  // written with, and only the set of the slot being recorded is ever rewritten (the other
  // slot's frame may still be reading its own).
  VkImageView m_boundCoverView = VK_NULL_HANDLE;
  VkImageView m_setCoverView[2] = {};
  VkShaderModule m_quadShader = VK_NULL_HANDLE;
  VkShaderModule m_backdropShader = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_backdropSetLayout = VK_NULL_HANDLE;
  VkDescriptorPool m_backdropPool = VK_NULL_HANDLE;
  VkDescriptorSet m_backdropSets[2] = {};
  VkPipelineLayout m_backdropLayout = VK_NULL_HANDLE;
  VkPipeline m_backdropPipeline = VK_NULL_HANDLE;
  uint64_t m_backdropKey = 0;
  bool m_backdropRecorded = false;
  bool m_initialised = false;
  bool m_imguiBackend = false;
  uint32_t m_registrations = 0;
  uint32_t m_registrationLimit = kDescriptorPoolSets - kAtlasReserve;
};
