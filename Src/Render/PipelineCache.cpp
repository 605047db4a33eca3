// The presenter's pipeline cache: read once from Data/Cache/ when the presenter starts,
// written back whole when it shuts down.

#include "Render/VulkanPresenter.h"

#include "Core/AtomicFile.h"
#include "Core/DataPath.h"
#include "Core/Logger.h"

#include <fstream>
#include <string>
#include <vector>

bool CVulkanPresenter::LoadPipelineCache(const std::string& cacheTag)
{
  m_pipelineCachePath = DataPath(DataFolder::Cache) + "pipelines-" + cacheTag + ".bin";
  std::vector<char> data;
  {
    std::ifstream file(m_pipelineCachePath, std::ios::binary | std::ios::ate);
    if (file)
    {
      const std::streamoff length = file.tellg();
      if (length > 0)
      {
        data.resize(static_cast<size_t>(length));
        file.seekg(0);
        if (!file.read(data.data(), length))
          data.clear();
      }
    }
  }

  VkPipelineCacheCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  info.initialDataSize = data.size();
  info.pInitialData = data.empty() ? nullptr : data.data();
  VkResult result = vkCreatePipelineCache(m_device, &info, nullptr, &m_pipelineCache);
  if (result != VK_SUCCESS)
  {
    m_pipelineCache = VK_NULL_HANDLE;
    LogInfo("Vulkan: pipeline cache '%s' was rejected (%d); starting empty.", m_pipelineCachePath.c_str(), static_cast<int>(result));
    info.initialDataSize = 0;
    info.pInitialData = nullptr;
    data.clear();
    if (vkCreatePipelineCache(m_device, &info, nullptr, &m_pipelineCache) != VK_SUCCESS)
    {
      m_pipelineCache = VK_NULL_HANDLE;
      return false;
    }
  }
  if (!data.empty())
    LogInfo("Vulkan: pipeline cache loaded from '%s' (%.1f KB).", m_pipelineCachePath.c_str(), static_cast<double>(data.size()) / 1024.0);
  return true;
}

void CVulkanPresenter::SavePipelineCache()
{
  if (!m_pipelineCache)
    return;
  size_t size = 0;
  if (vkGetPipelineCacheData(m_device, m_pipelineCache, &size, nullptr) == VK_SUCCESS && size > 0)
  {
    std::vector<char> data(size);
    if (vkGetPipelineCacheData(m_device, m_pipelineCache, &size, data.data()) == VK_SUCCESS)
    {
      data.resize(size);
      // Written whole or not at all (a temporary file of this process's own renamed into
      // place): a full disk leaves the older cache, never an empty one that would have
      // every pipeline compiled again, and two processes saving at once each leave a
      // whole cache.
      std::string reason;
      if (ReplaceFileAtomically(m_pipelineCachePath, std::string(data.begin(), data.end()), &reason))
        LogInfo("Vulkan: pipeline cache saved to '%s' (%.1f KB).", m_pipelineCachePath.c_str(), static_cast<double>(data.size()) / 1024.0);
      else
        LogWarning("Vulkan: could not write pipeline cache '%s': %s.", m_pipelineCachePath.c_str(), reason.c_str());
    }
  }
  vkDestroyPipelineCache(m_device, m_pipelineCache, nullptr);
  m_pipelineCache = VK_NULL_HANDLE;
}
