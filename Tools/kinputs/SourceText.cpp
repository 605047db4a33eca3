/*
 * Turns input source trees into text. Each concrete source kind is tried by dynamic_cast in turn:
 * leaf kinds give a prefix, a device number and a key or part name, while or/and/not sources
 * recurse into their members. Device indices are zero-based but shown from 1.
 */
#include "SourceText.h"
#include "Inputs/MappingNames.h"

namespace
{
  std::string DeviceText(int device)
  {
    // A negative device (any device) gives empty text, so device 0 prints as "1" and -1 prints as
    // nothing, as in KEY_ and KEY1_.
    return device < 0 ? std::string() : std::to_string(device + 1);
  }

  const char* MousePartName(int part)
  {
    for (const MappingPartName& row : MappingMouseParts())
    {
      if (row.part == part)
        return row.name;
    }
    // A part that is missing from the mouse part table prints as "?" rather than failing.
    return "?";
  }
}

const char* SourceTypeName(const CInputSource* source)
{
  if (!source)
    return "-";
  switch (source->type)
  {
  case SourceTypeInvalid: return "invalid";
  case SourceTypeAny: return "any";
  case SourceTypeSwitch: return "switch";
  case SourceTypeHalfAxis: return "half";
  default: return "full";
  }
}

std::string DescribeSource(CInputSystem& system, CInputSource* source)
{
  if (!source)
    return "null";
  // The none source is recognised by its identity, before any of the casts are tried.
  if (source == system.GetNoneSource())
    return "NONE";
  if (auto* key = dynamic_cast<CInputSystem::CKeyInputSource*>(source))
  {
    const char* name = system.GetKeyName(key->KeyIndex());
    return "KEY" + DeviceText(key->Device()) + "_" + (name ? name : "?");
  }
  if (auto* button = dynamic_cast<CInputSystem::CMseButInputSource*>(source))
    return "MOUSE" + DeviceText(button->Device()) + "_" + MousePartName(button->Part());
  if (auto* axis = dynamic_cast<CInputSystem::CMseAxisInputSource*>(source))
    return "MOUSE" + DeviceText(axis->Device()) + "_" + MousePartName(axis->Part());
  if (auto* button = dynamic_cast<CInputSystem::CJoyButInputSource*>(source))
    return "JOY" + DeviceText(button->Device()) + "_" + CInputSystem::GetJoyPartName(button->Part());
  if (auto* pov = dynamic_cast<CInputSystem::CJoyPOVInputSource*>(source))
    return "JOY" + DeviceText(pov->Device()) + "_" + CInputSystem::GetJoyPartName(pov->Part());
  if (auto* axis = dynamic_cast<CInputSystem::CJoyAxisInputSource*>(source))
    return "JOY" + DeviceText(axis->Device()) + "_" + CInputSystem::GetJoyPartName(axis->Part());
  if (auto* multi = dynamic_cast<CMultiInputSource*>(source))
  {
    // Members are joined by commas with no spaces, and nested trees recurse, so an or-source of a
    // key and a negated joystick axis reads "or(KEY1_<name>,not(JOY_<part>))".
    std::string text = multi->isOr ? "or(" : "and(";
    for (size_t i = 0; i < multi->members.size(); i++)
      text += (i ? "," : "") + DescribeSource(system, multi->members[i]);
    return text + ")";
  }
  if (auto* negation = dynamic_cast<CNegInputSource*>(source))
    return "not(" + DescribeSource(system, negation->source) + ")";
  // A source of any kind not tried above prints as "?".
  return "?";
}

