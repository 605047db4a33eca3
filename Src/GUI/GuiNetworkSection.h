#pragma once
// The net board's settings at the top of the Network page.

#include "Core/Config.h"

void GuiNetworkSection(Util::Config::Node& config);
