#pragma once
// The axis calibration table of the force-feedback page: the eight axes of one joystick
// with live readings, their rest-and-travel mode, dead zone, saturation and raw range.

#include "Core/Config.h"

#include <memory>

class CInputs;
class PlatformWindow;

// The joystick the table shows (from 0); kept for the whole run.
extern int axisCalibJoystick;

void GuiAxisCalibration(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs, PlatformWindow& settingsWindow);
// The same with a window that may be null (the input system then has no display area).
void GuiAxisCalibration(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs, PlatformWindow* settingsWindow);
