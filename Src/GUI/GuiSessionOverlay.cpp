/*
 * Adapts the free Overlay*, StatsOsd* and theme functions to the ISessionOverlay interface, so the
 * session drives the in-game panel and the statistics readout through one object. Each override
 * forwards its arguments straight to one function and adds no logic, so the class holds no state
 * of its own. InstallGuiSessionOverlay registers one instance that lives for the rest of the
 * program.
 */
#include "GUI/GuiSessionOverlay.h"

#include "GUI/GuiInGamePanel.h"
#include "GUI/GuiSaveFailure.h"
#include "GUI/GuiState.h"
#include "GUI/GuiStatsReadout.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"

namespace
{
  // Holds no members; every call goes to the global overlay and stats functions, so a second
  // instance would act on the same state.
  class CGuiSessionOverlay final : public ISessionOverlay
  {
  public:
    bool Init(CVulkanPresenter* presenter, PlatformWindow* window, float scale) override
    {
      return OverlayInit(presenter, window, scale);
    }
    void Shutdown() override { OverlayShutdown(); }
    bool IsReady() override { return OverlayIsReady(); }
    bool IsOpen() override { return OverlayIsOpen(); }
    void SetOpen(Util::Config::Node& settings, bool open) override { OverlaySetOpen(settings, open); }
    void Toggle(Util::Config::Node& settings) override { OverlayToggle(settings); }
    bool DrawFrame(Util::Config::Node& settings) override { return OverlayDrawFrame(settings); }
    void RenderDrawData(VkCommandBuffer commandBuffer) override { OverlayRenderDrawData(commandBuffer); }
    bool WantsBackdrop() override { return OverlayWantsBackdrop(); }
    void SetBackdropSource(OverlayBackdropSource source) override { OverlaySetBackdropSource(std::move(source)); }
    void SetSlotCallbacks(OverlaySlotCallbacks callbacks) override { OverlaySetSlotCallbacks(std::move(callbacks)); }
    void ClearSlotCallbacks() override { OverlayClearSlotCallbacks(); }
    void SetTheme(int index) override { SetUiThemeIndex(index); }

    void StatsSetVisible(bool visible) override { StatsOsdSetVisible(visible); }
    void StatsToggle() override { StatsOsdToggle(); }
    bool StatsTakeVisibilityChanged() override { return StatsOsdTakeVisibilityChanged(); }
    bool StatsIsVisible() override { return StatsOsdIsVisible(); }
    void StatsTick() override { StatsOsdTick(); }
    void StatsSetWindow(PlatformWindow* window) override { StatsOsdSetWindow(window); }
    void StatsSetRenderer(int kind) override { StatsOsdSetRenderer(kind); }
    void StatsSetGpuName(const char* name) override { StatsOsdSetGpuName(name); }
    void StatsSetSyncMode(int mode) override { StatsOsdSetSyncMode(mode); }
    void StatsSetEmulatedRate(float hz) override { StatsOsdSetEmulatedRate(hz); }
    void StatsSetPaceInfo(const StatsOsdPaceInfo& info) override { StatsOsdSetPaceInfo(info); }
    void StatsSetRenderInfo(const StatsOsdRenderInfo& info) override { StatsOsdSetRenderInfo(info); }
    bool StatsCadenceIsUneven() override { return StatsOsdCadenceIsUneven(); }
    int StatsPanelRefreshHz() override { return StatsOsdPanelRefreshHz(); }
    void StatsShutdown() override { StatsOsdShutdown(); }
    // The source text is Chinese and goes through TranslateUi before it is posted, as the other
    // interface texts here do. It is then shown as a renderer notice, not as a panel message.
    void PostCadenceNotice() override
    {
      GuiPostRendererNotice(TranslateUi(
        "无边框全屏：如果显示器以自身刷新率运行，该频率不能整除 57.5 Hz，帧会不均匀地重复 - “常用”页的独占同步模式可以消除这一点。\n"
        "但如果驱动设置为对窗口输出应用 G-SYNC/FreeSync，显示器就会改为跟随模拟器，本程序无法检测到这一点：请查看显示器自身的实时刷新率读数"
        "（约 57-58 Hz 表示已生效，可忽略此提示）。"));
    }
    // ESaveFailurePlace::Game picks the wording for a failure while a game runs. The text is built
    // from the save result first and then handed to the panel together with the settings tree.
    void PostSaveFailure(Util::Config::Node& settings, const Util::Config::IniSaveResult& result) override
    {
      OverlayPostSaveFailure(settings, SettingsSaveFailureText(result, ESaveFailurePlace::Game));
    }
  };
}

void InstallGuiSessionOverlay()
{
  // The function-local static is constructed on the first call and lives until the program exits,
  // so the pointer given to InstallSessionOverlay stays valid for every later session. Calling the
  // function again installs the same object again.
  static CGuiSessionOverlay overlay;
  InstallSessionOverlay(&overlay);
}
