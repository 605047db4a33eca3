// dsb-run end to end: streams made by sox, twolame and lame, played through our own
// board programs, measured in the WAV by an independent Python script (sine fit).

#include "DSBFixture.h"
#include "Support/Command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

using namespace DsbCommands;

namespace
{
  struct SMeasure
  {
    bool ok = false;
    // With levelDb at -300 and residualDb at 0, a failed measurement cannot pass an ExpectTone
    // check by accident: 0 is not below -45, and -300 is far from any expected level.
    double freq = 0, amp = 0, levelDb = -300, residualDb = 0, rms = 0;
  };

  // Seconds of output before frame f: frames are 766.6344 samples on average.
  double FrameTime(int frame) { return frame * 766.6344 / 44100.0; }

  // Each test gets its own temporary directory in dir. Streams, ROM images, output WAVs and state
  // files are written there, and dsb-run and the Python measurer run as separate processes, so
  // every check goes through files and exit codes.
  class DsbRunTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Skipping rather than failing keeps machines without the encoders, the Python interpreter
      // or the built board programs from reporting these end-to-end tests as broken.
      if (!HaveMpegTools() || !HaveDsbPrograms() || !HaveTool(DSB_PYTHON))
        GTEST_SKIP() << "sox, twolame, lame, python3 or the board programs missing";
    }

    // Uses the layer's default bitrate. EXPECT_FALSE records an empty result but still returns it,
    // so the test goes on and fails later on its measurements instead of stopping here.
    std::vector<uint8_t> Stream(const SToneSpec& spec, int layer, const std::string& name)
    {
      std::vector<uint8_t> stream = ToneStream(spec, dir.File(name + ".wav"), layer);
      EXPECT_FALSE(stream.empty()) << name;
      return stream;
    }

    std::string WriteRom(const std::vector<uint8_t>& rom, const std::string& name = "rom.bin")
    {
      const std::string path = dir.File(name);
      WriteWholeFile(path, std::string(rom.begin(), rom.end()));
      return path;
    }

    // Builds one --send option: the frame number, then the bytes as comma-separated hex without
    // leading zeros, with a leading space so it can be appended directly. Frame 0 with {0xB0,
    // 0x05} gives " --send 0:B0,5". hex holds up to "FF" plus the terminator.
    static std::string Send(int frame, const std::vector<uint8_t>& bytes)
    {
      std::string text = " --send " + std::to_string(frame) + ":";
      char hex[4];
      for (size_t i = 0; i < bytes.size(); i++)
      {
        snprintf(hex, sizeof(hex), "%X", unsigned(bytes[i]));
        text += (i ? "," : "") + std::string(hex);
      }
      return text;
    }

    // The board name is used twice: as dsb-run's first argument and, through DsbProgramPath, to
    // pick the board program passed second. ROM, WAV and the extra args follow in that order.
    CommandResult Run(const std::string& board, const std::string& rom, const std::string& wav, const std::string& args)
    {
      return RunCommand(ShellQuoted(std::string(KESTREL_BIN_DIR) + "/dsb-run") + " " + board + " " + ShellQuoted(DsbProgramPath(board)) + " " + rom +
                        " " + wav + " " + args);
    }

    // Fits a sine to one channel of the WAV, from start seconds for length seconds. std::to_string
    // prints both times with six decimals, so FrameTime values reach the script to the
    // microsecond.
    SMeasure Measure(const std::string& wav, int channel, double start, double length)
    {
      SMeasure m;
      CommandResult r = RunCommand(ShellQuoted(DSB_PYTHON) + " " + ShellQuoted(DSB_MEASURE_SCRIPT) + " " + ShellQuoted(wav) + " " +
                                   std::to_string(channel) + " " + std::to_string(start) + " " + std::to_string(length));
      // The format must match the script's output order exactly. A missing field makes sscanf
      // return fewer than 5, which marks the measurement failed.
      m.ok = r.exitCode == 0 && sscanf(r.output.c_str(), "freq=%lf amp=%lf level_db=%lf residual_db=%lf rms=%lf",
                                       &m.freq, &m.amp, &m.levelDb, &m.residualDb, &m.rms) == 5;
      EXPECT_TRUE(m.ok) << r.output;
      return m;
    }

    // The level of the stream as another decoder (lame's) makes it.
    double ReferenceLevel(const std::string& name, int channel = 0)
    {
      // The encoded stream sits beside name.wav, as .mp2 when that file exists and as .mp3
      // otherwise; the exit code of the shell's test -f makes the choice.
      const std::string encoded = dir.File(name + ".wav") + (RunCommand("test -f " + dir.File(name + ".wav.mp2")).exitCode
                                                                == 0 ? ".mp2" : ".mp3");
      const std::string decoded = dir.File(name + ".ref.wav");
      EXPECT_EQ(RunCommand("lame --quiet --decode " + encoded + " " + decoded).exitCode, 0);
      // Uses the same 0.2 s to 0.35 s window the tests use for board output, so both levels
      // describe the same part of the tone.
      return Measure(decoded, channel, 0.2, 0.15).levelDb;
    }

    // Tolerances are 0.5 Hz and 0.5 dB. A residual under -45 dB means the fitted sine accounts for
    // nearly all of the signal in the window.
    void ExpectTone(const SMeasure& m, double freq, double levelDb, const std::string& what)
    {
      EXPECT_NEAR(m.freq, freq, 0.5) << what;
      EXPECT_NEAR(m.levelDb, levelDb, 0.5) << what;
      EXPECT_LT(m.residualDb, -45.0) << what;
    }

    CTempDir dir;
  };
}

