#pragma once
// The limits, allowed values and settings group that the default settings attach to a value.

#include <string>
#include <variant>
#include <vector>

namespace Util
{
  // A value of one of the five setting types, or nothing. The tag numbers are part of the
  // interface: readers choose how to present a setting by the tag of its range's minimum.
  using RangeValue = std::variant<std::monostate, bool, unsigned, int, float, std::string>;

  enum RangeValueTag : int
  {
    RangeTagNone = -1,
    RangeTagBool = 0,
    RangeTagUnsigned = 1,
    RangeTagInt = 2,
    RangeTagFloat = 3,
    RangeTagText = 4
  };

  inline int RangeTag(const RangeValue& value)
  {
    return value.valueless_by_exception() ? RangeTagNone : static_cast<int>(value.index()) - 1;
  }

  struct ValueRange
  {
    ValueRange(std::string group, int minimum, int maximum, const std::vector<int>& allowed);
    ValueRange(std::string group, unsigned minimum, unsigned maximum, const std::vector<unsigned>& allowed);
    ValueRange(std::string group, float minimum, float maximum, const std::vector<float>& allowed);
    ValueRange(std::string group, bool minimum, bool maximum, const std::vector<bool>& allowed);
    // Text settings have no limits: both are the empty text.
    ValueRange(std::string group, const std::vector<std::string>& allowed);

    // True when the settings window should offer a slider between the limits.
    bool HasDistinctLimits() const;

    std::string group;
    RangeValue minimum;
    RangeValue maximum;
    std::vector<RangeValue> allowedValues;
    // The declared default: what a value that cannot be right is replaced by.
    RangeValue defaultValue;
    // The list is what the settings window offers, not what a file may hold: older files keep
    // rates of their own there, which the launch migrates from the value as written.
    bool listOffersOnly = false;
    // What the settings window's widgets edit; empty until the window loads it from the tree.
    RangeValue editValue;
  };
}
