#pragma once
// Every setting of the system, declared once with its type, default, group, limits and
// allowed values. The tree is built anew on every call, so a caller may change it freely.

#include "Core/Config.h"

// A root "Global" holding 284 keys in a fixed order: GameXMLFile, InitStateFile, the general
// settings, WindowXPosition and WindowYPosition (without values), the display, device and
// network settings, and the input bindings with the "standard" control preset applied.
Util::Config::Node BuildDefaultSettings();
