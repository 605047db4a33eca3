#pragma once
// MPEG audio streams made at test time: tones from sox, encoded to Layer II by twolame
// and to Layer III by lame (without an info frame). Tests skip when a tool is missing.

#include "Support/Command.h"
#include "Support/Files.h"

#include <cstdint>
#include <string>
#include <vector>

struct SToneSpec
{
  int rate = 32000;
  int channels = 2;
  // One or more tones, each `seconds` long, one after another.
  std::vector<double> frequencies{ 1000.0 };
  double seconds = 1.0;
  double amplitude = 0.5;
  // A different tone on the right channel (0: the same as the left).
  double rightFrequency = 0.0;
};

inline bool HaveMpegTools()
{
  return HaveTool("sox") && HaveTool("twolame") && HaveTool("lame");
}

// Writes the tone as a 16-bit WAV file; false when sox failed.
inline bool MakeToneWav(const SToneSpec& spec, const std::string& path)
{
  std::string parts;
  for (size_t i = 0; i < spec.frequencies.size(); i++)
  {
    const std::string part = path + ".part" + std::to_string(i) + ".wav";
    std::string synth = "sox -q -n -r " + std::to_string(spec.rate) + " -c " + std::to_string(spec.channels) +
                        " -b 16 " + part + " synth " + std::to_string(spec.seconds) + " sine " +
                        std::to_string(spec.frequencies[i]);
    if (spec.channels == 2 && spec.rightFrequency > 0.0)
      synth += " sine " + std::to_string(spec.rightFrequency);
    synth += " vol " + std::to_string(spec.amplitude);
    if (RunCommand(synth).exitCode != 0)
      return false;
    parts += " " + part;
  }
  if (spec.frequencies.size() == 1)
    return RunCommand("mv" + parts + " " + path).exitCode == 0;
  return RunCommand("sox -q" + parts + " " + path).exitCode == 0;
}

// Layer II at the WAV's own rate; the stream's bytes, empty on failure.
inline std::vector<uint8_t> EncodeLayer2(const std::string& wav, int kbps = 192)
{
  const std::string out = wav + ".mp2";
  if (RunCommand("twolame --quiet -b " + std::to_string(kbps) + " " + wav + " " + out).exitCode != 0)
    return {};
  return ReadWholeFileBytes(out);
}

// Layer III at the WAV's own rate, constant bitrate, no info frame.
inline std::vector<uint8_t> EncodeLayer3(const std::string& wav, int kbps = 128)
{
  const std::string out = wav + ".mp3";
  if (RunCommand("lame --quiet -t --cbr -b " + std::to_string(kbps) + " " + wav + " " + out).exitCode != 0)
    return {};
  return ReadWholeFileBytes(out);
}

inline std::vector<uint8_t> ToneStream(const SToneSpec& spec, const std::string& wav, int layer, int kbps = 0)
{
  if (!MakeToneWav(spec, wav))
    return {};
  return layer == 2 ? EncodeLayer2(wav, kbps ? kbps : 192) : EncodeLayer3(wav, kbps ? kbps : 128);
}
