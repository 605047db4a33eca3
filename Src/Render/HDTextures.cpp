#include "Render/HDTextures.h"

namespace Vulkan3D
{
  CHDTextures::CHDTextures() = default;
  CHDTextures::~CHDTextures() { Shutdown(); }

  bool CHDTextures::Init(CVulkanPresenter* presenter, const std::string& setName, VkDescriptorSet hdSet)
  {
    m_presenter = presenter;
    m_setName = SanitizeSetName(setName);
    m_hdSet = hdSet;
    return true;
  }
  void CHDTextures::Update(bool load, bool dump)
  {
    m_load = load;
    m_dump = dump;
  }
  int CHDTextures::LookupSlot(uint64_t, int, int) { return -1; }
  void CHDTextures::LoadSlot(VkCommandBuffer, CFrameRingBuffer&) {}
  void CHDTextures::DumpTexture(uint64_t, int, int, int, int, int, int, const uint16_t*, int, int, bool) {}
  void CHDTextures::Shutdown()
  {
    m_presenter = nullptr;
    m_hdSet = VK_NULL_HANDLE;
  }
  void CHDTextures::IndexPack() {}
  void CHDTextures::LogStatus(uint64_t) const {}
  uint32_t CHDTextures::DumpsWritten() const { return 0; }
  uint32_t CHDTextures::DumpErrors() const { return 0; }
  uint32_t CHDTextures::DumpsQueued() const { return 0; }
  void CHDTextures::WaitForLoader() const {}
  void CHDTextures::WaitForDumps() const {}
}
