#pragma once
// XML data files (Games.xml, Music.xml) are read into configuration trees: every element is a
// node whose value is its text, every attribute a child node of its element.

#include "Core/Config.h"

#include <string>

namespace tinyxml2
{
  class XMLDocument;
}

namespace Util
{
  namespace Config
  {
    // True on failure. The root is reset to an empty "xml" node first, and stays so on failure.
    bool LoadXmlFile(Node& root, const std::string& path);

    // Copies the document under the root, breadth first: attributes before child elements.
    void XmlToNodes(Node& root, const tinyxml2::XMLDocument& document);
  }
}
