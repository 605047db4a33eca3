/*
 * Builds value ranges from typed limits and checks whether a range spans more than one value. Each
 * constructor stores its limits and allowed values as the RangeValue alternative of its own type,
 * so RangeTag of the minimum names the setting's type. defaultValue and editValue are left holding
 * no value.
 */
#include "Core/ValueRange.h"

#include <cmath>

namespace Util
{
  namespace
  {
    template <typename T>
    std::vector<RangeValue> ToRangeValues(const std::vector<T>& values)
    {
      std::vector<RangeValue> result;
      result.reserve(values.size());
      for (const T& value : values)
        result.emplace_back(std::in_place_type<T>, value);
      return result;
    }
  }

  ValueRange::ValueRange(std::string group_, int minimum_, int maximum_, const std::vector<int>& allowed)
    : group(std::move(group_)), minimum(minimum_), maximum(maximum_), allowedValues(ToRangeValues(allowed))
  {
  }

  ValueRange::ValueRange(std::string group_, unsigned minimum_, unsigned maximum_, const std::vector<unsigned>& allowed)
    : group(std::move(group_)), minimum(minimum_), maximum(maximum_), allowedValues(ToRangeValues(allowed))
  {
  }

  ValueRange::ValueRange(std::string group_, float minimum_, float maximum_, const std::vector<float>& allowed)
    : group(std::move(group_)), minimum(minimum_), maximum(maximum_), allowedValues(ToRangeValues(allowed))
  {
  }

  ValueRange::ValueRange(std::string group_, bool minimum_, bool maximum_, const std::vector<bool>& allowed)
    : group(std::move(group_)), minimum(minimum_), maximum(maximum_)
  {
    for (bool value : allowed)
      allowedValues.emplace_back(std::in_place_type<bool>, value);
  }

  // Both limits are empty texts, so HasDistinctLimits returns false for every text range.
  ValueRange::ValueRange(std::string group_, const std::vector<std::string>& allowed)
    : group(std::move(group_)), minimum(std::in_place_type<std::string>), maximum(std::in_place_type<std::string>),
      allowedValues(ToRangeValues(allowed))
  {
  }

  bool ValueRange::HasDistinctLimits() const
  {
    // Limits of different types count as distinct, such as an int minimum with an unsigned
    // maximum.
    if (RangeTag(minimum) != RangeTag(maximum))
      return true;
    switch (RangeTag(minimum))
    {
    case RangeTagBool: return std::get<bool>(minimum) != std::get<bool>(maximum);
    case RangeTagUnsigned: return std::get<unsigned>(minimum) != std::get<unsigned>(maximum);
    case RangeTagInt: return std::get<int>(minimum) != std::get<int>(maximum);
    case RangeTagFloat:
    {
      float low = std::get<float>(minimum), high = std::get<float>(maximum);
      // A NaN limit counts as distinct: low 0.0 with high NaN gives true.
      return std::isnan(low) || std::isnan(high) || low != high;
    }
    case RangeTagText: return std::get<std::string>(minimum) != std::get<std::string>(maximum);
    // An empty limit has tag -1, for monostate as for a valueless variant, and never offers a
    // slider.
    default: return false;
    }
  }
}
