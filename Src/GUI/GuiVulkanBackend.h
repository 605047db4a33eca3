#pragma once
// The ImGui Vulkan backend on the presenter's device, shared by the settings window and
// the in-game panel: both draw with dynamic rendering into the swapchain's format.

#include <imgui_impl_vulkan.h>

#include <cstdint>

class CVulkanPresenter;

// format must outlive the ImGui_ImplVulkan_Init call that takes the result.
ImGui_ImplVulkan_InitInfo GuiVulkanBackendInfo(CVulkanPresenter& presenter, uint32_t poolSets, uint32_t imageCount,
                                               const VkFormat& format, void (*check)(VkResult));
