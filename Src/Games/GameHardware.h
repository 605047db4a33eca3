#pragma once
// The texts Games.xml takes for the board hardware a game chooses. The reader refuses any
// other text, and the launch names the board it built in the same words.

#include <cstdint>
#include <string>
#include <vector>

// Game::AudioType names, the value being the index ("Mono" is 0).
const std::vector<std::string>& AudioLayoutNames();
// Game::DriveBoardType names, the value being the index plus one ("Wheel" is 1).
const std::vector<std::string>& DriveBoardNames();
const std::vector<std::string>& MpegBoardNames();
// The input group names in bit order ("common" is bit 0).
const std::vector<std::string>& InputGroupNames();
// The words a yes-or-no value may be written as (any letter case for the words).
const std::vector<std::string>& NetBoardWords();

// The name of a Game::AudioType or Game::DriveBoardType value; a value outside the table
// is given as its number.
std::string AudioLayoutName(int32_t audio);
std::string DriveBoardName(int32_t driveBoard);
// The names of the input groups set in the bits, "none" when no bit is set.
std::string InputGroupList(uint32_t inputs);
// True for a net board word that means yes.
bool NetBoardWordIsYes(const std::string& word);
// The table entry equal to the text, or -1.
int IndexOfName(const std::vector<std::string>& names, const std::string& text);
