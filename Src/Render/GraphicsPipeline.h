#pragma once
// The small pipelines of the 2D side (composite, post pass, overlays, backdrop blur): one
// colour attachment through dynamic rendering, no vertex input, dynamic viewport and
// scissor, and the passes they draw in.

#include "Render/GraphicsPipelineState.h"

#include <volk.h>

#include <cstddef>
#include <cstdint>

namespace Vulkan3D
{
  struct GraphicsPipelineDesc
  {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkFormat colourFormat = VK_FORMAT_UNDEFINED;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    PipelineBlend blend = PipelineBlend::None;
  };

  // Null when the code is empty or the driver refuses it.
  VkShaderModule CreateShaderModule(VkDevice device, const uint32_t* code, size_t bytes);
  VkResult CreateGraphicsPipeline(VkDevice device, VkPipelineCache cache, const GraphicsPipelineDesc& desc,
                                  VkPipeline* pipeline);

  // Begins dynamic rendering into one colour view over (0, 0, extent): cleared to
  // clearColour when given, else loading what is there.
  void BeginColourPass(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent, const float* clearColour);
  void EndColourPass(VkCommandBuffer cmd);
  void SetViewport(VkCommandBuffer cmd, float x, float y, float width, float height);
  void SetScissor(VkCommandBuffer cmd, int32_t x, int32_t y, uint32_t width, uint32_t height);

  template <typename T>
  void DestroyHandle(VkDevice device, T& handle, void (*destroy)(VkDevice, T, const VkAllocationCallbacks*))
  {
    if (handle && device && destroy)
      destroy(device, handle, nullptr);
    handle = VK_NULL_HANDLE;
  }
}
