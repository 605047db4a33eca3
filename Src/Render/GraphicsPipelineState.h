#pragma once
// The fixed-function state of every graphics pipeline here, filled with what they share:
// no vertex input (positions come from the vertex index or storage buffers), one dynamic
// viewport and scissor, filled polygons without culling, one sample, no depth state, colour
// written whole without blending. A pipeline changes the fields it needs, then creates.

#include <volk.h>

#include <cstdint>

namespace Vulkan3D
{
  enum class PipelineBlend
  {
    None,
    // source alpha / one minus source alpha on colour; one / one minus source alpha on alpha
    StraightAlpha,
    // one / one minus source alpha on colour and alpha
    Premultiplied,
  };

  struct GraphicsPipelineState
  {
    static constexpr uint32_t kMaxColourAttachments = 3;

    GraphicsPipelineState(VkShaderModule vertex, VkShaderModule fragment, VkPipelineLayout pipelineLayout);

    void SetBlend(uint32_t attachment, PipelineBlend blend);

    // Null on failure.
    VkResult Create(VkDevice device, VkPipelineCache cache, VkPipeline& out) const;

    // [0] vertex, [1] fragment.
    VkPipelineShaderStageCreateInfo stages[2]{};
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    VkPipelineRasterizationStateCreateInfo raster{};
    VkPipelineMultisampleStateCreateInfo multisample{};
    // Given to the pipeline only with hasDepthState.
    VkPipelineDepthStencilStateCreateInfo depth{};
    bool hasDepthState = false;
    VkPipelineColorBlendAttachmentState attachments[kMaxColourAttachments]{};
    VkFormat colourFormats[kMaxColourAttachments]{};
    uint32_t colourCount = 1;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    // Null draws through dynamic rendering into colourFormats and depthFormat.
    VkRenderPass renderPass = VK_NULL_HANDLE;
    uint32_t subpass = 0;
  };
}
