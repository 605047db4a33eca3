/*
 * Keeps settings as a tree of keyed nodes, each holding an optional value and children that sit
 * both in a sibling chain (first, last, next) and in a key map for lookup. Slash-separated paths
 * walk the tree in three ways: Find returns null at the first absent step, Require throws
 * std::range_error naming the path, and Lookup or At return a placeholder flagged missing that
 * throws only when its value is checked. AddPath and FindOrAdd create nodes. Copying duplicates
 * values and whole subtrees, and moving swaps contents with the source.
 */
#include "Core/Config.h"
#include "Core/TextUtil.h"

#include <sstream>
#include <stdexcept>

namespace Util
{
  namespace Config
  {
    namespace
    {
      // Splits on '/', so "A/B" becomes the parts "A" and "B", each matched against the key map as
      // an exact key.
      std::vector<std::string> SplitPath(const std::string& path)
      {
        std::istringstream stream(path);
        return SplitStreamText(stream, '/');
      }

      [[noreturn]] void ThrowDoesNotExist(const std::string& name)
      {
        throw std::range_error(TextBuilder() << "Node \"" << name << "\" does not exist");
      }
    }

    Node::Node(std::string key)
      : m_key(std::move(key))
    {
    }

    Node::Node(const Node& other)
    {
      CopyFrom(other);
    }

    Node::Node(Node&& other) noexcept
    {
      Swap(other);
    }

    Node& Node::operator=(const Node& other)
    {
      CopyFrom(other);
      return *this;
    }

    Node& Node::operator=(Node&& other) noexcept
    {
      Swap(other);
      return *this;
    }

    Node::~Node()
    {
      ReleaseChildren();
    }

    // Children are released one by one along the sibling chain: letting the shared pointers
    // unwind the chain recursively would take one stack frame per sibling, and data files
    // such as Games.xml have long chains.
    void Node::ReleaseChildren()
    {
      // Dropping the map and tail references first leaves the chain links as this node's remaining
      // hold on the children. Each step moves the next link out before the current child is
      // released, so that child's destructor finds its sibling pointer already empty;
      // grandchildren are still released inside each child's own destructor.
      m_children.clear();
      m_lastChild.reset();
      Ptr child = std::move(m_firstChild);
      while (child)
      {
        Ptr next = std::move(child->m_nextSibling);
        child = std::move(next);
      }
    }

    Node* Node::FindChild(const std::string& key) const
    {
      auto it = m_children.find(key);
      return it == m_children.end() ? nullptr : it->second.get();
    }

    Node& Node::LookupImpl(const std::string& path) const
    {
      // Walks existing children, and at the first absent part returns a placeholder kept on the
      // last node reached, so later parts are never looked at. With only A present, "A/B/C" yields
      // A's placeholder "B", the same one on every repeat. Placeholders are never linked as
      // children, so Find, Require and iteration do not see them.
      const Node* current = this;
      for (const std::string& part : SplitPath(path))
      {
        Node* child = current->FindChild(part);
        if (child)
        {
          current = child;
          continue;
        }
        auto it = current->m_placeholders.find(part);
        if (it == current->m_placeholders.end())
        {
          auto placeholder = std::make_unique<Node>(part);
          placeholder->m_missing = true;
          it = current->m_placeholders.emplace(part, std::move(placeholder)).first;
        }
        return *it->second;
      }
      return const_cast<Node&>(*current);
    }

    Node& Node::Lookup(const std::string& path)
    {
      return LookupImpl(path);
    }

    const Node& Node::At(const std::string& path) const
    {
      return LookupImpl(path);
    }

    Node* Node::Find(const std::string& path)
    {
      return const_cast<Node*>(static_cast<const Node*>(this)->Find(path));
    }

    const Node* Node::Find(const std::string& path) const
    {
      const Node* current = this;
      for (const std::string& part : SplitPath(path))
      {
        current = current->FindChild(part);
        if (!current)
          return nullptr;
      }
      return current;
    }

    Node& Node::Require(const std::string& path)
    {
      return const_cast<Node&>(static_cast<const Node*>(this)->Require(path));
    }

    const Node& Node::Require(const std::string& path) const
    {
      const Node* node = Find(path);
      if (!node)
        ThrowDoesNotExist(path);
      return *node;
    }

    Node& Node::AddPath(const std::string& path)
    {
      std::vector<std::string> parts = SplitPath(path);
      Node* current = this;
      for (size_t i = 0; i < parts.size(); i++)
      {
        // Intermediate parts reuse existing children, but the last part always gets a new node:
        // calling AddPath("A/B") twice leaves two B nodes in A's sibling chain, with the key map
        // pointing at the second.
        Node* existing = i + 1 < parts.size() ? current->FindChild(parts[i]) : nullptr;
        if (existing)
        {
          current = existing;
          continue;
        }
        auto child = std::make_shared<Node>(parts[i]);
        Node* raw = child.get();
        current->LinkChild(std::move(child));
        current = raw;
      }
      return *current;
    }

    void Node::LinkChild(Ptr child)
    {
      if (!child)
        return;
      // Appends at the tail so the chain keeps insertion order; a repeated key replaces the map
      // entry while the older node stays in the chain.
      if (m_lastChild)
        m_lastChild->m_nextSibling = child;
      else
        m_firstChild = child;
      m_lastChild = child;
      m_children[child->m_key] = std::move(child);
    }

    Node& Node::FindOrAdd(const std::string& path)
    {
      Node* node = Find(path);
      // Adds only when Find comes back empty, so unlike AddPath it never duplicates the final
      // node.
      return node ? *node : AddPath(path);
    }

    void Node::ThrowIfMissing() const
    {
      if (m_missing)
        ThrowDoesNotExist(m_key);
    }

    void Node::EnsureValue() const
    {
      ThrowIfMissing();
      if (!m_value)
        throw std::logic_error(TextBuilder() << "Node \"" << m_key << "\" has no value");
    }

    void Node::AssignValue(std::shared_ptr<GenericValue> value)
    {
      m_value = std::move(value);
    }

    void Node::CopyFrom(const Node& source)
    {
      // Without this guard, ReleaseChildren below would destroy the source's children before they
      // were copied.
      if (&source == this)
        return;
      m_value.reset();
      m_nextSibling.reset();
      ReleaseChildren();
      m_key = source.m_key;
      m_section = source.m_section;
      if (source.m_value)
        m_value = source.m_value->Duplicate();
      for (const Node& child : source)
      {
        // CopyFrom sets the real key before LinkChild indexes the child by it, so the empty name
        // never reaches the map.
        auto copy = std::make_shared<Node>(std::string());
        copy->CopyFrom(child);
        LinkChild(std::move(copy));
      }
    }

    void Node::Swap(Node& other) noexcept
    {
      m_key.swap(other.m_key);
      m_value.swap(other.m_value);
      m_nextSibling.swap(other.m_nextSibling);
      m_firstChild.swap(other.m_firstChild);
      m_lastChild.swap(other.m_lastChild);
      m_children.swap(other.m_children);
      std::swap(m_section, other.m_section);
    }
  }
}

void ClearConfigValue(Util::Config::Node& root, const std::string& path)
{
  // Either way the node then exists without a value, so EnsureValue on it throws std::logic_error
  // rather than range_error.
  if (Util::Config::Node* node = root.Find(path))
    node->ClearValue();
  else
    root.AddPath(path);
}
