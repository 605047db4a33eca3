// The mapping language: "NONE", or an OR list (",") of AND lists ("+") of sources, each
// optionally negated with "!": KEY[n]_name, MOUSE[n]_part, JOY[n]_part or a bare key name.
// Unusable items are dropped without a message; the holder decides what an empty result
// means.
#include "Inputs/InputSystem.h"
#include "Inputs/MappingNames.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

namespace
{
  // Quotes count as padding, so a quoted item is trimmed like a spaced one.
  bool IsSpaceOrQuote(char c)
  {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"';
  }

  bool IsDigit(char c)
  {
    return c >= '0' && c <= '9';
  }

  // A source the list does not keep: freshly made combinations are freed, shared leaves stay.
  void Discard(CInputSource* source)
  {
    source->Acquire();
    source->Release();
  }

  // SourceTypeAny fits both requests; full axes fit only full-axis requests; switches and half
  // axes fit only the other. Any other type is refused.
  bool Accepted(const CInputSource* source, bool fullAxisOnly)
  {
    switch (source->type)
    {
    case SourceTypeAny: return true;
    case SourceTypeFullAxis: return fullAxisOnly;
    case SourceTypeSwitch:
    case SourceTypeHalfAxis: return !fullAxisOnly;
    default: return false;
    }
  }
}

CInputSource* CInputSystem::ParseSource(const char* mapping, bool fullAxisOnly)
{
  return ParseMultiSource(mapping ? std::string(mapping) : std::string(), fullAxisOnly, true);
}

CInputSource* CInputSystem::ParseMultiSource(const std::string& text, bool fullAxisOnly, bool isOr)
{
  // The top call splits on "," and parses each item as a "+" list, whose items go to
  // ParseSingleSource. "KEY_A+KEY_B, JOY1_BUTTON2" becomes an OR of (A AND B) with the button.
  if (text.empty() || EqualsNoCase(text, "NONE"))
    return nullptr;
  const char separator = isOr ? ',' : '+';
  const size_t length = text.size();
  std::vector<CInputSource*> accepted;
  size_t pos = 0;
  while (true)
  {
    // Leading trim stops one short of the end; a lone last character is then removed, if padding,
    // by the trailing trim.
    while (pos + 1 < length && IsSpaceOrQuote(text[pos]))
      pos++;
    size_t next = text.find(separator, pos);
    if (next == std::string::npos)
      next = length;
    size_t end = next;
    while (end > pos && IsSpaceOrQuote(text[end - 1]))
      end--;
    // An item that trims to nothing yields no source and is skipped, so ",," and a trailing
    // separator add nothing.
    CInputSource* source = nullptr;
    if (end > pos)
    {
      const std::string item = text.substr(pos, end - pos);
      source = isOr ? ParseMultiSource(item, fullAxisOnly, false) : ParseSingleSource(item);
    }
    if (source)
    {
      if (Accepted(source, fullAxisOnly))
        accepted.push_back(source);
      else
        Discard(source);
    }
    // A separator at the last position ends the loop here rather than parsing an empty tail.
    pos = next + 1;
    if (pos >= length)
      break;
  }
  if (accepted.empty())
    return nullptr;
  // A single survivor is returned bare, without a combination wrapped around it.
  if (accepted.size() == 1)
    return accepted[0];
  return new CMultiInputSource(isOr, std::move(accepted));
}

