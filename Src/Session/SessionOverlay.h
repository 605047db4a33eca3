#pragma once
// The in-game panel and the statistics readout as the session sees them. Both live in the
// interface library above the session's, so the program installs them here before it runs;
// without an installed overlay a session runs as after a failed panel start.

#include "Core/IniFileLock.h"
#include "Core/IniSaveResult.h"
#include "Session/SaveStates.h"
#include "Session/SettingsSaveWait.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Util { namespace Config { class Node; } }
class CVulkanPresenter;
class PlatformWindow;
typedef struct VkCommandBuffer_T* VkCommandBuffer;
typedef struct VkImageView_T* VkImageView;

// The pacer's figures as the readout shows them, copied once per pass.
struct StatsOsdPaceInfo
{
  double logicHz = 0.0;
  double presentHz = 0.0;
  double targetHz = 0.0;
  double panelHz = 0.0;
  double alpha = 0.0;
  double presentsPerLogicFrame = 0.0;
  uint32_t cuts = 0;
  bool interpolationActive = false;
  bool valid = false;
  const char* modeName = "";
  bool vrrMultiple = false;
  int32_t lastSlot = 0;
  int32_t slotCount = 0;
  float slotWeights[8] = {};
  double subFrameRenderMs = 0.0;
};

struct StatsOsdRenderInfo
{
  uint32_t renderWidth = 0;
  uint32_t renderHeight = 0;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  int32_t factor = 1;
  int32_t antiAliasing = 0;  // 0 none, 1 supersampling, 2 multisampling
};

// What the frosted backdrop samples this frame; a null view or generation 0 means none.
struct OverlayBackdropView
{
  VkImageView view = nullptr;
  uint32_t generation = 0;
};
using OverlayBackdropSource = std::function<OverlayBackdropView(uint64_t frame)>;

class ISessionOverlay
{
public:
  virtual ~ISessionOverlay() = default;

  // The panel.
  virtual bool Init(CVulkanPresenter* presenter, PlatformWindow* window, float scale) = 0;
  virtual void Shutdown() = 0;
  virtual bool IsReady() = 0;
  virtual bool IsOpen() = 0;
  virtual void SetOpen(Util::Config::Node& settings, bool open) = 0;
  virtual void Toggle(Util::Config::Node& settings) = 0;
  // True when the player pressed Apply.
  virtual bool DrawFrame(Util::Config::Node& settings) = 0;
  virtual void RenderDrawData(VkCommandBuffer commandBuffer) = 0;
  virtual bool WantsBackdrop() = 0;
  virtual void SetBackdropSource(OverlayBackdropSource source) = 0;
  virtual void SetSlotCallbacks(OverlaySlotCallbacks callbacks) = 0;
  virtual void ClearSlotCallbacks() = 0;
  // 0 Light, 1 Dark, 2 Original.
  virtual void SetTheme(int index) = 0;

  // The statistics readout.
  virtual void StatsSetVisible(bool visible) = 0;
  virtual void StatsToggle() = 0;
  virtual bool StatsTakeVisibilityChanged() = 0;
  virtual bool StatsIsVisible() = 0;
  virtual void StatsTick() = 0;
  virtual void StatsSetWindow(PlatformWindow* window) = 0;
  virtual void StatsSetRenderer(int kind) = 0;
  virtual void StatsSetGpuName(const char* name) = 0;
  virtual void StatsSetSyncMode(int mode) = 0;
  virtual void StatsSetEmulatedRate(float hz) = 0;
  virtual void StatsSetPaceInfo(const StatsOsdPaceInfo& info) = 0;
  virtual void StatsSetRenderInfo(const StatsOsdRenderInfo& info) = 0;
  virtual bool StatsCadenceIsUneven() = 0;
  virtual int StatsPanelRefreshHz() = 0;
  virtual void StatsShutdown() = 0;
  // The settings window's notice about an uneven borderless cadence.
  virtual void PostCadenceNotice() = 0;
  // The panel's settings were not written: the panel opens again and says why.
  virtual void PostSaveFailure(Util::Config::Node& settings, const Util::Config::IniSaveResult& result) = 0;
};

void InstallSessionOverlay(ISessionOverlay* overlay);
ISessionOverlay* InstalledSessionOverlay();

// The panel's keys as the game started (and as last saved), as text: what a save compares
// the live settings with to find what the player changed.
struct OverlaySettingsBaseline
{
  std::map<std::string, std::string> values;
};

OverlaySettingsBaseline CaptureOverlaySettings(const Util::Config::Node& live);

// Writes the panel's keys that the player changed since the baseline into the settings file
// start-up resolved: into the game's own section when that sets the key, else the global
// one; every other line of the file stays. The baseline then holds what was written; after
// a failure (logged) it is left, so that the next save tries the same changes again.
Util::Config::IniSaveResult SaveOverlaySettings(const Util::Config::Node& live, OverlaySettingsBaseline& baseline,
                                                const std::string& gameName, const std::string& settingsPath,
                                                const Util::Config::IniLockWait& wait = SettingsSaveWait());