// A stream at another rate is heard as if its samples ran at 32 kHz. For example, 1500 Hz at 48000
// gives 1500 × 32000 / 48000 = 1000 Hz, and 500 Hz at 16000 gives 500 × 32000 / 16000 = 1000 Hz.
TEST_F(DsbRunTest, StreamsPlayAtTheirPitchAndLevelAsIf32kHz)
{
  struct SCase
  {
    const char* board;
    int layer, rate, kbps;
    double tone, heard;
  };
  const SCase cases[] = {
    { "DSB1", 2, 32000, 192, 1000, 1000 },
    { "DSB2", 3, 32000, 128, 1000, 1000 },
    { "DSB1", 3, 48000, 128, 1500, 1000 },
    { "DSB2", 2, 16000, 96, 500, 1000 },
  };
  for (const SCase& c : cases)
  {
    const std::string what = std::string(c.board) + " layer " + std::to_string(c.layer) + " " + std::to_string(c.rate);
    const std::string name = "tone" + std::to_string(c.layer) + "_" + std::to_string(c.rate);
    SToneSpec spec;
    spec.rate = c.rate;
    spec.frequencies = { c.tone };
    // Unlike Stream, this passes the case's bitrate. ASSERT stops the test, since nothing after it
    // can run without a stream.
    std::vector<uint8_t> stream = ToneStream(spec, dir.File(name + ".wav"), c.layer, c.kbps);
    ASSERT_FALSE(stream.empty()) << what;
    const std::string rom = WriteRom(RomWithStream(stream));
    // The stream runs from kStreamOffset up to end, which is one past its last byte; the play
    // command gets both addresses.
    const uint32_t end = kStreamOffset + uint32_t(stream.size());
    const std::vector<uint8_t> play = std::string(c.board) == "DSB1" ? Dsb1Play(kStreamOffset, end)
                                                                     : Dsb2Play(kStreamOffset, end);
    const std::string wav = dir.File(name + ".out.wav");
    CommandResult r = Run(c.board, rom, wav, "--frames 30" + Send(0, play));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The target level is lame's decode of the same stream rather than a constant, so whatever
    // level the encoding itself yields becomes the expectation for both output channels.
    const double reference = ReferenceLevel(name);
    ExpectTone(Measure(wav, 0, 0.2, 0.15), c.heard, reference, what + " left");
    ExpectTone(Measure(wav, 1, 0.2, 0.15), c.heard, reference, what + " right");
  }
}

