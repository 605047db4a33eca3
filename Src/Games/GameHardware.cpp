/*
 * Tables of the texts used for board hardware choices, each built once as a function-local static
 * and returned by reference, with lookups between values and those texts. Audio layouts count from
 * 0 and drive boards from 1; a value outside its table comes back as its decimal number rather
 * than failing.
 */
#include "Games/GameHardware.h"
#include "Games/InputGroupFlags.h"
#include "Core/TextUtil.h"

const std::vector<std::string>& AudioLayoutNames()
{
  static const std::vector<std::string> kNames = { "Mono", "Stereo", "StereoReversed", "QuadFrontRear",
    "QuadFrontRearReversed", "QuadRearFront", "QuadRearFrontReversed", "QuadMix" };
  return kNames;
}

const std::vector<std::string>& DriveBoardNames()
{
  static const std::vector<std::string> kNames = { "Wheel", "Joystick", "Ski", "Billboard" };
  return kNames;
}

std::string AudioLayoutName(int32_t audio)
{
  const std::vector<std::string>& names = AudioLayoutNames();
  // A value of -1 gives "-1", and 8 gives "8" because the table ends at index 7.
  return audio >= 0 && size_t(audio) < names.size() ? names[size_t(audio)] : std::to_string(audio);
}

std::string DriveBoardName(int32_t driveBoard)
{
  const std::vector<std::string>& names = DriveBoardNames();
  // The offset of one means 0 gives "0", 4 gives "Billboard" and 5 gives "5".
  return driveBoard >= 1 && size_t(driveBoard) <= names.size() ? names[size_t(driveBoard - 1)]
                                                                : std::to_string(driveBoard);
}

const std::vector<std::string>& MpegBoardNames()
{
  static const std::vector<std::string> kNames = { "DSB1", "DSB2" };
  return kNames;
}

const std::vector<std::string>& InputGroupNames()
{
  // The lambda runs on the first call only, copying the names in the order kInputGroupNames lists
  // them.
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const InputGroupName& group : kInputGroupNames)
      names.emplace_back(group.name);
    return names;
  }();
  return kNames;
}

// Settings have always read these words in any letter case, and 1 and 0 as digits.
const std::vector<std::string>& NetBoardWords()
{
  static const std::vector<std::string> kWords = { "true", "false", "yes", "no", "on", "off", "1", "0" };
  return kWords;
}

bool NetBoardWordIsYes(const std::string& word)
{
  // Only these four count as yes; any other word, known or not, gives false.
  for (const char* yes : { "true", "yes", "on", "1" })
  {
    if (Util::CaseFoldCompare(word.c_str(), yes) == 0)
      return true;
  }
  return false;
}

std::string InputGroupList(uint32_t inputs)
{
  std::string list;
  for (const InputGroupName& group : kInputGroupNames)
  {
    if (inputs & group.bit)
      list += (list.empty() ? "" : ", ") + std::string(group.name);
  }
  return list.empty() ? "none" : list;
}

int IndexOfName(const std::vector<std::string>& names, const std::string& text)
{
  for (size_t i = 0; i < names.size(); i++)
  {
    // The comparison is exact and case-sensitive, and the first equal entry wins.
    if (names[i] == text)
      return static_cast<int>(i);
  }
  return -1;
}
