/*
 * Runs optional callbacks around a game-screen frame. Without a begin hook the frame proceeds, and
 * without an end hook nothing runs.
 */
#include "Vozar3/FrameHooks.h"

#include <atomic>

namespace
{
  std::atomic<GameScreenBegin> s_begin{ nullptr };
  std::atomic<GameScreenEnd> s_end{ nullptr };
}

bool BeginGameScreenFrame()
{
  GameScreenBegin begin = s_begin.load();
  return begin ? begin() : true;
}

void EndGameScreenFrame()
{
  GameScreenEnd end = s_end.load();
  if (end)
    end();
}

void SetGameScreenHooks(GameScreenBegin begin, GameScreenEnd end)
{
  s_begin = begin;
  // The two hooks are stored one after the other, not together.
  s_end = end;
}
