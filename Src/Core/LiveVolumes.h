#pragma once
// SoundVolume and MusicVolume as the board threads read them while the session's volume
// keys change them: plain atomics, so that no thread reads the settings tree while the
// main thread stores into it. -1 means "not published": read the setting instead.

#include <atomic>

std::atomic<int>& LiveSoundVolume();
std::atomic<int>& LiveMusicVolume();
