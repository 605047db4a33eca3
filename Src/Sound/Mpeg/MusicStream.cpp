/*
 * Plays one process-wide MPEG stream, held in a function-local static, from a byte window of
 * either the ROM at a given offset or a custom track file registered for that offset.
 * MusicStreamPlay sets the window and restarts the decoder. MusicStreamSetLoop moves the window
 * while keeping the byte being decoded. MusicStreamDecode pulls frames from the decoder, hands out
 * their samples in 16-bit scale and pads with silence. Positions count from the window start, and
 * minimum reaches back to the start of the ROM or file, so positions between it and zero stay
 * valid.
 */
#include "Sound/Mpeg/MusicStream.h"
#include "Sound/Mpeg/CustomMusic.h"
#include "Sound/Mpeg/MpegFrameDecoder.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
  // Tags the saved block; LoadMusicStreamState rejects a block whose first word differs.
  constexpr uint32_t kStreamMagic = 0x4D504732;
  // Frames that give no samples (junk, damaged frames) before a call gives up with silence.
  constexpr int kMaxEmptyFrames = 8;

  struct SMusicStream
  {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
    // Zero or negative: minus the window's offset inside the ROM or custom file.
    int32_t minimum = 0;
    bool loop = false;
    bool stopped = true;

    CMpegFrameDecoder decoder;
    // Last decoded frame with samples interleaved by channel; frameSamples counts samples per
    // channel, readIndex those already handed out.
    float frame[CMpegFrameDecoder::kMaxFrameFloats] = {};
    int frameSamples = 0;
    int frameChannels = 0;
    int frameBytes = 0;
    int readIndex = 0;
    // Set when the latest frame gave no samples; at the window end this stops a looping stream, so
    // a window that decodes to nothing is not wrapped over and over.
    bool lastFrameEmpty = false;

    MusicTrackData custom;  // keeps a custom track's file alive while it plays
    // Consecutive decode iterations that moved neither position nor output; kept only when load
    // debugging is on.
    int stalls = 0;
  };

  SMusicStream& Stream()
  {
    static SMusicStream stream;
    return stream;
  }

  bool LoadDebug()
  {
    static const bool enabled = getenv("TSLR_LOAD_DEBUG") != nullptr;
    return enabled;
  }

  void ClearFrame(SMusicStream& s)
  {
    s.frameSamples = 0;
    s.frameChannels = 0;
    s.frameBytes = 0;
    s.readIndex = 0;
    s.lastFrameEmpty = false;
  }

  int32_t ClampToInt32(int64_t value)
  {
    // Used when the window moves between a custom file and the ROM: their distance in memory can
    // exceed 32 bits, and the clamped position then lies outside the window, so Decode restarts or
    // stops instead of wrapping.
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  }

  // Addresses of unrelated buffers (the ROM, a custom file) are compared as integers.
  int64_t AddressDifference(const uint8_t* a, const uint8_t* b)
  {
    return int64_t(reinterpret_cast<uintptr_t>(a)) - int64_t(reinterpret_cast<uintptr_t>(b));
  }

  int64_t TrackStart(const CustomMusicTrack& track)
  {
    // The start offset counts only when it lies inside the file: offset 1200 in a 1000-byte file
    // gives 0.
    return track.fileStartOffset >= 0 && track.fileStartOffset < int64_t(track.size) ? track.fileStartOffset : 0;
  }

  // Pending samples of the last decoded frame, from out[done] on; returns the new done.
  int CopyPending(SMusicStream& s, float* left, float* right, int done, int count)
  {
    // Mono feeds both sides, as f[0] and f[channels - 1] are then the same sample; with two
    // channels sample i is frame[2i] and frame[2i+1]. Decoder values in -1..1 are scaled by 32768.
    const int channels = std::max(s.frameChannels, 1);
    while (done < count && s.readIndex < s.frameSamples)
    {
      const float* f = &s.frame[size_t(s.readIndex) * size_t(channels)];
      left[done] = f[0] * 32768.0f;
      right[done] = f[channels - 1] * 32768.0f;
      s.readIndex++;
      done++;
    }
    return done;
  }

  void Silence(float* left, float* right, int done, int count)
  {
    if (done < count)
    {
      std::fill(left + done, left + count, 0.0f);
      std::fill(right + done, right + count, 0.0f);
    }
  }
}

void MusicStreamStop()
{
  SMusicStream& s = Stream();
  s.data = nullptr;
  s.size = 0;
  s.position = 0;
  s.minimum = 0;
  ClearFrame(s);
  s.loop = false;
  s.stopped = true;
  s.custom.reset();
}

