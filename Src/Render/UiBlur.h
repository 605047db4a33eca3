#pragma once
// The frosted-glass backdrop of the user-interface panels: the window's picture blurred
// at half size by a dual-filter (Kawase) chain, colour-graded and lightly grained. Each
// window with frosted panels owns one, used only with its own presenter.

#include "Render/VulkanMemory.h"

#include <volk.h>

#include <cstdint>
#include <vector>

class CVulkanPresenter;

class UiBlur
{
public:
  explicit UiBlur(CVulkanPresenter* presenter);
  ~UiBlur();
  UiBlur(const UiBlur&) = delete;
  UiBlur& operator=(const UiBlur&) = delete;

  // Makes the chain match a source of this size in the swapchain's format; false when it
  // cannot be had (the panels then fall back to a plain tint).
  bool EnsureChain(VkExtent2D extent);
  // Blurs the given swapchain image, which is in colour-attachment layout and stays in it.
  void Record(VkCommandBuffer cmd, VkImage swapchainImage);
  // Hands every Vulkan object to the presenter's release queue; the next EnsureChain
  // rebuilds.
  void Release();

  VkImageView FrostView() const { return m_frost.view; }
  VkImage FrostImage() const { return m_frost.image; }
  VkSampler Sampler() const { return m_sampler; }
  uint32_t Generation() const { return m_generation; }
  VkExtent2D FrostExtent() const { return { m_frost.width, m_frost.height }; }
  bool ChainReady() const { return m_chainReady; }

  void SetLightMode(bool light) { m_lightMode = light; }
  bool LightMode() const { return m_lightMode; }
  float Saturation() const { return m_saturation; }
  float Grain() const { return m_grain; }
  float Knee() const { return m_knee; }

private:
  bool BuildPipelines();
  bool BuildChain(VkExtent2D extent, VkFormat format);
  bool MakeSets();
  void RetireChain();
  void DestroyAll();
  void Pass(VkCommandBuffer cmd, VulkanImage& target, uint32_t& layout, VkPipeline pipeline, uint32_t set,
            bool clear, const void* push, uint32_t pushBytes);

  CVulkanPresenter* m_presenter;
  VulkanImage m_levelA, m_levelB, m_frost;
  uint32_t m_layoutA = 0, m_layoutB = 0, m_layoutFrost = 0;
  VkFormat m_format = VK_FORMAT_UNDEFINED;
  VkExtent2D m_sourceExtent{ 0, 0 };
  uint32_t m_generation = 0;
  VkSampler m_sampler = VK_NULL_HANDLE;
  VkShaderModule m_quad = VK_NULL_HANDLE, m_down = VK_NULL_HANDLE, m_up = VK_NULL_HANDLE, m_frostShader = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
  VkDescriptorPool m_pool = VK_NULL_HANDLE;
  VkDescriptorSet m_sets[3] = {};
  VkPipelineLayout m_pipelineLayout = VK_NULL_HANDLE;
  VkPipeline m_downPipeline = VK_NULL_HANDLE, m_upPipeline = VK_NULL_HANDLE, m_frostPipeline = VK_NULL_HANDLE;
  VkFormat m_pipelineFormat = VK_FORMAT_UNDEFINED;
  float m_saturation = 1.16f;
  float m_grain = 1.0f / 170.0f;
  float m_knee = 0.72f;
  bool m_lightMode = true;
  bool m_pipelinesBuilt = false;
  bool m_chainReady = false;
};
