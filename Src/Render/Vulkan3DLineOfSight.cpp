// Line of sight under MSAA: a multisampled depth image cannot be copied to a buffer, so a
// one-invocation compute pass reads the pixel's samples and stores the nearest depth.

#include "Render/Vulkan3D.h"

#include "Core/Logger.h"
#include "Render/DescriptorSetBundle.h"
#include "Render/DescriptorWrites.h"
#include "Render/GraphicsPipeline.h"
#include "Render/PipelineLayout.h"
#include "Render/VulkanPresenter.h"
#include "kestrel_render3d_shaders.h"

namespace Vulkan3D
{
  // Builds, points and tears down the compute pass that reads the line-of-sight depth when the
  // depth image is multisampled. CreateLineOfSightPipeline makes a sampler, loads the compute
  // module, builds one descriptor set (image at binding 0, storage buffer at binding 1), writes
  // m_losBuffer into binding 1 once, then creates the layout and the pipeline. Binding 0 is left
  // empty at creation. PointLineOfSightAtDepth fills it with the current depth view, so it must
  // run again after every target rebuild. DestroyLineOfSightObjects releases the pipeline before
  // its layout and the pool before its set layout.
  bool CVulkan3D::CreateLineOfSightPipeline()
  {
    VkDevice device = m_presenter->GetDevice();
    VkSamplerCreateInfo samplerInfo{};
    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest filtering with clamped addressing means a fetch never blends neighbouring depth
    // values or wraps to the opposite edge.
    samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_NEAREST;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    samplerInfo.addressModeU = samplerInfo.addressModeV = samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (vkCreateSampler(device, &samplerInfo, nullptr, &m_losSampler) != VK_SUCCESS)
    {
      // The handle is nulled on failure so that later checks and the destroy path do not see a
      // stale value.
      m_losSampler = VK_NULL_HANDLE;
      LogError("Vulkan3D: line-of-sight sampler creation failed.");
      return false;
    }
    m_losModule = LoadModule(SceneShaders::LineOfSight_comp, SceneShaders::LineOfSight_comp_size);
    if (!m_losModule)
    {
      LogError("Vulkan3D: line-of-sight compute shader failed to load.");
      return false;
    }
    const VkDescriptorSetLayoutBinding bindings[2] = {
      {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    DescriptorSetBundleDesc setDesc;
    setDesc.bindings = bindings;
    // One set is allocated from its own pool. ForStep picks whichever of the three messages
    // matches the step that failed: layout, pool or allocation.
    const DescriptorSetBundleResult sets = CreateDescriptorSetBundle(device, setDesc, m_losSetLayout, m_losPool, {&m_losSet, 1});
    if (!sets)
    {
      LogError("%s", sets.ForStep("Vulkan3D: line-of-sight descriptor layout creation failed.",
                                  "Vulkan3D: line-of-sight descriptor pool creation failed.",
                                  "Vulkan3D: line-of-sight descriptor set allocation failed."));
      return false;
    }
    // The whole buffer is bound from offset 0. RecordLineOfSight pushes a slot index of priority +
    // 4 × frame parity, so slots run from 0 to 7.
    const VkDescriptorBufferInfo buffer{m_losBuffer.buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = m_losSet;
    write.dstBinding = 1;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &buffer;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    // Sixteen bytes hold the four int32 values RecordLineOfSight pushes: x, y, slot and sample
    // count.
    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 16};
    if (CreatePipelineLayout(device, {&m_losSetLayout, 1}, {&range, 1}, m_losLayout) != VK_SUCCESS)
    {
      LogError("Vulkan3D: line-of-sight pipeline layout creation failed.");
      return false;
    }
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = m_losModule;
    info.stage.pName = "main";
    info.layout = m_losLayout;
    if (vkCreateComputePipelines(device, m_presenter->GetPipelineCache(), 1, &info, nullptr, &m_losPipeline) != VK_SUCCESS)
    {
      m_losPipeline = VK_NULL_HANDLE;
      LogError("Vulkan3D: line-of-sight compute pipeline creation failed.");
      return false;
    }
    return true;
  }

  void CVulkan3D::PointLineOfSightAtDepth()
  {
    // With no set (the pipeline was never built or failed) or no depth view there is nothing to
    // point at. EnsureTargets calls this only under MSAA, after new targets exist.
    if (!m_losSet || !m_depth.image.view)
      return;
    // The layout named here must match the one RecordLineOfSight transitions the depth image to
    // before each dispatch.
    const VkDescriptorImageInfo image{m_losSampler, m_depth.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    WriteImageDescriptors(m_presenter->GetDevice(), m_losSet, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, {&image, 1});
  }

  void CVulkan3D::DestroyLineOfSightObjects()
  {
    VkDevice device = m_presenter->GetDevice();
    DestroyHandle(device, m_losPipeline, vkDestroyPipeline);
    DestroyHandle(device, m_losLayout, vkDestroyPipelineLayout);
    DestroyHandle(device, m_losPool, vkDestroyDescriptorPool);
    // The set is freed together with its pool. Nulling the handle makes PointLineOfSightAtDepth
    // and RecordLineOfSight treat the pass as absent.
    m_losSet = VK_NULL_HANDLE;
    DestroyHandle(device, m_losSetLayout, vkDestroyDescriptorSetLayout);
    DestroyHandle(device, m_losModule, vkDestroyShaderModule);
    DestroyHandle(device, m_losSampler, vkDestroySampler);
  }
}
