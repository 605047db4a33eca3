// The presenter's pipeline cache: read once from Data/Cache/ when the presenter starts,
// written back through a ".part" file when it shuts down.

#include "Render/VulkanPresenter.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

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

std::string PipelineCacheStagingPath(const std::string& path)
{
  static std::atomic<uint32_t> s_saves {0};
  return path + "." + std::to_string(static_cast<long long>(::getpid())) + "-" + std::to_string(s_saves.fetch_add(1) + 1) + ".part";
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
      // A staging name of this process's own: another Kestrel (or test) process saving
      // the same cache at the same time writes its own file, and whichever rename comes
      // last leaves a whole cache in place.
      const std::string part = PipelineCacheStagingPath(m_pipelineCachePath);
      bool written = false;
      {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        if (file)
        {
          file.write(data.data(), static_cast<std::streamsize>(data.size()));
          written = static_cast<bool>(file);
        }
      }
      std::error_code error;
      if (written)
        std::filesystem::rename(part, m_pipelineCachePath, error);
      if (written && !error)
        LogInfo("Vulkan: pipeline cache saved to '%s' (%.1f KB).", m_pipelineCachePath.c_str(), static_cast<double>(data.size()) / 1024.0);
      else
      {
        std::filesystem::remove(part, error);
        LogInfo("Vulkan: could not write pipeline cache '%s'.", m_pipelineCachePath.c_str());
      }
    }
  }
  vkDestroyPipelineCache(m_device, m_pipelineCache, nullptr);
  m_pipelineCache = VK_NULL_HANDLE;
}
