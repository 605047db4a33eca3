// The values Games.xml gives the hardware a game chooses. A slip of the pen there
// (Sterio, Wheels, comon) would otherwise start the game on another board than the one
// written, with no word of why the music or a control does nothing; such a game is
// refused when the file is read, with where the value is and the values the board takes.

#include "Games/GameLoader.h"
#include "Games/GameHardware.h"
#include "Games/ParseInteger.h"
#include "Games/TextJoin.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"
#include "Core/XmlFile.h"

#include <string>
#include <vector>

namespace
{
  using Util::Config::Node;

  bool IsNetBoardWord(const std::string& text)
  {
    for (const std::string& word : NetBoardWords())
    {
      if (Util::CaseFoldCompare(text.c_str(), word.c_str()) == 0)
        return true;
    }
    return false;
  }
}

bool GameLoader::CheckHardware(const std::string& game, const Node& gameNode) const
{
  bool known = true;
  auto checkChoice = [&](const Node* node, const char* what, const std::vector<std::string>& names) {
    const std::string text = node != nullptr ? node->ReadAsOr<std::string>("") : "";
    if (text.empty() || IndexOfName(names, text) >= 0)
      return;
    LogError("%s: %s \"%s\" of game '%s' is not one the board knows (expected %s); the game is refused.",
      WhereRefused(node).c_str(), what, text.c_str(), game.c_str(), JoinAsChoices(names).c_str());
    known = false;
  };
  checkChoice(gameNode.Find("hardware/mpeg_board"), "mpeg_board", MpegBoardNames());
  checkChoice(gameNode.Find("hardware/audio"), "audio", AudioLayoutNames());

  if (const Node* key = gameNode.Find("hardware/encryption_key"))
  {
    const std::string text = key->ReadAsOr<std::string>("");
    uint32_t value = 0;
    if (!text.empty() && !ParseStrictU32(text, value))
    {
      LogError("%s: encryption_key \"%s\" of game '%s' is not a number (expected decimal digits, or 0x followed by "
               "hexadecimal digits, below 2^32); the game is refused.",
        WhereRefused(key).c_str(), text.c_str(), game.c_str());
      known = false;
    }
  }

  if (const Node* netboard = gameNode.Find("hardware/netboard"))
  {
    const std::string text = netboard->ReadAsOr<std::string>("");
    if (!text.empty() && !IsNetBoardWord(text))
    {
      LogError("%s: netboard \"%s\" of game '%s' is neither yes nor no (expected %s); the game is refused.",
        WhereRefused(netboard).c_str(), text.c_str(), game.c_str(), JoinAsChoices(NetBoardWords()).c_str());
      known = false;
    }
  }

  if (const Node* inputs = gameNode.Find("hardware/inputs"))
  {
    for (const Node& input : *inputs)
    {
      if (input.Key() == "input")
        checkChoice(input.Find("type"), "input type", InputGroupNames());
    }
  }
  checkChoice(gameNode.Find("hardware/drive_board"), "drive_board", DriveBoardNames());

  // The year is only shown: a slip there costs nothing but the figure, so the game stays.
  if (const Node* year = gameNode.Find("identity/year"))
  {
    const std::string text = year->ReadAsOr<std::string>("");
    uint32_t value = 0;
    if (!text.empty() && !ParseStrictU32(text, value))
      LogWarning("%s: year \"%s\" of game '%s' is not a number; it is shown as written.", Where(year).c_str(),
        text.c_str(), game.c_str());
  }
  return known;
}