TEST_F(DsbRunTest, VolumesAndMusicVolumeStepTheLevel)
{
  SToneSpec spec;
  std::vector<uint8_t> stream = Stream(spec, 2, "tone");
  const std::string rom = WriteRom(RomWithStream(stream));
  const uint32_t end = kStreamOffset + uint32_t(stream.size());
  // That is about -6.02 dB; each case adds 20·log10 of its expected gain.
  const double full = 20.0 * std::log10(0.5);  // sox's tone at half scale
  struct SCase
  {
    const char* what;
    const char* board;
    std::vector<uint8_t> bytes;
    const char* setting;
    double left, right;
  };
  // Expected gains are as follows. DSB1 volume 64 and a DSB2 value of 0x80 give 128/255, and 0x40
  // gives 64/255. MusicVolume 50 halves full scale, and MusicVolume 200 doubles 0x40/255 to
  // 128/255. For 128/255 the expected level is -6.02 - 5.99 ≈ -12.0 dB.
  const SCase cases[] = {
    { "DSB1 volume 64", "DSB1", Join({ Dsb1Volume(64), Dsb1Play(kStreamOffset, end) }), "", 128.0 / 255, 128.0 / 255 },
    { "DSB2 left 0x80, right 0x40", "DSB2", Join({ { 0xB0, 0x80, 0xA1, 0x40 }, Dsb2Play(kStreamOffset, end) }), "",
      128.0 / 255, 64.0 / 255 },
    { "MusicVolume 50", "DSB1", Dsb1Play(kStreamOffset, end), "--set MusicVolume=50", 0.5, 0.5 },
    { "MusicVolume 200", "DSB2", Join({ { 0xB6, 0x40, 0xA7, 0x40 }, Dsb2Play(kStreamOffset, end) }),
      "--set MusicVolume=200", 128.0 / 255, 128.0 / 255 },
  };
  for (const SCase& c : cases)
  {
    const std::string wav = dir.File("volume.wav");
    // Every case writes volume.wav, so each run replaces the previous output before it is
    // measured.
    CommandResult r = Run(c.board, rom, wav, std::string("--frames 30 ") + c.setting + Send(0, c.bytes));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectTone(Measure(wav, 0, 0.2, 0.15), 1000, full + 20.0 * std::log10(c.left), std::string(c.what) + " left");
    ExpectTone(Measure(wav, 1, 0.2, 0.15), 1000, full + 20.0 * std::log10(c.right), std::string(c.what) + " right");
  }
}

TEST_F(DsbRunTest, Dsb2StereoModesChooseTheDecodedSide)
{
  SToneSpec spec;
  spec.frequencies = { 1000 };
  spec.rightFrequency = 1500;
  std::vector<uint8_t> stream = Stream(spec, 2, "stereo");
  const std::string rom = WriteRom(RomWithStream(stream));
  const uint32_t end = kStreamOffset + uint32_t(stream.size());
  const double full = 20.0 * std::log10(0.5);
  // With gains of 128/255 and 64/255, these come to about -12.0 dB and -18.0 dB.
  const double left = full + 20.0 * std::log10(128.0 / 255), right = full + 20.0 * std::log10(64.0 / 255);
  struct SCase
  {
    const char* what;
    std::vector<uint8_t> mode;
    double leftFreq, leftDb, rightFreq, rightDb;
  };
  // The empty mode makes Join add no bytes, which leaves plain stereo: 1000 Hz on the left and
  // 1500 Hz on the right.
  const SCase cases[] = {
    { "stereo", {}, 1000, left, 1500, right },
    { "A0: right side on both, left volume", { 0xA0, 0x01 }, 1500, left, 1500, left },
    { "B1: left side on both, right volume", { 0xB1, 0x01 }, 1000, right, 1000, right },
  };
  for (const SCase& c : cases)
  {
    const std::string wav = dir.File("mode.wav");
    CommandResult r = Run("DSB2", rom, wav,
                          "--frames 30" + Send(0, Join({ { 0xB0, 0x80, 0xA1, 0x40 }, c.mode, Dsb2Play(kStreamOffset, end) })));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectTone(Measure(wav, 0, 0.2, 0.15), c.leftFreq, c.leftDb, std::string(c.what) + " left");
    ExpectTone(Measure(wav, 1, 0.2, 0.15), c.rightFreq, c.rightDb, std::string(c.what) + " right");
  }
}

