// The settings window's pages over a damaged settings file: the file opened as the window
// opens Kestrel.ini and loaded with "Load settings" over the defaults, then every page that
// draws without a game library or input devices (the Core, Video, Sound, Force Feedback and
// Network rows, the hand-written video, CRT, pacing and network sections, and the in-game
// panel's video section) drawn for a few frames in a headless ImGui context. The display is
// SDL's dummy one (1024 x 768), so that the integer-scaling hints compute too.
#include "Core/Config.h"
#include "Core/IniFile.h"
#include "FuzzSupport.h"
#include "GUI/GuiNetworkSection.h"
#include "GUI/GuiRows.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiVideoSection.h"
#include "GUI/HeadlessGui.h"

#include <SDL3/SDL.h>

namespace
{
  void DrawGroup(Util::Config::Node& tree, const char* group)
  {
    SettingsGroupSync(tree, group, true);
    GuiSettingsSection(tree, group);
    SettingsGroupSync(tree, group, false);
  }

  void DrawPages(CHeadlessGui& gui, Util::Config::Node& tree)
  {
    static const char* const kGroups[] = {"Core", "Video", "Sound", "ForceFeedback", "Network", "Sensitivity"};
    for (int frame = 0; frame < 2; ++frame)
      gui.Frame([&] {
        for (const char* group : kGroups)
          DrawGroup(tree, group);
        GuiPowerPcModeRow(tree);
        GuiVideoSection(tree, false);
        GuiHdTextureSection(tree, false);
        GuiVideoPage(tree, nullptr);
        GuiNetworkSection(tree);
      });
    gui.Frame([&] { GuiVideoSection(tree, true); });
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  static CHeadlessGui* const gui = [] {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    return new CHeadlessGui();
  }();
  const std::string path = Fuzz::WriteScratch("Kestrel.ini", data, size);

  Util::Config::Node file("Global");
  if (!Util::Config::LoadIniFile(file, path))
  {
    Util::Config::Node saved("Global");
    Util::Config::Node edited("Global");
    GuiBuildConfigTrees(saved, edited, file);
    DrawPages(*gui, edited);
  }

  Util::Config::Node saved("Global");
  Util::Config::Node edited("Global");
  GuiBuildConfigTrees(saved, edited, Util::Config::Node("Global"));
  if (GuiLoadSettingsFile(edited, path))
    DrawPages(*gui, edited);
  return 0;
}
