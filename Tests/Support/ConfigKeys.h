#pragma once
// The keys of a configuration node's children, in their order, for comparing a tree's
// shape in one line.

#include "Core/Config.h"

#include <string>
#include <vector>

inline std::vector<std::string> ChildKeys(const Util::Config::Node& node)
{
  std::vector<std::string> keys;
  for (const Util::Config::Node& child : node)
    keys.push_back(child.Key());
  return keys;
}
