#pragma once
// The session's renderers: the tile-layer compositor and the 3D scene drawing into the game
// presenter.

#include "Session/GameSessionHost.h"

#include <memory>
#include <string>

class CVulkanPresenter;
namespace Util { namespace Config { class Node; } }
namespace Vulkan3D { class CVulkan2D; class CVulkan3D; struct CrosshairState; }

class CSessionRenderers final : public ISessionRenderers
{
public:
  CSessionRenderers(Util::Config::Node& settings, CVulkanPresenter& presenter);
  ~CSessionRenderers() override;

  int Create(const GameScreenGeometry& geometry, int upscaleMode) override;
  int Init(const GameScreenGeometry& geometry, int upscaleMode) override;
  void Attach(IEmulator* emulator) override;
  void Destroy() override;
  uint32_t CutsInLastFrame() override;
  uint32_t DrawCount() override;
  uint64_t CutTotal() override;
  void RequestHDTextureReload() override;
  // The running game's set name: the 3D renderer made by the next Create reads its HD
  // texture pack and writes its dumps under this name.
  void SetGameName(std::string name) { m_gameName = std::move(name); }
  // Null until Create.
  Vulkan3D::CVulkan3D* Render3D() { return m_render3D.get(); }
  Vulkan3D::CVulkan2D* Render2D() { return m_render2D.get(); }
  // The crosshairs the compositor draws; null without a compositor.
  Vulkan3D::CrosshairState* Crosshairs();

private:
  Util::Config::Node& m_settings;
  CVulkanPresenter& m_presenter;
  std::unique_ptr<Vulkan3D::CVulkan2D> m_render2D;
  std::unique_ptr<Vulkan3D::CVulkan3D> m_render3D;
  IEmulator* m_emulator = nullptr;
  std::string m_gameName;
};