TEST_F(DsbRunTest, StopSilencesBothBoards)
{
  SToneSpec spec;
  std::vector<uint8_t> stream = Stream(spec, 2, "tone");
  const std::string rom = WriteRom(RomWithStream(stream));
  const uint32_t end = kStreamOffset + uint32_t(stream.size());
  for (const char* board : { "DSB1", "DSB2" })
  {
    const bool one = std::string(board) == "DSB1";
    const std::string wav = dir.File("stop.wav");
    CommandResult r = Run(board, rom, wav, "--frames 40" + Send(0, one ? Dsb1Play(kStreamOffset, end) : Dsb2Play(kStreamOffset, end)) +
                                              Send(20, one ? Dsb1Stop() : Dsb2Stop()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Frames 10 to 19, about 0.174 s to 0.330 s, lie before the stop at frame 20. A half-scale
    // sine has an rms of 0.5/√2 ≈ 0.354, which is above 0.3.
    EXPECT_GT(Measure(wav, 0, FrameTime(10), FrameTime(9)).rms, 0.3) << board;
    // The samples already decoded and the filter's reach fade out within a frame.
    EXPECT_LT(Measure(wav, 0, FrameTime(22), FrameTime(17)).rms, 1e-6) << board;
  }
}

TEST_F(DsbRunTest, ALoopOfWholeFramesIsGapless)
{
  SToneSpec spec;
  std::vector<uint8_t> stream = Stream(spec, 2, "tone");
  // Frames are taken as 864 bytes each, so at least 20 frames are needed for the loop over frames
  // 5 to 10 to lie inside the stream.
  ASSERT_GT(stream.size(), 20u * 864);
  const std::string rom = WriteRom(RomWithStream(stream));
  // Frames 5 to 10: 1152 samples hold exactly 36 periods of 1 kHz at 32 kHz.
  const uint32_t start = kStreamOffset + 5 * 864, end = kStreamOffset + 11 * 864;
  for (const char* board : { "DSB1", "DSB2" })
  {
    const bool one = std::string(board) == "DSB1";
    // After the first pass from start to end, DSB1's latch A and DSB2's loop command both point
    // back at start, so playback repeats the same six frames.
    const std::vector<uint8_t> bytes = one ? Join({ Dsb1Play(start, end), Dsb1LatchA(start) })
                                           : Join({ Dsb2Play(start, end), Dsb2Loop(start) });
    const std::string wav = dir.File("loop.wav");
    CommandResult r = Run(board, rom, wav, "--frames 100" + Send(0, bytes));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // 6 frames last 0.216 s: this stretch spans six loops.
    ExpectTone(Measure(wav, 0, 0.3, 1.3), 1000, 20.0 * std::log10(0.5), board);
  }
}

TEST_F(DsbRunTest, EmulateDsbOffIsSilent)
{
  SToneSpec spec;
  std::vector<uint8_t> stream = Stream(spec, 2, "tone");
  const std::string rom = WriteRom(RomWithStream(stream));
  const std::string wav = dir.File("off.wav");
  CommandResult r = Run("DSB1", rom, wav, "--frames 20 --set EmulateDSB=false" +
                                            Send(0, Dsb1Play(kStreamOffset, kStreamOffset + uint32_t(stream.size()))));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The rms must be exactly 0.0 over all 20 frames, about 0.348 s, so with emulation off not even
  // filter residue may appear.
  EXPECT_EQ(Measure(wav, 0, 0.0, FrameTime(20)).rms, 0.0);
}

TEST_F(DsbRunTest, CustomTracksReplaceRomTracks)
{
  SToneSpec spec;
  std::vector<uint8_t> stream = Stream(spec, 2, "tone");
  const std::string rom = WriteRom(RomWithStream(stream));
  SToneSpec other;
  other.frequencies = { 1500 };
  std::vector<uint8_t> custom = Stream(other, 3, "custom");
  // 100 'J' bytes come before the stream; file_start_offset="100" in the first track makes the
  // loader skip them.
  std::string file(100, 'J');
  file.append(custom.begin(), custom.end());
  WriteWholeFile(dir.File("custom.mp3"), file);
  const std::string xml = dir.File("Music.xml");
  char offset[16];
  snprintf(offset, sizeof(offset), "0x%X", kStreamOffset);
  // Two tracks share kStreamOffset, and a third names a file that is never written. The checks
  // below show that the first entry, custom.mp3, is played, the second produces the
  // duplicate-offset message and the third the unable-to-load message.
  WriteWholeFile(xml, std::string("<games><game name=\"testgame\">") +
                          "<track mpeg_rom_start_offset=\"" + offset + "\" filepath=\"" + dir.File("custom.mp3") +
                          "\" file_start_offset=\"100\"/>"
                          "<track mpeg_rom_start_offset=\"" + offset + "\" filepath=\"" + dir.File("tone.wav.mp2") + "\"/>"
                          "<track mpeg_rom_start_offset=\"0x5000\" filepath=\"" + dir.File("absent.mp3") + "\"/>"
                          "</game></games>");
  const std::string play = Send(0, Dsb1Play(kStreamOffset, kStreamOffset + uint32_t(stream.size())));
  struct SCase
  {
    const char* game;
    double heard;
  };
  // othergame has no entry in the XML, so the ROM's own 1000 Hz stream is heard.
  for (const SCase& c : { SCase{ "testgame", 1500 }, SCase{ "othergame", 1000 } })
  {
    const std::string wav = dir.File("custom.wav");
    CommandResult r = Run("DSB1", rom, wav, "--frames 30 --music-xml " + xml + " --game " + c.game + play);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const SMeasure m = Measure(wav, 0, 0.2, 0.15);
    EXPECT_NEAR(m.freq, c.heard, 0.5) << c.game;
    EXPECT_LT(m.residualDb, -45.0) << c.game;
    if (std::string(c.game) == "testgame")
    {
      EXPECT_NE(r.output.find("Loaded custom track: " + dir.File("custom.mp3") + "."), std::string::npos) << r.output;
      // The message prints the offset with eight hex digits, so this expects kStreamOffset to be
      // 0x1000.
      EXPECT_NE(r.output.find("Multiple tracks defined for 'testgame' MPEG ROM offset 0x00001000."), std::string::npos);
      EXPECT_NE(r.output.find("Unable to load music track from disk: " + dir.File("absent.mp3") + "."), std::string::npos);
    }
  }
}

TEST_F(DsbRunTest, ALoadedStateResumesWhereItWasSaved)
{
  SToneSpec spec;
  // The later checks rely on each tone lasting 0.6 s: 400 Hz up to 0.6 s, 800 Hz up to 1.2 s, then
  // 1200 Hz.
  spec.frequencies = { 400, 800, 1200 };
  spec.seconds = 0.6;
  std::vector<uint8_t> stream = Stream(spec, 2, "steps");
  const std::string rom = WriteRom(RomWithStream(stream));
  const uint32_t end = kStreamOffset + uint32_t(stream.size());
  for (const char* board : { "DSB1", "DSB2" })
  {
    const bool one = std::string(board) == "DSB1";
    const std::string state = dir.File(std::string(board) + ".st");
    // 45 frames are 0.78 s: in the middle of the 800 Hz tone.
    CommandResult r = Run(board, rom, dir.File("first.wav"),
                          "--frames 45 --save-state " + state + Send(0, one ? Dsb1Play(kStreamOffset, end) : Dsb2Play(kStreamOffset, end)));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string wav = dir.File("resumed.wav");
    // There is no --send here, so any tone in the second run can only come from the loaded state.
    r = Run(board, rom, wav, "--frames 40 --load-state " + state);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("corrupt"), std::string::npos) << r.output;
    // The window from 0.05 s to 0.2 s of the resumed run is stream time of about 0.83 s to 0.98 s,
    // inside the 800 Hz tone.
    const SMeasure resumed = Measure(wav, 0, 0.05, 0.15);
    EXPECT_NEAR(resumed.freq, 800, 0.5) << board;
    EXPECT_LT(resumed.residualDb, -45.0) << board;
    // And it goes on to the next tone at the right time: 1.2 s into the stream.
    EXPECT_NEAR(Measure(wav, 0, 1.2 - 0.78 + 0.05, 0.15).freq, 1200, 0.5) << board;
  }
}

TEST_F(DsbRunTest, JunkDataAndCorruptStatesNeitherCrashNorStall)
{
  // These are 256 KiB of pseudo-random bytes from a fixed seed, so every run feeds the boards the
  // same junk. Bits 16 to 23 of each step become the byte.
  std::vector<uint8_t> junk(0x40000);
  uint32_t seed = 99;
  for (uint8_t& b : junk)
    b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  const std::string rom = WriteRom(junk);
  // The first 5000 junk bytes also serve as a state file that cannot be parsed.
  WriteWholeFile(dir.File("garbage.st"), std::string(junk.begin(), junk.begin() + 5000));
  for (const char* board : { "DSB1", "DSB2" })
  {
    const bool one = std::string(board) == "DSB1";
    // Playing the whole junk ROM and looping back to 0x100 keeps the decoder on junk for all 60
    // frames.
    const std::vector<uint8_t> bytes = one ? Join({ Dsb1Play(0, 0x40000), Dsb1LatchA(0x100) })
                                           : Join({ Dsb2Play(0, 0x40000), Dsb2Loop(0x100) });
    CommandResult r = Run(board, rom, dir.File("junk.wav"), "--frames 60" + Send(0, bytes));
    // EXPECT rather than ASSERT lets the corrupt-state run and the other board still execute.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = Run(board, rom, dir.File("junk.wav"), "--frames 5 --load-state " + dir.File("garbage.st"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A corrupt state is reported in the output, while the exit code stays 0.
    EXPECT_NE(r.output.find("Unable to load Digital Sound Board state. Save state file is corrupt."), std::string::npos)
      << r.output;
  }
}

TEST_F(DsbRunTest, BadArgumentsAndUnreadableFiles)
{
  const std::string rom = WriteRom(std::vector<uint8_t>(16, 0));
  const std::string tool = ShellQuoted(std::string(KESTREL_BIN_DIR) + "/dsb-run") + " ";
  const std::string program = ShellQuoted(DsbProgramPath("DSB1"));
  const std::string out = dir.File("out.wav");
  struct SCase
  {
    std::string args;
    int exitCode;
  };
  // Exit code 2 marks a bad command line: missing arguments, the unknown board DSB3, --frames with
  // no count or a negative one, a non-hex byte, a non-numeric frame, --set without '=', a
  // --music-xml file that is not XML, or an unknown option. Exit code 1 marks an unreadable
  // program, ROM or state file, or an unwritable WAV. Only the last case succeeds.
  const SCase cases[] = {
    { "", 2 },
    { "DSB3 " + program + " " + rom + " " + out, 2 },
    { "DSB1 " + program + " " + rom + " " + out + " --frames", 2 },
    { "DSB1 " + program + " " + rom + " " + out + " --frames -1", 2 },
    { "DSB1 " + program + " " + rom + " " + out + " --send 3:1G", 2 },
    { "DSB1 " + program + " " + rom + " " + out + " --send x:10", 2 },
    { "DSB1 " + program + " " + rom + " " + out + " --set NoEquals", 2 },
    { "DSB1 " + program + " " + rom + " " + out + " --music-xml " + rom, 2 },
    { "DSB1 " + program + " " + rom + " " + out + " --bogus 1", 2 },
    { "DSB1 " + dir.File("absent.bin") + " " + rom + " " + out, 1 },
    { "DSB1 " + program + " " + dir.File("absent.bin") + " " + out, 1 },
    { "DSB1 " + program + " " + rom + " " + dir.File("no/such/folder/out.wav"), 1 },
    { "DSB1 " + program + " " + rom + " " + out + " --load-state " + dir.File("absent.st"), 1 },
    { "DSB1 " + program + " " + rom + " " + out + " --frames 2", 0 },
  };
  for (const SCase& c : cases)
  {
    CommandResult r = RunCommand(tool + c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
  }
  // Exactly the samples of all frames: 766 + 767 after the header.
  EXPECT_EQ(ReadWholeFile(out).size(), 58u + (766 + 767) * 8);
}
