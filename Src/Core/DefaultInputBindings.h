#pragma once
// The 154 input bindings: a text setting "Input" + control name per control of every
// cabinet, holding a mapping string of the input system.

#include "Core/Config.h"

#include <span>

struct InputBindingDefault
{
  const char* key;
  const char* mapping;
};

// The declared bindings in declaration order.
std::span<const InputBindingDefault> DefaultInputBindings();

// Declares them on the root: text, group "Input", no limits, no allowed values.
void DeclareDefaultInputBindings(Util::Config::Node& root);
