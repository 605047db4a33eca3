#include "Core/XmlFile.h"
#include "Core/Logger.h"

#include <deque>
#include <tinyxml2.h>
#include <utility>

namespace Util
{
  namespace Config
  {
    bool LoadXmlFile(Node& root, const std::string& path)
    {
      Node fresh("xml");
      root.Swap(fresh);
      tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
      if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        return LogError("Failed to parse %s (%s).", path.c_str(), document.ErrorName()) != 0;
      XmlToNodes(root, document);
      return false;
    }

    void XmlToNodes(Node& root, const tinyxml2::XMLDocument& document)
    {
      std::deque<std::pair<const tinyxml2::XMLElement*, Node*>> queue;
      for (const tinyxml2::XMLElement* element = document.FirstChildElement(); element;
           element = element->NextSiblingElement())
        queue.emplace_back(element, &root);
      while (!queue.empty())
      {
        auto [element, parent] = queue.front();
        queue.pop_front();
        Node& node = parent->AddPath(element->Name());
        const char* text = element->GetText();
        node.Store(text ? text : "");
        for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute;
             attribute = attribute->Next())
          node.AddPath(attribute->Name()).Store(attribute->Value());
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
          queue.emplace_back(child, &node);
      }
    }
  }
}
