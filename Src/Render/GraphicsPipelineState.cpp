/*
 * Holds the fixed-function state of a two-stage graphics pipeline, with defaults that callers can
 * edit. The constructor fills in a vertex and a fragment stage, triangle strips, filled polygons
 * without culling and one sample. SetBlend changes the blending of one colour attachment. Create
 * assembles the create info from these members when it is called, with the viewport and scissor
 * always dynamic, so all state must be set before Create.
 */
#include "Render/GraphicsPipelineState.h"

namespace Vulkan3D
{
  GraphicsPipelineState::GraphicsPipelineState(VkShaderModule vertex, VkShaderModule fragment, VkPipelineLayout pipelineLayout)
    : layout(pipelineLayout)
  {
    for (auto& stage : stages)
    {
      stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
      // Both stages use the entry point main.
      stage.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Fill mode still requires a line width of 1.
    raster.lineWidth = 1.0f;
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Only the sType is set here; the depth state reaches the driver only when hasDepthState is
    // true.
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // Every attachment writes all four channels; SetBlend decides whether blending is on.
    for (auto& attachment : attachments)
      attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  }

  void GraphicsPipelineState::SetBlend(uint32_t attachment, PipelineBlend blend)
  {
    VkPipelineColorBlendAttachmentState& state = attachments[attachment];
    state.blendEnable = blend == PipelineBlend::None ? VK_FALSE : VK_TRUE;
    // None turns blending off and leaves the other factors as they were.
    if (blend == PipelineBlend::None)
      return;
    // StraightAlpha multiplies the source colour by its alpha, while any other mode takes the
    // colour as it is. Over a destination of 1, a source of 0.5 with alpha 0.5 gives 0.25 + 0.5 =
    // 0.75 under StraightAlpha and 0.5 + 0.5 = 1 otherwise.
    state.srcColorBlendFactor = blend == PipelineBlend::StraightAlpha ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
    state.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    state.colorBlendOp = VK_BLEND_OP_ADD;
    state.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    state.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    state.alphaBlendOp = VK_BLEND_OP_ADD;
  }

  VkResult GraphicsPipelineState::Create(VkDevice device, VkPipelineCache cache, VkPipeline& out) const
  {
    out = VK_NULL_HANDLE;
    // Fails before the driver is called when colourCount is larger than the attachment arrays.
    if (colourCount > kMaxColourAttachments)
      return VK_ERROR_INITIALIZATION_FAILED;
    // No vertex bindings or attributes: these pipelines read no vertex buffers.
    VkPipelineVertexInputStateCreateInfo vertexInput{};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Counts of one with no rectangles, because both are set while recording.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineColorBlendStateCreateInfo colourBlend{};
    colourBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colourBlend.attachmentCount = colourCount;
    colourBlend.pAttachments = attachments;
    const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = colourCount;
    rendering.pColorAttachmentFormats = colourFormats;
    rendering.depthAttachmentFormat = depthFormat;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // The rendering formats are chained only when there is no render pass, which is the dynamic
    // rendering case.
    info.pNext = renderPass ? nullptr : &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = hasDepthState ? &depth : nullptr;
    info.pColorBlendState = &colourBlend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = renderPass;
    info.subpass = subpass;
    // out is null both before the call and after a failure.
    const VkResult result = vkCreateGraphicsPipelines(device, cache, 1, &info, nullptr, &out);
    if (result != VK_SUCCESS)
      out = VK_NULL_HANDLE;
    return result;
  }
}
