#pragma once
// XML data files (Games.xml, Music.xml) are read into configuration trees: every element is a
// node whose value is its text, every attribute a child node of its element.

#include "Core/Config.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tinyxml2
{
  class XMLDocument;
}

namespace Util
{
  namespace Config
  {
    // What a reader needs to tell the user where in the file a value came from, or why the
    // file could not be read at all.
    struct XmlSource
    {
      bool missing = false;  // nothing exists at the path
      int errorLine = 0;     // line of a parse failure; 0 when it has none
      std::string problem;   // why the file could not be read; empty after a successful read
      std::unordered_map<const Node*, int> lines;  // line of each element's and attribute's node
      std::unordered_set<const Node*> attributes;  // the nodes that were attributes, not elements

      // 0 for a node that did not come from the file.
      int LineOf(const Node* node) const;
      bool IsAttribute(const Node* node) const { return attributes.count(node) != 0; }
      // "line N: what is wrong (what was expected)", or the problem alone when it has no line.
      std::string Describe() const;
    };

    // True on failure. The root is reset to an empty "xml" node first, and stays so on failure.
    // The failure is logged.
    bool LoadXmlFile(Node& root, const std::string& path);
    // The same, but the failure is left to the caller, described in the source.
    bool LoadXmlFile(Node& root, const std::string& path, XmlSource& source);

    // Copies the document under the root, breadth first: attributes before child elements.
    // Each node's line, and which nodes were attributes, go to the source when one is given.
    void XmlToNodes(Node& root, const tinyxml2::XMLDocument& document, XmlSource* source = nullptr);
  }
}
