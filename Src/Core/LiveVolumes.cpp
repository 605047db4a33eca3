/*
 * Function-local statics, built on first use and starting unpublished at -1.
 */
#include "Core/LiveVolumes.h"

std::atomic<int>& LiveSoundVolume()
{
  static std::atomic<int> volume { -1 };
  return volume;
}

std::atomic<int>& LiveMusicVolume()
{
  static std::atomic<int> volume { -1 };
  return volume;
}
