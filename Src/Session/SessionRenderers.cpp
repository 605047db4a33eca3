#include "Session/SessionRenderers.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "Render/TextureCache.h"
#include "Render/Vulkan2D.h"
#include "Render/VulkanPresenter.h"
#include "Vozar3/IEmulator.h"

CSessionRenderers::CSessionRenderers(Util::Config::Node& settings, CVulkanPresenter& presenter)
  : m_settings(settings), m_presenter(presenter)
{
}

CSessionRenderers::~CSessionRenderers()
{
  Destroy();
}

// The pack is read again by the 3D renderer's next prepared frame, whichever renderer runs.
void CSessionRenderers::RequestHDTextureReload() { Vulkan3D::RequestHDTextureReload(); }

int CSessionRenderers::Create(const GameScreenGeometry&, int)
{
  m_render2D = std::make_unique<Vulkan3D::CVulkan2D>(m_settings, &m_presenter);
  return 0;
}

int CSessionRenderers::Init(const GameScreenGeometry& geometry, int upscaleMode)
{
  if (!m_render2D)
    return LogError("Session: the 2D renderer was not created.");
  return m_render2D->Init(static_cast<int32_t>(geometry.xOffset), static_cast<int32_t>(geometry.yOffset),
                          static_cast<int32_t>(geometry.width), static_cast<int32_t>(geometry.height),
                          static_cast<int32_t>(geometry.windowWidth), static_cast<int32_t>(geometry.windowHeight), 0,
                          upscaleMode);
}

Vulkan3D::CrosshairState* CSessionRenderers::Crosshairs()
{
  return m_render2D ? &m_render2D->Crosshairs() : nullptr;
}

void CSessionRenderers::Attach(IEmulator* emulator)
{
  m_emulator = emulator;
  if (m_emulator)
    m_emulator->AttachRenderers(m_render2D.get(), nullptr, nullptr);
}

void CSessionRenderers::Destroy()
{
  // The board keeps the renderer it was given: take it back before the renderer goes.
  if (m_emulator)
    m_emulator->AttachRenderers(nullptr, nullptr, nullptr);
  m_emulator = nullptr;
  m_render2D.reset();
}
