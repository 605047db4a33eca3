#include "Core/Config.h"
#include "Core/Logger.h"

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

      template <typename T>
      std::shared_ptr<GenericValue> ClampTo(const std::string& key, const std::shared_ptr<GenericValue>& value,
                                            const std::shared_ptr<ValueRange>& range)
      {
        const T* low = std::get_if<T>(&range->minimum);
        const T* high = std::get_if<T>(&range->maximum);
        if (!low || !high || !(*low <= *high))
          return value;
        const T read = value->ConvertTo<T>();
        T clamped = read;
        if constexpr (std::is_same_v<T, float>)
        {
          // No number at all is no closer to either limit; the lower one is the safe choice.
          if (std::isnan(read) || read < *low)
            clamped = *low;
        }
        else if (read < *low)
          clamped = *low;
        if (read > *high)
          clamped = *high;
        if (clamped == read)
          return value;
        if (FirstWarningFor(key))
          LogWarning("Settings: %s = %s is outside its range %s to %s; using %s.", key.c_str(),
                     value->ConvertTo<std::string>().c_str(),
                     Printed(*low).c_str(), Printed(*high).c_str(), Printed(clamped).c_str());
        auto result = std::make_shared<ValueInstance<T>>(clamped);
        result->SetRange(range);
        return result;
      }

      // The value itself when it lies within the range's limits (or the range has none to
      // check); otherwise a new value at the nearer limit. A new value, so that the tree the
      // value came from keeps what it read.
      std::shared_ptr<GenericValue> ClampToRange(const std::string& key, const std::shared_ptr<GenericValue>& value,
                                                 const std::shared_ptr<ValueRange>& range)
      {
        if (!value || !range || !range->HasDistinctLimits())
          return value;
        switch (RangeTag(range->minimum))
        {
        case RangeTagInt: return ClampTo<int>(key, value, range);
        case RangeTagUnsigned: return ClampTo<unsigned>(key, value, range);
        case RangeTagFloat: return ClampTo<float>(key, value, range);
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
      node.GetValue()->SetRange(MakeRange<T>(group, minimum, maximum, allowed));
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
      for (const Node& child : base)
      {
        if (!child.IsLeaf())
          continue;
        FindOrAddPath(result, child.Key()).AssignValue(child.GetValue());
        if (child.HasValue())
          ranges[child.Key()] = child.GetValue()->Range();
      }
      for (const Node& child : overlay)
      {
        if (child.IsLeaf() && child.HasValue())
          FindOrAddPath(result, child.Key()).AssignValue(child.GetValue());
      }
      // Every value with declared limits is brought within them here, where files and the
      // command line meet the defaults, so that no reader computes with a value out of range.
      for (const auto& [key, range] : ranges)
      {
        if (!range)
          continue;
        Node* node = result.Find(key);
        if (!node || !node->HasValue())
          continue;
        const std::shared_ptr<GenericValue> clamped = ClampToRange(key, node->GetValue(), range);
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
