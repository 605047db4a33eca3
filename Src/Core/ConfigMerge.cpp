#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <sstream>

namespace Util
{
  namespace Config
  {
    namespace
    {
      Node& FindOrAddPath(Node& root, const std::string& path)
      {
        Node* node = root.Find(path);
        return node ? *node : root.AddPath(path);
      }

      template <SettingType T>
      std::shared_ptr<ValueRange> MakeRange(const std::string& group, const T& minimum, const T& maximum,
                                            const std::vector<T>& allowed)
      {
        if constexpr (std::is_same_v<T, std::string>)
        {
          (void)minimum;
          (void)maximum;
          return std::make_shared<ValueRange>(group, allowed);
        }
        else
          return std::make_shared<ValueRange>(group, minimum, maximum, allowed);
      }

      template <typename T>
      std::string Printed(const T& value)
      {
        std::ostringstream stream;
        ValueInstance<T>(value).PrintTo(stream);
        return stream.str();
      }

      // A key out of its range is said once, although start-up and each launch merge the same
      // file again; the set is bounded by the declared keys.
      bool FirstWarningFor(const std::string& key)
      {
        static std::mutex mutex;
        static std::set<std::string> warned;
        std::lock_guard<std::mutex> lock(mutex);
        return warned.insert(key).second;
      }

      // Text that a typed read would take as a number: an optional sign, then a digit (a hex
      // prefix starts with one) or, for decimals, a point and a digit.
      bool ReadsAsNumber(const std::string& written, bool decimal)
      {
        const std::string text = StripSpaces(written);
        size_t i = 0;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
          i++;
        auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
        return digit(i) || (decimal && i < text.size() && text[i] == '.' && digit(i + 1));
      }

      // Text such as "-1" that an unsigned read would wrap to a huge number.
      bool WrittenNegative(const std::shared_ptr<GenericValue>& value)
      {
        if (value->Is<int>())
          return value->Value<int>() < 0;
        if (!value->Is<std::string>())
          return false;
        const std::string text = StripSpaces(value->Value<std::string>());
        return !text.empty() && text.front() == '-' && ParseUInt(text.substr(1)) != 0;
      }

      template <typename T>
      bool SameValue(const T& a, const T& b)
      {
        if constexpr (std::is_same_v<T, float>)
          // The printed form keeps 6 digits: a value written back must still match.
          return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(b));
        else
          return a == b;
      }

      template <typename T>
      std::string PrintedList(const std::vector<RangeValue>& values)
      {
        std::string text;
        for (const RangeValue& value : values)
        {
          if (const T* item = std::get_if<T>(&value))
            text += (text.empty() ? "" : ", ") + Printed(*item);
        }
        return text;
      }

      template <typename T>
      std::shared_ptr<GenericValue> Replaced(const T& value, const std::shared_ptr<ValueRange>& range)
      {
        auto result = std::make_shared<ValueInstance<T>>(value);
        result->SetRange(range);
        return result;
      }

      // The value itself when it can be right for the key; otherwise a new value (so that the
      // tree the value came from keeps what it read): a value outside the limits takes the
      // nearer limit, one outside the allowed values or no number at all the default.
      template <typename T>
      std::shared_ptr<GenericValue> CheckAs(const std::string& key, const std::shared_ptr<GenericValue>& value,
                                            const std::shared_ptr<ValueRange>& range)
      {
        const T* fallback = std::get_if<T>(&range->defaultValue);
        if (value->Is<std::string>() && !ReadsAsNumber(value->Value<std::string>(), std::is_same_v<T, float>))
        {
          if (!fallback)
            return value;
          if (FirstWarningFor(key))
            LogWarning("Settings: %s = %s is not a number; using the default %s.", key.c_str(),
                       value->Value<std::string>().c_str(), Printed(*fallback).c_str());
          return Replaced(*fallback, range);
        }
        const T* low = std::get_if<T>(&range->minimum);
        const T* high = std::get_if<T>(&range->maximum);
        if (range->HasDistinctLimits() && low && high && *low <= *high)
        {
          T read = value->ConvertTo<T>();
          T clamped = read;
          bool below = false;
          if constexpr (std::is_same_v<T, unsigned>)
            below = WrittenNegative(value);
          if constexpr (std::is_same_v<T, float>)
            // No number at all is no closer to either limit; the lower one is the safe choice.
            below = std::isnan(read);
          if (below || read < *low)
            clamped = *low;
          else if (read > *high)
            clamped = *high;
          if (below || clamped != read)
          {
            if (FirstWarningFor(key))
              LogWarning("Settings: %s = %s is outside its range %s to %s; using %s.", key.c_str(),
                         value->ConvertTo<std::string>().c_str(), Printed(*low).c_str(), Printed(*high).c_str(),
                         Printed(clamped).c_str());
            return Replaced(clamped, range);
          }
        }
        if (range->allowedValues.empty() || range->listOffersOnly)
          return value;
        const T read = value->ConvertTo<T>();
        // A default outside the list (a rate of its own) stays acceptable.
        if (fallback && SameValue(read, *fallback))
          return value;
        for (const RangeValue& allowed : range->allowedValues)
        {
          if (const T* item = std::get_if<T>(&allowed); item && SameValue(read, *item))
            return value;
        }
        if (!fallback)
          return value;
        if (FirstWarningFor(key))
          LogWarning("Settings: %s = %s is not one of its allowed values %s; using %s.", key.c_str(),
                     value->ConvertTo<std::string>().c_str(), PrintedList<T>(range->allowedValues).c_str(),
                     Printed(*fallback).c_str());
        return Replaced(*fallback, range);
      }

