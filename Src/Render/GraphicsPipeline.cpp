/*
 * Helpers for the 2D pipelines and passes: shader modules, one-attachment pipelines built through
 * GraphicsPipelineState, and the recording of dynamic rendering with its viewport and scissor.
 * BeginColourPass and EndColourPass each use the core entry point when it is loaded and the KHR
 * one otherwise, so a pass begun here is ended with EndColourPass.
 */
#include "Render/GraphicsPipeline.h"

namespace Vulkan3D
{
  VkShaderModule CreateShaderModule(VkDevice device, const uint32_t* code, size_t bytes)
  {
    // codeSize is given in bytes, while code is read as 32-bit words.
    if (!device || !code || bytes == 0)
      return VK_NULL_HANDLE;
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS)
      return VK_NULL_HANDLE;
    return module;
  }

  VkResult CreateGraphicsPipeline(VkDevice device, VkPipelineCache cache, const GraphicsPipelineDesc& desc,
                                  VkPipeline* pipeline)
  {
    // Only attachment 0 gets a blend mode and a format here; everything else keeps the state's
    // defaults.
    GraphicsPipelineState state(desc.vertex, desc.fragment, desc.layout);
    state.assembly.topology = desc.topology;
    state.SetBlend(0, desc.blend);
    state.colourFormats[0] = desc.colourFormat;
    // pipeline must not be null; on failure it receives null.
    return state.Create(device, cache, *pipeline);
  }

  void BeginColourPass(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent, const float* clearColour)
  {
    VkRenderingAttachmentInfo colour{};
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // A null clearColour keeps the image's contents, so a pass can draw over an earlier one.
    colour.loadOp = clearColour ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clearColour)
    {
      for (int i = 0; i < 4; i++)
        colour.clearValue.color.float32[i] = clearColour[i];
    }
    VkRenderingInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    // The render area's offset stays (0, 0) from the zero-initialised struct.
    info.renderArea.extent = extent;
    info.layerCount = 1;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &colour;
    // Core vkCmdBeginRendering is null when it was not loaded; the extension's entry point is used
    // instead.
    if (vkCmdBeginRendering)
      vkCmdBeginRendering(cmd, &info);
    else
      vkCmdBeginRenderingKHR(cmd, &info);
  }

  void EndColourPass(VkCommandBuffer cmd)
  {
    if (vkCmdEndRendering)
      vkCmdEndRendering(cmd);
    else
      vkCmdEndRenderingKHR(cmd);
  }

  void SetViewport(VkCommandBuffer cmd, float x, float y, float width, float height)
  {
    VkViewport viewport{ x, y, width, height, 0.0f, 1.0f };
    vkCmdSetViewport(cmd, 0, 1, &viewport);
  }

  void SetScissor(VkCommandBuffer cmd, int32_t x, int32_t y, uint32_t width, uint32_t height)
  {
    VkRect2D scissor{ { x, y }, { width, height } };
    vkCmdSetScissor(cmd, 0, 1, &scissor);
  }
}
