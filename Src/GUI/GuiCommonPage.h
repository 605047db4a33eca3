#pragma once
// The Common page of the settings window: language, theme, hardware presets, Vulkan device,
// output size and display, switches, statistics, the full-screen refresh mode, console,
// sound, controllers and view cycling.

#include "Core/Config.h"

#include <memory>
#include <string>
#include <vector>

class CInputs;

// config is the edited Global node; the controller sections reset keyPageInputs so that the
// Controls tab builds its inputs again with the new input system.
void GuiCommonPage(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs);
// A combo over device names bound to a text key: item 0 stores the empty text (automatic).
void GuiDeviceNameCombo(Util::Config::Node& config, const char* label, const char* key,
                        const std::vector<std::string>& names, const char* autoLabel, const char* emptyText);
// The start-up check's list, else a list made once per process.
const std::vector<std::string>& VulkanDeviceNames();
// The output display row; absent with fewer than two displays.
void GuiDisplaySelector(Util::Config::Node& config);
// The warning colour of the theme (RGBA).
void GuiThemeAccent(float out[4]);
void GuiHardwarePresetRow(Util::Config::Node& config);

// The last controller probe; ControllerSummaryFresh (GuiState.h) says it is current.
struct ControllerDetectionResult
{
  std::string deviceName;
  std::string family;
  std::string suggestedInputSystem;
  bool isGamepad = false;
};
extern ControllerDetectionResult ControllerDetection;
void DetectControllerFamily();
// The brake trigger check and its repair button.
void GuiBrakeBindingRow(Util::Config::Node& config);
// The sections "Controllers" and "View Cycling" and the "ApplyPreset" modal.
void GuiControllerSections(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs);
