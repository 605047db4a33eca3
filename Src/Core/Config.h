#pragma once
// The configuration tree. Every setting of the system is a node under a root keyed "Global";
// sections (a game's own settings, XML elements) are children with children of their own.
// Paths are keys joined by "/". Lookups never fail: a missing path yields a placeholder node
// that has no value, so a caller can read it with a default or let the read throw.
//
// Not thread-safe: a tree must not be changed by one thread while another uses it, and
// Lookup/At count as changes (they create placeholders).

#include "Core/GenericValue.h"

#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace Util
{
  namespace Config
  {
    class Node
    {
    public:
      using Ptr = std::shared_ptr<Node>;

      template <bool IsConst>
      class ChildIterator
      {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<IsConst, const Node*, Node*>;
        using reference = std::conditional_t<IsConst, const Node&, Node&>;

        ChildIterator() = default;
        explicit ChildIterator(pointer node) : m_node(node) {}
        reference operator*() const { return *m_node; }
        pointer operator->() const { return m_node; }
        ChildIterator& operator++()
        {
          m_node = m_node->m_nextSibling.get();
          return *this;
        }
        ChildIterator operator++(int)
        {
          ChildIterator old = *this;
          ++*this;
          return old;
        }
        bool operator==(const ChildIterator& other) const { return m_node == other.m_node; }

      private:
        pointer m_node = nullptr;
      };
      using iterator = ChildIterator<false>;
      using const_iterator = ChildIterator<true>;

      explicit Node(std::string key);
      Node(const Node& other);
      Node(Node&& other) noexcept;
      Node& operator=(const Node& other);
      Node& operator=(Node&& other) noexcept;
      ~Node();

      const std::string& Key() const { return m_key; }
      const std::shared_ptr<GenericValue>& GetValue() const { return m_value; }
      bool HasValue() const { return m_value != nullptr; }
      bool HasChildren() const { return !m_children.empty(); }
      bool IsLeaf() const { return m_children.empty(); }
      // True only for the placeholders that lookups of missing paths return.
      bool Missing() const { return m_missing; }
      // A section of a settings file: a node a section line named. It stays a section while it
      // holds no settings; its value, when it has one, is the global setting of its name.
      bool IsSection() const { return m_section; }
      void MarkSection() { m_section = true; }

      // Children in insertion order, duplicates of a key included.
      iterator begin() { return iterator(m_firstChild.get()); }
      iterator end() { return iterator(); }
      const_iterator begin() const { return const_iterator(m_firstChild.get()); }
      const_iterator end() const { return const_iterator(); }
      Node* FirstChild() const { return m_firstChild.get(); }
      Node* NextSibling() const { return m_nextSibling.get(); }

      // The node at the path, or the placeholder for its first missing part.
      Node& Lookup(const std::string& path);
      // Lookup for read-only holders; it still creates placeholders.
      const Node& At(const std::string& path) const;
      Node& operator[](const std::string& path) { return Lookup(path); }
      const Node& operator[](const std::string& path) const { return At(path); }
      Node* Find(const std::string& path);
      const Node* Find(const std::string& path) const;
      // Throws std::range_error "Node \"<path>\" does not exist" when any part is missing.
      Node& Require(const std::string& path);
      const Node& Require(const std::string& path) const;
      // Creates the nodes along the path; the last one is always new (and shadows an older
      // child of the same key in lookups).
      Node& AddPath(const std::string& path);
      void LinkChild(Ptr child);

      // Throws std::range_error for a placeholder, std::logic_error for a node without a value.
      void EnsureValue() const;

      template <SettingType T>
      T ReadAs() const
      {
        EnsureValue();
        return m_value->ConvertTo<T>();
      }

      template <SettingType T>
      T ReadAsOr(const T& fallback) const
      {
        return m_value ? m_value->ConvertTo<T>() : fallback;
      }
      std::string ReadAsOr(const char* fallback) const { return ReadAsOr<std::string>(fallback); }

      // Overwrites a value of the same type in place (its range stays, and every tree sharing
      // the value sees the change); otherwise puts a new value without a range. Throws
      // std::range_error on a placeholder.
      template <SettingType T>
      void Store(const T& value)
      {
        ThrowIfMissing();
        if (m_value && m_value->Is<T>())
          m_value->Set<T>(value);
        else
          m_value = std::make_shared<ValueInstance<T>>(value);
      }
      void Store(const char* value) { Store<std::string>(value); }

      // Find, else AddPath, then Store: never meets a placeholder.
      template <SettingType T>
      void StoreAt(const std::string& path, const T& value)
      {
        FindOrAdd(path).Store<T>(value);
      }
      void StoreAt(const std::string& path, const char* value) { StoreAt<std::string>(path, value); }

      // Makes this node hold that very value object.
      void AssignValue(std::shared_ptr<GenericValue> value);
      void ClearValue() { m_value.reset(); }

      // Deep copy: new value objects that share the source's ranges. Only for nodes that are
      // not inside a sibling chain (roots and free-standing nodes).
      void CopyFrom(const Node& source);
      // Exchanges key, value, children, section mark and sibling link; placeholders stay with
      // each node.
      void Swap(Node& other) noexcept;

    private:
      Node* FindChild(const std::string& key) const;
      Node& FindOrAdd(const std::string& path);
      Node& LookupImpl(const std::string& path) const;
      void ThrowIfMissing() const;
      void ReleaseChildren();

      std::string m_key;
      std::shared_ptr<GenericValue> m_value;
      Ptr m_nextSibling;
      Ptr m_firstChild;
      Ptr m_lastChild;
      std::map<std::string, Ptr> m_children;
      mutable std::map<std::string, std::unique_ptr<Node>> m_placeholders;
      bool m_missing = false;
      bool m_section = false;
    };

    // Declares one default setting with its range (the default settings only). Text settings
    // ignore the minimum and maximum.
    template <SettingType T>
    void DeclareSetting(Node& root, const std::string& key, const T& value, const std::string& group, const T& minimum,
                        const T& maximum, const std::vector<T>& allowed);

    // Out becomes base's settings overridden by overlay's: the leaves, and the value of a child
    // that also has children (a section named like a setting); values are shared, not copied,
    // and every key keeps the range that base had for it.
    void CombineSections(Node& out, const Node& base, const Node& overlay);

    // Copies the leaf values of source into destination (duplicates sharing the ranges).
    void CopyLeafValues(Node& destination, const Node& source);
  }
}

// Makes the path exist without a value.
void ClearConfigValue(Util::Config::Node& root, const std::string& path);