void MusicStreamPlay(const uint8_t* romBase, int32_t offset, int32_t length, bool loop)
{
  SMusicStream& s = Stream();
  // Any argument outside the ROM stops playback instead of playing a bad window.
  if (!romBase || offset < 0 || length < 1 || uint32_t(offset) >= kMusicRomSize)
  {
    MusicStreamStop();
    return;
  }
  s.decoder.Restart();
  CustomMusicTrack track;
  // A custom track registered for this ROM offset replaces the ROM bytes; its window runs from its
  // start offset to the end of the file.
  if (FindCustomMusicTrack(uint32_t(offset), track) && track.data)
  {
    const int64_t start = TrackStart(track);
    s.data = track.data->data() + start;
    s.size = int32_t(int64_t(track.size) - start);
    s.minimum = int32_t(-start);
    s.custom = track.data;
  }
  else
  {
    s.data = romBase + offset;
    // The window is cut at the ROM end: offset 0xFFFF00 with length 0x1000 gives size 0x100.
    s.size = int32_t(std::min<int64_t>(length, int64_t(kMusicRomSize) - offset));
    s.minimum = -offset;
    s.custom.reset();
  }
  s.position = 0;
  ClearFrame(s);
  s.loop = loop;
  s.stopped = false;
}

void MusicStreamSetLoop(const uint8_t* romBase, int32_t offset, int32_t length, bool loop)
{
  SMusicStream& s = Stream();
  // Invalid arguments only clear the loop flag; the current window keeps playing.
  if (!romBase || offset < 0 || length < 1 || uint32_t(offset) >= kMusicRomSize)
  {
    s.loop = false;
    return;
  }
  if (!s.data)
  {
    MusicStreamPlay(romBase, offset, length, loop);
    return;
  }
  CustomMusicTrack track;
  if (FindCustomMusicTrack(uint32_t(offset), track) && track.data)
  {
    // Only a loop inside the custom file that is playing moves the window.
    if (s.custom && track.data == s.custom)
    {
      const int64_t start = TrackStart(track);
      const uint8_t* data = track.data->data() + start;
      s.position = ClampToInt32(int64_t(s.position) + AddressDifference(s.data, data));
      s.data = data;
      s.size = int32_t(int64_t(track.size) - start);
      s.minimum = int32_t(-start);
    }
  }
  else
  {
    // Decoding goes on from the same ROM byte; the shift is computed wide, as the old
    // window may be a custom file anywhere in memory.
    const uint8_t* data = romBase + offset;
    // The position is rebased to name the same byte: old data at romBase + 0x1000 with position
    // 0x200 and new data at romBase + 0x800 gives 0xA00.
    s.position = ClampToInt32(int64_t(s.position) + AddressDifference(s.data, data));
    s.data = data;
    s.size = int32_t(std::min<int64_t>(length, int64_t(kMusicRomSize) - offset));
    s.minimum = -offset;
    s.custom.reset();
  }
  s.loop = loop;
}

int32_t MusicStreamSeek(int32_t position)
{
  SMusicStream& s = Stream();
  // Positions outside minimum..size-1 fall back to the window start; the size is returned either
  // way.
  if (s.size <= 0 || position < s.minimum || position >= s.size)
    s.position = 0;
  else
    s.position = position;
  return s.size;
}

void MusicStreamDecode(float* left, float* right, int count)
{
  if (count <= 0)
    return;
  SMusicStream& s = Stream();
  if (s.stopped || !s.data || s.size <= 0)
  {
    Silence(left, right, 0, count);
    return;
  }
  // Samples left from the previous call's last frame go out first.
  int done = CopyPending(s, left, right, 0, count);
  int emptyFrames = 0;
  while (done < count)
  {
    const int32_t startPosition = s.position;
    const int startDone = done;
    if (s.position < s.minimum)
      s.position = 0;
    // Fewer than four bytes left count as the end; a looping stream whose last frame was empty
    // stops here rather than wrapping.
    if (s.position >= s.size - 4)
    {
      if (!s.loop || s.lastFrameEmpty)
        break;
      s.position = 0;
    }
    SMpegFrameInfo info;
    const int samples = s.decoder.DecodeFrame(s.data + s.position, int64_t(s.size) - s.position, s.frame, info);
    s.readIndex = 0;
    s.frameBytes = info.frameBytes;
    // A frame of no length cannot advance the position, so the rest of this call is silence.
    if (info.frameBytes <= 0)
    {
      s.frameSamples = 0;
      break;
    }
    s.position += info.frameBytes;
    // Junk or damaged frames are skipped by their length; the ninth in a row ends this call.
    if (samples <= 0)
    {
      s.frameSamples = 0;
      s.lastFrameEmpty = true;
      if (++emptyFrames > kMaxEmptyFrames)
        break;
    }
    else
    {
      emptyFrames = 0;
      s.lastFrameEmpty = false;
      s.frameSamples = samples;
      s.frameChannels = info.channels;
      // As many new samples as fit go out; the rest stay pending for the next call.
      done = CopyPending(s, left, right, done, count);
    }
    if (s.position >= s.size - 4)
    {
      if (!s.loop)
        break;
      s.position = 0;
    }
    if (LoadDebug())
    {
      // The stall line is logged once, at the thousandth iteration in a row that changed nothing.
      if (s.position == startPosition && done == startDone)
      {
        if (++s.stalls == 1000)
          LogInfo("LoadDebug mpeg stalled pos=%d size=%d frame_bytes=%d samples=%d", s.position, s.size, s.frameBytes,
                  s.frameSamples);
      }
      else
        s.stalls = 0;
    }
  }
  Silence(left, right, done, count);
}

