#pragma once
// A source tree as text: NONE, KEY<d>_NAME, MOUSE<d>_PART, JOY<d>_PART, or(..), and(..),
// not(..), with d the device number from 1 and empty for any device; and type names.

#include "Inputs/InputSystem.h"

#include <string>

// invalid, any, switch, half, full; "-" for no source.
const char* SourceTypeName(const CInputSource* source);
// "null" for no source.
std::string DescribeSource(CInputSystem& system, CInputSource* source);
