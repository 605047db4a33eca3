/*
 * Owns the session's two renderers: the tile-layer compositor and the 3D renderer, both drawing
 * into one presenter. Create builds them, Init sizes them to the screen geometry, and Attach hands
 * them to the emulator. Destroy takes them back from the emulator before freeing them, and the
 * destructor runs Destroy too. The counter getters read the 3D renderer and give 0 when it does
 * not exist.
 */
#include "Session/SessionRenderers.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "Render/TextureCache.h"
#include "Render/Vulkan2D.h"
#include "Render/Vulkan3D.h"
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
  // The compositor is made first because the 3D renderer is given a pointer to it.
  m_render2D = std::make_unique<Vulkan3D::CVulkan2D>(m_settings, &m_presenter);
  m_render3D = std::make_unique<Vulkan3D::CVulkan3D>(m_settings, m_gameName, &m_presenter, m_render2D.get());
  return 0;
}

int CSessionRenderers::Init(const GameScreenGeometry& geometry, int upscaleMode)
{
  if (!m_render2D || !m_render3D)
    return LogError("Session: the 2D renderer was not created.");
  // The geometry values are cast to int32_t, the type the renderers' Init takes.
  const int32_t x = static_cast<int32_t>(geometry.xOffset), y = static_cast<int32_t>(geometry.yOffset);
  const int32_t w = static_cast<int32_t>(geometry.width), h = static_cast<int32_t>(geometry.height);
  const int32_t tw = static_cast<int32_t>(geometry.windowWidth), th = static_cast<int32_t>(geometry.windowHeight);
  // The 3D renderer is initialised only after the compositor succeeds: a compositor failure
  // returns 1, otherwise the 3D renderer's own result is returned.
  if (m_render2D->Init(x, y, w, h, tw, th, 0, upscaleMode) != 0)
    return 1;
  return m_render3D->Init(x, y, w, h, tw, th, 0);
}

Vulkan3D::CrosshairState* CSessionRenderers::Crosshairs()
{
  return m_render2D ? &m_render2D->Crosshairs() : nullptr;
}

void CSessionRenderers::Attach(IEmulator* emulator)
{
  m_emulator = emulator;
  if (m_emulator)
    m_emulator->AttachRenderers(m_render2D.get(), m_render3D.get(), nullptr);
}

void CSessionRenderers::Destroy()
{
  // The board keeps the renderer it was given: take it back before the renderer goes.
  if (m_emulator)
    m_emulator->AttachRenderers(nullptr, nullptr, nullptr);
  // Cleared so that a second Destroy, such as the destructor's, does not detach the emulator
  // again.
  m_emulator = nullptr;
  m_render2D.reset();
  m_render3D.reset();
}

uint32_t CSessionRenderers::DrawCount()
{
  // Gives 0 before Create and after Destroy, as do the two cut counters below.
  return m_render3D ? m_render3D->DrawCount() : 0;
}

uint32_t CSessionRenderers::CutsInLastFrame()
{
  return m_render3D ? m_render3D->CutsInLastFrame() : 0;
}

uint64_t CSessionRenderers::CutTotal()
{
  return m_render3D ? m_render3D->CutTotal() : 0;
}
