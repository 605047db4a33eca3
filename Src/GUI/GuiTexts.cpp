/*
 * Holds the interface language and answers text lookups from four tables, each turned into a hash
 * map keyed by the text itself on its first lookup. Each Translate function checks the language
 * first. Interface text is looked up only when the language is not 1, while game titles, input
 * names and version words are looked up only when it is 1. A miss returns the input unchanged, so
 * callers can pass every string through without checking.
 */
#include "GUI/GuiTexts.h"

#include "GUI/GuiTextTables.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace
{
  // Only the value 1 is tested below: 1 selects Chinese, and any other value behaves as English
  // for every lookup here.
  int g_uiLanguage = 0;

  struct KeyHash
  {
    // Hashes the key's bytes with Fnv1a64 below; the map compares keys as string_view, so two keys
    // match only on equal bytes and equal length.
    size_t operator()(std::string_view key) const { return static_cast<size_t>(Fnv1a64(key.data(), key.size())); }
  };

  using TextMap = std::unordered_map<std::string_view, const char*, KeyHash>;

  // Built whole on first use and read-only afterwards, so lookups may run on any thread.
  // A key met twice keeps its first entry.
  const TextMap& BuildMap(const GuiTexts::TextEntry* entries, size_t count, TextMap& map, std::once_flag& once)
  {
    std::call_once(once, [&] {
      // Reserving twice the entry count keeps the load factor at or under one half once filled, so
      // the build never rehashes.
      map.reserve(count * 2);
      for (size_t i = 0; i < count; ++i)
        map.emplace(std::string_view(entries[i].key), entries[i].value);
    });
    return map;
  }

  const TextMap& UiMap()
  {
    static TextMap map;
    static std::once_flag once;
    return BuildMap(GuiTexts::kUiTexts, GuiTexts::kUiTextCount, map, once);
  }

  const TextMap& TitleMap()
  {
    static TextMap map;
    static std::once_flag once;
    return BuildMap(GuiTexts::kGameTitles, GuiTexts::kGameTitleCount, map, once);
  }

  const TextMap& VersionMap()
  {
    static TextMap map;
    static std::once_flag once;
    return BuildMap(GuiTexts::kVersionTexts, GuiTexts::kVersionTextCount, map, once);
  }

  const TextMap& InputMap()
  {
    static TextMap map;
    static std::once_flag once;
    return BuildMap(GuiTexts::kInputNames, GuiTexts::kInputNameCount, map, once);
  }

  const char* Find(const TextMap& map, const char* text)
  {
    // text must be non-null and NUL-terminated; the public callers filter null first. A miss hands
    // back the caller's own pointer, not a copy.
    const auto it = map.find(std::string_view(text, std::strlen(text)));
    return it == map.end() ? text : it->second;
  }
}

uint64_t Fnv1a64(const char* bytes, size_t size)
{
  // FNV-1a: xor each byte in, then multiply by the prime, so an empty input returns the starting
  // value. Each byte is read as unsigned, so bytes above 0x7F hash the same whatever the
  // signedness of char.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i)
  {
    hash ^= static_cast<uint8_t>(bytes[i]);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

int GetUiLanguage()
{
  return g_uiLanguage;
}

void SetUiLanguage(int language)
{
  g_uiLanguage = language;
}

const char* UiLanguageName(int language)
{
  return language == 1 ? "中文" : "English";
}

const char* TranslateUi(const char* text)
{
  // Interface keys are already the Chinese texts, so Chinese needs no lookup.
  if (!text || g_uiLanguage == 1)
    return text;
  return Find(UiMap(), text);
}

const char* TranslateGameTitle(const char* title)
{
  if (!title || g_uiLanguage != 1)
    return title;
  return Find(TitleMap(), title);
}

const char* TranslateInputName(const char* name)
{
  if (!name || g_uiLanguage != 1)
    return name;
  return Find(InputMap(), name);
}

std::string TranslateVersionText(std::string text)
{
  if (g_uiLanguage != 1 || text.empty())
    return text;
  const TextMap& map = VersionMap();
  std::string result;
  size_t position = 0;
  while (position <= text.size())
  {
    // Fewer than two characters left cannot hold ", ", so the rest is the last part. For example,
    // "World, Rev. B" becomes the lookups "World" and "Rev. B", rejoined with ", ", each part
    // replaced only if the table has it.
    const size_t separator = text.size() - position < 2 ? std::string::npos : text.find(", ", position);
    const bool last = separator == std::string::npos;
    const std::string_view part(text.data() + position, (last ? text.size() : separator) - position);
    if (!result.empty())
      result += ", ";
    const auto it = map.find(part);
    if (it != map.end())
      result += it->second;
    else
      result.append(part.data(), part.size());
    if (last)
      break;
    position = separator + 2;
  }
  return result;
}

// output must have room for count pointers; it is returned so the call can feed a combo directly.
const char** TranslateLabels(const char* const* labels, int count, const char** output)
{
  for (int i = 0; i < count; ++i)
    output[i] = TranslateUi(labels[i]);
  return output;
}
