/*
 * Reads an XML file with tinyxml2 into a configuration tree and describes why a read failed.
 * LoadXmlFile empties the root and loads the document. On success it copies the document through
 * XmlToNodes, which records each node's line and which nodes were attributes in an XmlSource. On
 * failure it fills the source with whether the file is missing, the error line and a readable
 * problem from ParseProblem. The two-argument overload logs that description instead of returning
 * it.
 */
#include "Core/XmlFile.h"
#include "Core/Logger.h"

#include <deque>
#include <filesystem>
#include <system_error>
#include <tinyxml2.h>
#include <utility>

namespace Util
{
  namespace Config
  {
    namespace
    {
      // What is wrong at the line tinyxml2 names, and what it expected there. A file cut
      // short ends inside whatever it was writing, so each text names that case too.
      std::string ParseProblem(const tinyxml2::XMLDocument& document)
      {
        // tinyxml2 names the element it was in after "XMLElement name=" in its own text.
        std::string element;
        // Everything after the marker is taken as the element name; without the marker the name
        // stays empty and the texts below leave out the "in <...>" part.
        const std::string detail = document.ErrorStr() ? document.ErrorStr() : "";
        const std::string marker = "XMLElement name=";
        if (const size_t at = detail.find(marker); at != std::string::npos)
          element = detail.substr(at + marker.size());
        const std::string in = element.empty() ? std::string() : " in <" + element + ">";
        switch (document.ErrorID())
        {
        case tinyxml2::XML_ERROR_FILE_NOT_FOUND:
          return "the file does not exist";
        case tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED:
          return "the file could not be opened (is it readable?)";
        case tinyxml2::XML_ERROR_FILE_READ_ERROR:
          return "the file could not be read";
        case tinyxml2::XML_ERROR_PARSING_ELEMENT:
          return "a tag" + in + " is not complete (expected <name attribute=\"value\"> or </name>; is the file cut short?)";
        case tinyxml2::XML_ERROR_PARSING_ATTRIBUTE:
          return "an attribute" + in + " is not complete (expected name=\"value\" with both quotes; is the file cut short?)";
        case tinyxml2::XML_ERROR_PARSING_TEXT:
          return "text that is not inside an element, or that runs to the end of the file (expected a tag)";
        case tinyxml2::XML_ERROR_PARSING_CDATA:
          return "a CDATA section is not closed (expected ]]>)";
        case tinyxml2::XML_ERROR_PARSING_COMMENT:
          return "a comment is not closed (expected -->)";
        case tinyxml2::XML_ERROR_PARSING_DECLARATION:
          return "a declaration is not closed (expected ?>)";
        case tinyxml2::XML_ERROR_PARSING_UNKNOWN:
          return "a <! section is not closed (expected >)";
        case tinyxml2::XML_ERROR_EMPTY_DOCUMENT:
          return "the file holds no element (expected at least one, such as <games>)";
        case tinyxml2::XML_ERROR_MISMATCHED_ELEMENT:
          return "a closing tag does not match the element opened" + in + " (expected </" +
                 (element.empty() ? std::string("name") : element) + ">)";
        case tinyxml2::XML_ERROR_PARSING:
          return "the element opened here is not closed before the file ends (expected its closing tag; is the file "
                 "cut short?)";
        case tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED:
          return "elements are nested too deeply";
        default:
          return std::string("the file is not well-formed XML (") + document.ErrorName() + ")";
        }
      }
    }

    int XmlSource::LineOf(const Node* node) const
    {
      const auto found = lines.find(node);
      // Nodes not created from the file, or created by a load without a source, give 0.
      return found == lines.end() ? 0 : found->second;
    }

    std::string XmlSource::Describe() const
    {
      return errorLine > 0 ? "line " + std::to_string(errorLine) + ": " + problem : problem;
    }

    bool LoadXmlFile(Node& root, const std::string& path)
    {
      XmlSource source;
      if (!LoadXmlFile(root, path, source))
        return false;
      // A failure with a line is logged as a parse error; one without, such as a missing or
      // unreadable file, is logged as a read failure.
      if (source.errorLine > 0)
        return LogError("Failed to parse %s, %s.", path.c_str(), source.Describe().c_str()) != 0;
      return LogError("Could not read %s: %s.", path.c_str(), source.problem.c_str()) != 0;
    }

    bool LoadXmlFile(Node& root, const std::string& path, XmlSource& source)
    {
      // Reset first so that lines and attributes of an earlier load, keyed by node addresses, do
      // not linger.
      source = XmlSource();
      Node fresh("xml");
      // Swapping with a fresh node leaves the root empty even when loading fails; its old contents
      // end with fresh.
      root.Swap(fresh);
      // Whitespace in element text is kept as written instead of being collapsed.
      tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
      if (document.LoadFile(path.c_str()) == tinyxml2::XML_SUCCESS)
      {
        XmlToNodes(root, document, &source);
        // False here means success, following the true-on-failure rule.
        return false;
      }
      std::error_code error;
      // Missing only when the existence check itself succeeded, so a path that cannot be checked
      // gets ParseProblem's text instead.
      source.missing = !std::filesystem::exists(path, error) && !error;
      source.errorLine = document.ErrorLineNum();
      source.problem = source.missing ? std::string("the file does not exist") : ParseProblem(document);
      return true;
    }

    void XmlToNodes(Node& root, const tinyxml2::XMLDocument& document, XmlSource* source)
    {
      // Each queue entry pairs an element with the node it is copied under; working from the front
      // copies the tree one level at a time.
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
        if (source)
          source->lines[&node] = element->GetLineNum();
        for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute;
             attribute = attribute->Next())
        {
          // Attributes become children before any child element is queued, so they come first
          // under their node.
          Node& value = node.AddPath(attribute->Name());
          value.Store(attribute->Value());
          if (source)
          {
            source->lines[&value] = attribute->GetLineNum();
            source->attributes.insert(&value);
          }
        }
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
          queue.emplace_back(child, &node);
      }
    }
  }
}