      std::shared_ptr<GenericValue> CheckValue(const std::string& key, const std::shared_ptr<GenericValue>& value,
                                               const std::shared_ptr<ValueRange>& range)
      {
        if (!value || !range)
          return value;
        switch (RangeTag(range->minimum))
        {
        case RangeTagInt: return CheckAs<int>(key, value, range);
        case RangeTagUnsigned: return CheckAs<unsigned>(key, value, range);
        case RangeTagFloat: return CheckAs<float>(key, value, range);
        default: return value;
        }
      }
    }

    template <SettingType T>
    void DeclareSetting(Node& root, const std::string& key, const T& value, const std::string& group, const T& minimum,
                        const T& maximum, const std::vector<T>& allowed)
    {
      Node& node = FindOrAddPath(root, key);
      node.Store<T>(value);
      std::shared_ptr<ValueRange> range = MakeRange<T>(group, minimum, maximum, allowed);
      range->defaultValue = RangeValue(std::in_place_type<T>, value);
      node.GetValue()->SetRange(std::move(range));
    }

    template void DeclareSetting<int>(Node&, const std::string&, const int&, const std::string&, const int&, const int&,
                                      const std::vector<int>&);
    template void DeclareSetting<unsigned>(Node&, const std::string&, const unsigned&, const std::string&,
                                           const unsigned&, const unsigned&, const std::vector<unsigned>&);
    template void DeclareSetting<float>(Node&, const std::string&, const float&, const std::string&, const float&,
                                        const float&, const std::vector<float>&);
    template void DeclareSetting<bool>(Node&, const std::string&, const bool&, const std::string&, const bool&,
                                       const bool&, const std::vector<bool>&);
    template void DeclareSetting<std::string>(Node&, const std::string&, const std::string&, const std::string&,
                                              const std::string&, const std::string&, const std::vector<std::string>&);

    void CombineSections(Node& out, const Node& base, const Node& overlay)
    {
      // Built aside and swapped in, so that out may safely be one of the inputs.
      Node result(base.Key());
      std::map<std::string, std::shared_ptr<ValueRange>> ranges;
      // A child with children of its own is a section; its value, when it has one, is the
      // setting of its name (a settings file's section named like a global setting).
      for (const Node& child : base)
      {
        if (!child.IsLeaf() && !child.HasValue())
          continue;
        FindOrAddPath(result, child.Key()).AssignValue(child.GetValue());
        if (child.HasValue())
          ranges[child.Key()] = child.GetValue()->Range();
      }
      for (const Node& child : overlay)
      {
        if (child.HasValue())
          FindOrAddPath(result, child.Key()).AssignValue(child.GetValue());
      }
      // Every value with declared limits or allowed values is checked here, where files and
      // the command line meet the defaults, so that no reader computes with a value that
      // cannot be right.
      for (const auto& [key, range] : ranges)
      {
        if (!range)
          continue;
        Node* node = result.Find(key);
        if (!node || !node->HasValue())
          continue;
        const std::shared_ptr<GenericValue> clamped = CheckValue(key, node->GetValue(), range);
        if (clamped != node->GetValue())
          node->AssignValue(clamped);
        else
          node->GetValue()->SetRange(range);
      }
      out.Swap(result);
    }

    void CopyLeafValues(Node& destination, const Node& source)
    {
      for (const Node& child : source)
      {
        if (!child.IsLeaf() || !child.HasValue())
          continue;
        FindOrAddPath(destination, child.Key()).AssignValue(child.GetValue()->Duplicate());
      }
    }
  }
}
