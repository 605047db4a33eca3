#include "Core/Config.h"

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
      for (const auto& [key, range] : ranges)
      {
        if (!range)
          continue;
        Node* node = result.Find(key);
        if (node && node->HasValue())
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