uint32_t MusicStreamGetRomOffset(const uint8_t* romBase)
{
  const SMusicStream& s = Stream();
  // A custom window has no ROM offset and reports the 0xFFFFFFFF sentinel, as does a difference
  // that does not fit a non-negative int32.
  if (!s.data || s.custom || !romBase)
    return 0xFFFFFFFF;
  const int64_t offset = AddressDifference(s.data, romBase);
  return offset >= 0 && offset < 0x80000000LL ? uint32_t(offset) : 0xFFFFFFFF;
}

int32_t MusicStreamGetSize()
{
  const SMusicStream& s = Stream();
  return s.data ? s.size : 0;
}

bool MusicStreamIsLooping()
{
  const SMusicStream& s = Stream();
  return s.data && s.loop;
}

int32_t MusicStreamGetPosition()
{
  return Stream().position;
}

bool MusicStreamIsPlaying()
{
  return Stream().data != nullptr;
}

void SaveMusicStreamState(CNamedBlockFile* file, const std::string& blockName, const uint8_t* romBase)
{
  const SMusicStream& s = Stream();
  // Four little-endian 32-bit words (magic, ROM offset, size, position) and a loop byte; a custom
  // track's sentinel offset loads as -1 and is rejected.
  uint8_t block[17];
  const uint32_t words[4] = { kStreamMagic, MusicStreamGetRomOffset(romBase), uint32_t(s.data ? s.size : 0),
                              uint32_t(s.position) };
  for (int w = 0; w < 4; w++)
    for (int b = 0; b < 4; b++)
      block[w * 4 + b] = uint8_t(words[w] >> (8 * b));
  block[16] = s.loop ? 1 : 0;
  file->StartBlock(blockName, "Src/Vozar3/DSB");
  file->WriteBytes(block, sizeof(block));
}

bool LoadMusicStreamState(CNamedBlockFile* file, const std::string& blockName, const uint8_t* romBase)
{
  if (file->SeekBlock(blockName) != 0)
    return false;
  // Zeroed so a short read still leaves defined words; complete then marks the block invalid.
  uint8_t block[17] = {};
  const bool complete = file->ReadBytes(block, sizeof(block)) == sizeof(block);
  auto word = [&](int w) {
    return uint32_t(block[w * 4]) | uint32_t(block[w * 4 + 1]) << 8 | uint32_t(block[w * 4 + 2]) << 16 |
           uint32_t(block[w * 4 + 3]) << 24;
  };
  const uint32_t magic = word(0);
  const int32_t offset = int32_t(word(1));
  const int32_t size = int32_t(word(2));
  const int32_t position = int32_t(word(3));
  const uint8_t loop = block[16];
  // Wide arithmetic: the window must lie inside the ROM whatever the file says.
  const bool valid = complete && magic == kStreamMagic && romBase && offset >= 0 && size > 0 &&
                     int64_t(offset) + int64_t(size) <= int64_t(kMusicRomSize);
  if (LoadDebug())
  {
    LogInfo("LoadDebug mpeg active: magic=%s offset=%d size=%d pos=%d loop=%u%s", magic == kStreamMagic ? "ok" : "bad",
            offset, size, position, unsigned(loop), valid ? " restored" : " ignored");
  }
  if (!valid)
    return false;
  // Play looks up the offset again and restarts the decoder; Seek then restores the position, or 0
  // if it lies outside the window.
  MusicStreamPlay(romBase, offset, size, loop != 0);
  MusicStreamSeek(position);
  return true;
}
