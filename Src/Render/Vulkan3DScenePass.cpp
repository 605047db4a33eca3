// The default transparency mode's scene pass: opaque geometry and both translucency layers
// in subpass 0, the layers laid over the colour image in subpass 1 from input attachments,
// so that the layers never leave the tile memory and the compositor has nothing to combine.

#include "Render/Vulkan3D.h"

#include "Core/Logger.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/DescriptorWrites.h"
#include "Render/GraphicsPipeline.h"
#include "Render/GraphicsPipelineState.h"
#include "Render/PipelineLayout.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render3d_shaders.h"

namespace Vulkan3D
{
  namespace
  {
    constexpr VkFormat kColourFormat = VK_FORMAT_R8G8B8A8_UNORM;
    constexpr VkFormat kDepthFormat = VK_FORMAT_D32_SFLOAT;
  }

  bool CVulkan3D::CreateScenePass()
  {
    // With m_msaaSamples at 1 there is no resolve attachment and attachment 0 itself is the image
    // that later shader reads use; above 1, attachment 4 is added as the single-sample target that
    // subpass 1 resolves into.
    const bool msaa = m_msaaSamples > 1;
    const auto samples = static_cast<VkSampleCountFlagBits>(m_msaaSamples);
    VkAttachmentDescription attachments[5]{};
    // Scene colour is cleared and stored. Its final layout is shader-read only without MSAA,
    // because then it is the finished image; under MSAA the resolved copy in attachment 4 takes
    // that role, so this one stays a colour attachment.
    attachments[0] = {0,
                      kColourFormat,
                      samples,
                      VK_ATTACHMENT_LOAD_OP_CLEAR,
                      VK_ATTACHMENT_STORE_OP_STORE,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      msaa ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // Both translucency layers are cleared on load and discarded on store: subpass 1 reads them as
    // input attachments inside the pass, so their contents need not be written back to memory.
    for (int i = 1; i <= 2; i++)
      attachments[i] = {0,
                        kColourFormat,
                        samples,
                        VK_ATTACHMENT_LOAD_OP_CLEAR,
                        VK_ATTACHMENT_STORE_OP_DONT_CARE,
                        VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                        VK_ATTACHMENT_STORE_OP_DONT_CARE,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    attachments[3] = {0,
                      kDepthFormat,
                      samples,
                      VK_ATTACHMENT_LOAD_OP_CLEAR,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    // The resolve target is single-sampled and loaded as DONT_CARE because the resolve at the end
    // of subpass 1 overwrites every pixel. It must stay at index 4 so that attachmentCount 4 can
    // drop it when MSAA is off.
    attachments[4] = {0,
                      kColourFormat,
                      VK_SAMPLE_COUNT_1_BIT,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_STORE,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};

    // Colour locations 0, 1 and 2 in the subpass 0 fragment shaders write scene colour, layer 1
    // and layer 2, in that order.
    const VkAttachmentReference sceneColour[3] = {{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
                                                  {1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
                                                  {2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}};
    const VkAttachmentReference sceneDepth{3, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    // Layer order here fixes input attachment indices 0 and 1, which match bindings 0 and 1 of the
    // composite descriptor set.
    const VkAttachmentReference layers[2] = {{1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                             {2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    const VkAttachmentReference compositeColour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference compositeResolve{4, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpasses[2]{};
    subpasses[0].pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpasses[0].colorAttachmentCount = 3;
    subpasses[0].pColorAttachments = sceneColour;
    subpasses[0].pDepthStencilAttachment = &sceneDepth;
    subpasses[1].pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpasses[1].inputAttachmentCount = 2;
    subpasses[1].pInputAttachments = layers;
    subpasses[1].colorAttachmentCount = 1;
    subpasses[1].pColorAttachments = &compositeColour;
    subpasses[1].pResolveAttachments = msaa ? &compositeResolve : nullptr;

    // Subpass 0 to 1 makes the layer writes visible to input-attachment reads and orders the blend
    // into attachment 0. It can be by-region because each fragment reads only its own pixel of the
    // layers.
    VkSubpassDependency dependencies[3]{};
    dependencies[0] = {0,
                       1,
                       VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                       VK_ACCESS_INPUT_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                       VK_DEPENDENCY_BY_REGION_BIT};
    // Waits for earlier fragment and compute work that used these images before this pass clears
    // and writes its attachments again.
    dependencies[1] = {VK_SUBPASS_EXTERNAL,
                       0,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                         VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                       VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                       VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                       VK_DEPENDENCY_BY_REGION_BIT};
    // Makes the final colour writes, including the resolve, visible to fragment shaders that
    // sample the result after the pass.
    dependencies[2] = {1,
                       VK_SUBPASS_EXTERNAL,
                       VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                       VK_ACCESS_SHADER_READ_BIT,
                       VK_DEPENDENCY_BY_REGION_BIT};
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = msaa ? 5 : 4;
    info.pAttachments = attachments;
    info.subpassCount = 2;
    info.pSubpasses = subpasses;
    info.dependencyCount = 3;
    info.pDependencies = dependencies;
    if (vkCreateRenderPass(m_presenter->GetDevice(), &info, nullptr, &m_scenePass) != VK_SUCCESS)
    {
      // The handle is reset on failure so that DestroyScenePass finds it empty.
      m_scenePass = VK_NULL_HANDLE;
      LogError("Vulkan3D: scene render pass creation failed.");
      return false;
    }
    return true;
  }

  bool CVulkan3D::CreateCompositePipeline()
  {
    const bool msaa = m_msaaSamples > 1;
    // Under MSAA the pipeline below enables per-sample shading so that each sample reads its own
    // input-attachment value. Without the device feature, this returns false before anything is
    // created.
    if (msaa && !m_presenter->HasSampleRateShading())
    {
      LogError("Vulkan3D: the two-subpass composite needs sampleRateShading under MSAA; using dynamic rendering.");
      return false;
    }
    VkDevice device = m_presenter->GetDevice();
    // Two input attachments for the fragment stage; CreateSceneFramebuffer later points binding 0
    // at layer 1 and binding 1 at layer 2.
    const VkDescriptorSetLayoutBinding bindings[2] = {
      {0, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    DescriptorSetBundleDesc setDesc;
    setDesc.bindings = bindings;
    if (!CreateDescriptorSetBundle(device, setDesc, m_compositeSetLayout, m_compositePool, {&m_compositeSet, 1}))
    {
      LogError("Vulkan3D: scene composite descriptor set creation failed.");
      return false;
    }
    m_triangleVert = LoadModule(SceneShaders::FullscreenTriangle_vert, SceneShaders::FullscreenTriangle_vert_size);
    m_compositeFrag = msaa ? LoadModule(SceneShaders::SceneCompositeMS_frag, SceneShaders::SceneCompositeMS_frag_size)
                           : LoadModule(SceneShaders::SceneComposite_frag, SceneShaders::SceneComposite_frag_size);
    // Preset so that a failed shader-module load, which skips both creation calls, still logs and
    // returns an error code. The layout is made only when both modules loaded, and the pipeline
    // only when the layout succeeded.
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    if (m_triangleVert && m_compositeFrag &&
        (result = CreatePipelineLayout(device, {&m_compositeSetLayout, 1}, {}, m_compositeLayout)) == VK_SUCCESS)
      result = CreateFullscreenPipeline(m_triangleVert, m_compositeFrag, nullptr, m_compositeLayout, msaa, m_scenePass, 1,
                                        m_compositePipeline);
    if (result != VK_SUCCESS)
    {
      LogError("Vulkan3D: scene composite pipeline creation failed (%d).", static_cast<int>(result));
      return false;
    }
    return true;
  }

  VkResult CVulkan3D::CreateFullscreenPipeline(VkShaderModule vertex, VkShaderModule fragment, const VkSpecializationInfo* spec,
                                               VkPipelineLayout layout, bool sampleShading, VkRenderPass pass, uint32_t subpass,
                                               VkPipeline& out)
  {
    GraphicsPipelineState state(vertex, fragment, layout);
    state.stages[1].pSpecializationInfo = spec;
    // A plain triangle list; RecordScenePass draws it with three vertices and no vertex buffer.
    state.assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // The sample count must equal the scene pass attachments' count, which comes from the same
    // m_msaaSamples.
    state.multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(m_msaaSamples);
    state.multisample.sampleShadingEnable = sampleShading && m_msaaSamples > 1 ? VK_TRUE : VK_FALSE;
    // With sample shading on, 1.0 runs the fragment shader for every sample rather than once per
    // pixel.
    state.multisample.minSampleShading = 1.0f;
    state.hasDepthState = true;
    // Depth state is present but compare ALWAYS, so depth never rejects the full-screen triangle.
    state.depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    state.SetBlend(0, PipelineBlend::Premultiplied);
    // Must match kColourFormat on attachment 0, which this pipeline writes.
    state.colourFormats[0] = kColourFormat;
    state.renderPass = pass;
    state.subpass = subpass;
    return state.Create(m_presenter->GetDevice(), m_presenter->GetPipelineCache(), out);
  }

  void CVulkan3D::DestroyScenePass()
  {
    // Works without a presenter: the device is then null and each handle is passed with it.
    VkDevice device = m_presenter ? m_presenter->GetDevice() : VK_NULL_HANDLE;
    m_subpassComposite = false;
    // The framebuffer and pipelines go before the render pass and layouts they were built against.
    DestroyHandle(device, m_sceneFramebuffer, vkDestroyFramebuffer);
    for (auto& layer : m_passPipelines)
      for (auto& overlay : layer)
        for (VkPipeline& p : overlay)
          DestroyHandle(device, p, vkDestroyPipeline);
    DestroyHandle(device, m_passFogPipeline, vkDestroyPipeline);
    DestroyHandle(device, m_compositePipeline, vkDestroyPipeline);
    DestroyHandle(device, m_compositeLayout, vkDestroyPipelineLayout);
    DestroyHandle(device, m_compositePool, vkDestroyDescriptorPool);
    // The set is freed together with its pool, so only the handle is cleared.
    m_compositeSet = VK_NULL_HANDLE;
    DestroyHandle(device, m_compositeSetLayout, vkDestroyDescriptorSetLayout);
    DestroyHandle(device, m_triangleVert, vkDestroyShaderModule);
    DestroyHandle(device, m_compositeFrag, vkDestroyShaderModule);
    DestroyHandle(device, m_scenePass, vkDestroyRenderPass);
  }

  bool CVulkan3D::CreateSceneFramebuffer()
  {
    VkDevice device = m_presenter->GetDevice();
    // Called again when the targets change; the previous framebuffer is destroyed first.
    DestroyHandle(device, m_sceneFramebuffer, vkDestroyFramebuffer);
    // View order must match the attachment indices in CreateScenePass. Without MSAA only the first
    // four are used, so the resolve view is never read.
    const VkImageView views[5] = {m_colour.image.view, m_layer1.image.view, m_layer2.image.view, m_depth.image.view,
                                  m_colourResolve.image.view};
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = m_scenePass;
    info.attachmentCount = m_msaaSamples > 1 ? 5 : 4;
    info.pAttachments = views;
    // The target images must be at least this size for the framebuffer to be valid.
    info.width = m_targetWidth;
    info.height = m_targetHeight;
    info.layers = 1;
    if (vkCreateFramebuffer(device, &info, nullptr, &m_sceneFramebuffer) != VK_SUCCESS)
    {
      m_sceneFramebuffer = VK_NULL_HANDLE;
      return false;
    }
    // Input attachments take no sampler. The layout must match the SHADER_READ_ONLY_OPTIMAL
    // reference of subpass 1. The descriptors are rewritten on each call because the layer views
    // may have been recreated.
    VkDescriptorImageInfo inputs[2] = {{VK_NULL_HANDLE, m_layer1.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                       {VK_NULL_HANDLE, m_layer2.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    for (uint32_t i = 0; i < 2; i++)
      WriteImageDescriptors(device, m_compositeSet, i, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, {&inputs[i], 1});
    return true;
  }

  void CVulkan3D::RecordScenePass(VkCommandBuffer cmd, double alpha)
  {
    const bool msaa = m_msaaSamples > 1;
    // Puts each image into the initialLayout that the render pass declares for it.
    for (Target* t : {&m_colour, &m_layer1, &m_layer2})
      Transition(cmd, *t, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    if (msaa)
      Transition(cmd, m_colourResolve, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    Transition(cmd, m_depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);

    const VkRect2D whole{{0, 0}, {m_targetWidth, m_targetHeight}};
    // All zero: colour and layers clear to zero and depth to 0.0. The in-pass depth clear below
    // uses the same value, which is what allows a redundant clear to be skipped. clearValueCount
    // of 4 covers the four attachments with CLEAR load ops.
    VkClearValue clears[5]{};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = m_scenePass;
    begin.framebuffer = m_sceneFramebuffer;
    begin.renderArea = whole;
    begin.clearValueCount = msaa ? 5 : 4;
    begin.pClearValues = clears;
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    DrawFogBackground(cmd, m_passFogPipeline);
    // One 16-bit index buffer serves every list drawn in subpass 0.
    vkCmdBindIndexBuffer(cmd, m_indexBuffer.buffer, 0, VK_INDEX_TYPE_UINT16);
    // The pass begins with the depth cleared; a clear while nothing has been drawn since is
    // the same clear again and is left out.
    bool depthClear = true;
    // For each of the four p values, group 0 then group 1 gets a freshly cleared depth buffer. For
    // example: p 0 group 0 draws, so depth is dirty; group 1 is non-empty, so depth is cleared
    // before it; if p 1 then has lists, another clear follows only if group 1 drew something.
    for (int p = 0; p < 4; p++)
    {
      bool any[2] = {false, false};
      for (int g = 0; g < 2; g++)
        for (int k = 0; k < 3; k++)
          any[g] = any[g] || !m_lists.List(p, g, k).empty();
      // A p with every list empty is skipped outright, so it costs no clear.
      if (!any[0] && !any[1])
        continue;
      for (int g = 0; g < 2; g++)
      {
        if (g == 1 && !any[1])
          continue;
        if (!depthClear)
        {
          VkClearAttachment clear{};
          clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
          clear.clearValue.depthStencil = {0.0f, 0};
          const VkClearRect rect{whole, 0, 1};
          vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
          depthClear = true;
        }
        // A true result from DrawList means something was drawn, which marks the depth as dirty
        // for the next group.
        for (int k = 0; k < 3; k++)
          if (DrawList(cmd, p, g, k, alpha, false, true))
            depthClear = false;
      }
    }
    vkCmdNextSubpass(cmd, VK_SUBPASS_CONTENTS_INLINE);
    // Viewport and scissor are set again for the composite draw over the whole target.
    SetViewport(cmd, 0.0f, 0.0f, static_cast<float>(m_targetWidth), static_cast<float>(m_targetHeight));
    SetScissor(cmd, 0, 0, m_targetWidth, m_targetHeight);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_compositePipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_compositeLayout, 0, 1, &m_compositeSet, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRenderPass(cmd);

    // Render-pass layout changes are invisible to Transition's tracking, so the recorded layouts
    // are set by hand to the finalLayout values declared in CreateScenePass.
    m_depth.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    m_layer1.layout = m_layer2.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (msaa)
    {
      m_colour.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      m_colourResolve.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      // Under MSAA the layer resolve images are not attachments of this pass. They are moved to
      // shader-read here, while the multisampled layers stay as colour attachments.
      Transition(cmd, m_layer1Resolve, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      Transition(cmd, m_layer2Resolve, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    else
    {
      m_colour.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      // Without MSAA the layers end the pass as colour attachments and are moved to shader-read
      // explicitly.
      Transition(cmd, m_layer1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      Transition(cmd, m_layer2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    m_sceneComposited = true;
  }
}
