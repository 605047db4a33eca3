#pragma once
// One game as Games.xml defines it: identity and the board hardware it needs.

#include <cstdint>
#include <string>

struct Game
{
  enum AudioType : int32_t
  {
    MONO = 0,
    STEREO = 1,
    STEREO_REVERSED = 2,
    QUAD_FRONT_REAR = 3,
    QUAD_FRONT_REAR_REVERSED = 4,
    QUAD_REAR_FRONT = 5,
    QUAD_REAR_FRONT_REVERSED = 6,
    QUAD_MIX = 7
  };

  enum DriveBoardType : int32_t
  {
    DRIVE_BOARD_NONE = 0,
    DRIVE_BOARD_WHEEL = 1,
    DRIVE_BOARD_JOYSTICK = 2,
    DRIVE_BOARD_SKI = 3,
    DRIVE_BOARD_BILLBOARD = 4
  };

  std::string name;
  std::string parent;
  std::string title;
  std::string version;
  std::string manufacturer;
  uint32_t year = 0;
  std::string year_text;  // the year as written when it is not a number (year is then 0)
  std::string stepping;
  std::string mpeg_board;
  int32_t audio = STEREO;
  uint32_t encryption_key = 0;
  bool netboard = false;
  uint32_t inputs = 0;  // InputGroupFlags bits
  int32_t drive_board = DRIVE_BOARD_NONE;
};

// The year as a game list shows it: as written when it is no number, empty when unknown.
inline std::string ShownYear(const Game& game)
{
  return !game.year_text.empty() ? game.year_text : game.year != 0 ? std::to_string(game.year) : std::string();
}