CInputSource* CInputSystem::ParseSingleSource(const std::string& text)
{
  // Negations are counted in one pass rather than parsed one level each, so that a long run
  // of "!" costs its length and no more. Beyond the first, each pair of negations gives back
  // what one negation of the pair gives (on exactly when the source is on, reporting the
  // maximum), so a run keeps one negation, or two when its length is even.
  size_t negations = 0;
  size_t rest = 0;
  while (rest < text.size() && text[rest] == '!')
  {
    negations++;
    rest++;
    // Spaces between marks are allowed, so "! !KEY_A" counts two negations.
    while (rest < text.size() && text[rest] == ' ')
      rest++;
  }
  if (negations > 0)
  {
    CInputSource* source = ParseSingleSource(text.substr(rest));
    // Null and the none source pass through unwrapped, so negating nothing stays nothing.
    if (!source || source == m_noneSource)
      return source;
    // "!!!" keeps one wrapper and "!!!!" keeps two.
    const size_t kept = negations % 2 == 1 ? 1 : 2;
    for (size_t i = 0; i < kept; i++)
      source = new CNegInputSource(source);
    return source;
  }

  int device = -1;
  int pos = ParseDevicePrefix(text, "KEY", device);
  if (pos >= 0)
  {
    const std::string name = text.substr(static_cast<size_t>(pos));
    if (IsKeyName(name))
    {
      const int index = GetKeyIndex(name.c_str());
      if (index >= 0)
        return GetKeySource(device, index);
      // When the generic modifier has no index of its own, "KEY_SHIFT" becomes an OR of LEFTSHIFT
      // and RIGHTSHIFT, for whichever of them resolve.
      if (EqualsNoCase(name, "SHIFT") || EqualsNoCase(name, "CTRL") || EqualsNoCase(name, "ALT"))
      {
        std::vector<CInputSource*> sides;
        for (const char* side : { "LEFT", "RIGHT" })
        {
          const int sideIndex = GetKeyIndex((side + name).c_str());
          if (sideIndex >= 0)
            sides.push_back(GetKeySource(device, sideIndex));
        }
        if (!sides.empty())
          return new CMultiInputSource(true, std::move(sides));
      }
      // A valid key name with no usable index gives the none source rather than null, so it is not
      // dropped as unparseable.
      return m_noneSource;
    }
  }

  pos = ParseDevicePrefix(text, "MOUSE", device);
  if (pos >= 0)
  {
    // An unknown mouse part falls through to the JOY test and then the bare-key test.
    const int part = FindMappingPart(MappingMouseParts(), std::string_view(text).substr(static_cast<size_t>(pos)));
    if (part >= 0)
      return GetMouseSource(device, part);
  }

  pos = ParseDevicePrefix(text, "JOY", device);
  if (pos >= 0)
  {
    const int part = ParseJoyPart(text.substr(static_cast<size_t>(pos)));
    if (part >= 0)
      return GetJoySource(device, part);
  }

  if (!IsKeyName(text))
    return nullptr;
  const int index = GetKeyIndex(text.c_str());
  // A bare key name carries no device number, so device -1 is passed.
  return index >= 0 ? GetKeySource(-1, index) : m_noneSource;
}

// Returns the offset just past the "_" that ends the prefix, or -1. "JOY2_BUTTON3" sets
// deviceNumber to 1 and returns 5; "KEY_A" sets -1 and returns 4. On a prefix mismatch
// deviceNumber is left untouched.
int CInputSystem::ParseDevicePrefix(const std::string& text, const char* prefix, int& deviceNumber)
{
  const std::string_view prefixView(prefix);
  if (text.size() < prefixView.size() || !EqualsNoCase(std::string_view(text).substr(0, prefixView.size()), prefixView))
    return -1;
  deviceNumber = -1;
  size_t pos = prefixView.size();
  const size_t digitsStart = pos;
  while (pos < text.size() && IsDigit(text[pos]))
    pos++;
  // Digits running to the end, as in "JOY12", fail the "_" test below; a number too large for int
  // returns -1.
  if (pos > digitsStart && pos < text.size())
  {
    int number = 0;
    const auto result = std::from_chars(text.data() + digitsStart, text.data() + pos, number);
    if (result.ec != std::errc())
      return -1;
    deviceNumber = number - 1;
  }
  if (pos >= text.size() || text[pos] != '_' || pos + 1 >= text.size())
    return -1;
  return static_cast<int>(pos + 1);
}

int CInputSystem::ParseJoyPart(const std::string& partName)
{
  // Buttons are read by rule: "BUTTON" followed only by digits 1-128 gives 47 + number, so
  // "BUTTON100" is 147. Other numbers fall to the table, which holds only BUTTON1-32.
  if (partName.size() > 6 && EqualsNoCase(std::string_view(partName).substr(0, 6), "BUTTON"))
  {
    bool digits = true;
    for (size_t i = 6; i < partName.size(); i++)
      digits = digits && IsDigit(partName[i]);
    if (digits)
    {
      int number = 0;
      const auto result = std::from_chars(partName.data() + 6, partName.data() + partName.size(), number);
      if (result.ec == std::errc() && number >= 1 && number <= 128)
        return 47 + number;
    }
  }
  return FindMappingPart(MappingJoyParts(), partName);
}

bool CInputSystem::IsKeyName(const std::string& text)
{
  for (const char* name : MappingKeyNames())
  {
    if (EqualsNoCase(name, text))
      return true;
  }
  return false;
}

const char* CInputSystem::GetJoyPartName(int part)
{
  // The 128 button names are formatted once, on first call, so the returned pointers stay valid.
  static const auto buttonNames = [] {
    std::array<std::array<char, 16>, 128> names{};
    for (unsigned button = 0; button < 128; button++)
      std::snprintf(names[button].data(), names[0].size(), "BUTTON%u", button + 1);
    return names;
  }();
  if (part >= 48 && part < kNumJoyParts)
    return buttonNames[static_cast<size_t>(part - 48)].data();
  // Other parts search the table and return the first name listed, so part 2 gives "XAXIS_POS"
  // rather than "RIGHT". A part with no row gives null.
  for (const MappingPartName& row : MappingJoyParts())
  {
    if (row.part == part)
      return row.name;
  }
  return nullptr;
}
