// The shared fixed-function state: what it starts from, the blend modes, and pipelines made
// from it on a windowless device with validation on.

#include "Render/GraphicsPipelineState.h"

#include "HeadlessDevice.h"
#include "kestrel_render2d_shaders.h"

#include "Render/GraphicsPipeline.h"
#include "Render/PipelineLayout.h"

#include <gtest/gtest.h>

using namespace Vulkan3D;

namespace
{
  // Every colour channel: the write mask each attachment starts with and must keep after SetBlend.
  constexpr VkColorComponentFlags kAll =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

  // Built from null handles with no device, so this checks only the defaults the constructor fills
  // in.
  TEST(GraphicsPipelineStateTest, StartsFromTheSharedState)
  {
    const GraphicsPipelineState state(VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE);
    EXPECT_EQ(state.stages[0].stage, VK_SHADER_STAGE_VERTEX_BIT);
    EXPECT_EQ(state.stages[1].stage, VK_SHADER_STAGE_FRAGMENT_BIT);
    EXPECT_STREQ(state.stages[0].pName, "main");
    EXPECT_STREQ(state.stages[1].pName, "main");
    EXPECT_EQ(state.assembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
    EXPECT_EQ(state.raster.cullMode, static_cast<VkCullModeFlags>(VK_CULL_MODE_NONE));
    EXPECT_EQ(state.raster.lineWidth, 1.0f);
    EXPECT_EQ(state.multisample.rasterizationSamples, VK_SAMPLE_COUNT_1_BIT);
    EXPECT_FALSE(state.hasDepthState);
    EXPECT_EQ(state.colourCount, 1u);
    // Every attachment slot is checked, not just the first colourCount, so each starts opaque with
    // all channels written.
    for (const auto& attachment : state.attachments)
    {
      EXPECT_EQ(attachment.colorWriteMask, kAll);
      EXPECT_EQ(attachment.blendEnable, VK_FALSE);
    }
  }

  // SetBlend changes only the attachment at the index given, and attachment 0 must stay unblended.
  // Straight alpha and premultiplied differ only in the source colour factor, SRC_ALPHA against
  // ONE; both take ONE for source alpha and ONE_MINUS_SRC_ALPHA for both destination factors.
  TEST(GraphicsPipelineStateTest, BlendModesSetTheirFactors)
  {
    struct Case
    {
      PipelineBlend blend;
      VkBool32 enabled;
      VkBlendFactor srcColour;
    };
    // For None the source factor expected is ZERO, the value of a zero-filled attachment.
    const Case cases[] = {{PipelineBlend::None, VK_FALSE, VK_BLEND_FACTOR_ZERO},
                          {PipelineBlend::StraightAlpha, VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA},
                          {PipelineBlend::Premultiplied, VK_TRUE, VK_BLEND_FACTOR_ONE}};
    for (const Case& c : cases)
    {
      SCOPED_TRACE(static_cast<int>(c.blend));
      GraphicsPipelineState state(VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE);
      state.SetBlend(1, c.blend);
      const VkPipelineColorBlendAttachmentState& a = state.attachments[1];
      EXPECT_EQ(a.blendEnable, c.enabled);
      EXPECT_EQ(a.srcColorBlendFactor, c.srcColour);
      EXPECT_EQ(a.colorWriteMask, kAll);
      EXPECT_EQ(state.attachments[0].blendEnable, VK_FALSE);
      // Factors are compared only when blending is on, since Vulkan ignores them when blendEnable
      // is false.
      if (c.enabled)
      {
        EXPECT_EQ(a.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(a.srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
        EXPECT_EQ(a.dstAlphaBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(a.colorBlendOp, VK_BLEND_OP_ADD);
        EXPECT_EQ(a.alphaBlendOp, VK_BLEND_OP_ADD);
      }
    }
  }

  // Each device test gets the Border vertex and fragment modules and a layout with no sets and a
  // 16-byte push constant range for both stages. Whatever handles a test made are destroyed in
  // TearDown, and any validation message fails the test.
  class GraphicsPipelineDeviceTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      if (!m_device.Ready())
        GTEST_SKIP() << m_device.error;
      VkDevice device = m_device.device;
      m_vertex = CreateShaderModule(device, Shaders::Border_vert, Shaders::Border_vert_size);
      m_fragment = CreateShaderModule(device, Shaders::Border_frag, Shaders::Border_frag_size);
      ASSERT_NE(m_vertex, VK_NULL_HANDLE);
      ASSERT_NE(m_fragment, VK_NULL_HANDLE);
      const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
      ASSERT_EQ(CreatePipelineLayout(device, {}, {&push, 1}, m_layout), VK_SUCCESS);
      ASSERT_NE(m_layout, VK_NULL_HANDLE);
    }
    void TearDown() override
    {
      if (!m_device.Ready())
        return;
      VkDevice device = m_device.device;
      DestroyHandle(device, m_pipeline, vkDestroyPipeline);
      DestroyHandle(device, m_pass, vkDestroyRenderPass);
      DestroyHandle(device, m_layout, vkDestroyPipelineLayout);
      DestroyHandle(device, m_vertex, vkDestroyShaderModule);
      DestroyHandle(device, m_fragment, vkDestroyShaderModule);
      // Checked last, so messages raised while destroying count too.
      EXPECT_EQ(m_device.messages.load(), 0) << m_device.lastMessage;
    }

    CHeadlessDevice m_device;
    VkShaderModule m_vertex = VK_NULL_HANDLE;
    VkShaderModule m_fragment = VK_NULL_HANDLE;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkRenderPass m_pass = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
  };
}

TEST_F(GraphicsPipelineDeviceTest, DynamicRenderingPipelinesInEachBlendMode)
{
  // No render pass is given in the desc, only a colour format, so the pipeline needs the dynamic
  // rendering feature.
  if (!m_device.dynamicRendering)
    GTEST_SKIP() << "the device has no dynamic rendering";
  for (PipelineBlend blend : {PipelineBlend::None, PipelineBlend::StraightAlpha, PipelineBlend::Premultiplied})
  {
    GraphicsPipelineDesc desc;
    desc.vertex = m_vertex;
    desc.fragment = m_fragment;
    desc.layout = m_layout;
    desc.colourFormat = VK_FORMAT_B8G8R8A8_UNORM;
    desc.blend = blend;
    ASSERT_EQ(CreateGraphicsPipeline(m_device.device, VK_NULL_HANDLE, desc, &m_pipeline), VK_SUCCESS);
    EXPECT_NE(m_pipeline, VK_NULL_HANDLE);
    // Destroyed inside the loop so the next blend mode can reuse m_pipeline without leaking the
    // last one.
    DestroyHandle(m_device.device, m_pipeline, vkDestroyPipeline);
  }
}

TEST_F(GraphicsPipelineDeviceTest, RenderPassPipelineWithDepthState)
{
  // One colour and one 32-bit float depth attachment, as the depth test and depth bias set below
  // need a depth attachment in the subpass.
  VkAttachmentDescription attachments[2]{};
  attachments[0].format = VK_FORMAT_R8G8B8A8_UNORM;
  attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
  attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  // Vulkan forbids an UNDEFINED finalLayout, so each attachment names the layout it ends in.
  attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachments[1].format = VK_FORMAT_D32_SFLOAT;
  attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
  attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour;
  subpass.pDepthStencilAttachment = &depth;
  VkRenderPassCreateInfo passInfo{};
  passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  passInfo.attachmentCount = 2;
  passInfo.pAttachments = attachments;
  passInfo.subpassCount = 1;
  passInfo.pSubpasses = &subpass;
  ASSERT_EQ(vkCreateRenderPass(m_device.device, &passInfo, nullptr, &m_pass), VK_SUCCESS);

  GraphicsPipelineState state(m_vertex, m_fragment, m_layout);
  // Off by default, as the first test checks; it is set here so the depth fields below take part.
  state.hasDepthState = true;
  state.depth.depthTestEnable = VK_TRUE;
  state.depth.depthWriteEnable = VK_TRUE;
  state.depth.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
  state.raster.depthBiasEnable = VK_TRUE;
  state.raster.depthBiasConstantFactor = 1.0f;
  state.SetBlend(0, PipelineBlend::Premultiplied);
  // A render pass is given, so this test runs without any check for dynamic rendering.
  state.renderPass = m_pass;
  ASSERT_EQ(state.Create(m_device.device, VK_NULL_HANDLE, m_pipeline), VK_SUCCESS);
  EXPECT_NE(m_pipeline, VK_NULL_HANDLE);
}

TEST_F(GraphicsPipelineDeviceTest, MoreColourAttachmentsThanItHoldsIsRefused)
{
  GraphicsPipelineState state(m_vertex, m_fragment, m_layout);
  state.colourCount = GraphicsPipelineState::kMaxColourAttachments + 1;
  // A non-null dummy value, so the test can see Create clear the output when it refuses.
  m_pipeline = reinterpret_cast<VkPipeline>(uintptr_t{1});
  EXPECT_NE(state.Create(m_device.device, VK_NULL_HANDLE, m_pipeline), VK_SUCCESS);
  EXPECT_EQ(m_pipeline, VK_NULL_HANDLE);
}
