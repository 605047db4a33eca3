#pragma once
// The MPEG stream player shared by whichever music board exists: it plays a window of
// the MPEG ROM (or the player's own file standing in for it), with loops, and delivers
// 32 kHz stereo samples in 16-bit scale. One per process; used on the thread that runs
// the sound board's frame.

#include <cstdint>
#include <string>

class CNamedBlockFile;

// The MPEG ROM as the main board lays it out; every ROM window lies inside it.
constexpr uint32_t kMusicRomSize = 0x1000000;

void MusicStreamPlay(const uint8_t* romBase, int32_t offset, int32_t length, bool loop);
void MusicStreamSetLoop(const uint8_t* romBase, int32_t offset, int32_t length, bool loop);
void MusicStreamStop();
int32_t MusicStreamSeek(int32_t position);
// Writes exactly count samples to each side.
void MusicStreamDecode(float* left, float* right, int count);

uint32_t MusicStreamGetRomOffset(const uint8_t* romBase);
int32_t MusicStreamGetSize();
bool MusicStreamIsLooping();
int32_t MusicStreamGetPosition();
bool MusicStreamIsPlaying();

void SaveMusicStreamState(CNamedBlockFile* file, const std::string& blockName, const uint8_t* romBase);
bool LoadMusicStreamState(CNamedBlockFile* file, const std::string& blockName, const uint8_t* romBase);
