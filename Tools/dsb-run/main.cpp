// dsb-run: builds one music board (DSB1 or DSB2) with a program and an MPEG ROM of the
// caller's, sends command bytes before chosen frames, runs it for some frames with the
// host output's sample counts and writes everything it mixed into a WAV file. A test
// harness.

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Sound/Mpeg/CustomMusic.h"
#include "Sound/Mpeg/MusicStream.h"
#include "Vozar3/DSB/DSB.h"
#include "WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // Size of the DSB program area; ReadInto pads shorter files with zeros and refuses longer ones.
  constexpr size_t kProgramSize = 0x20000;
  // Length of the per-frame sample buffers. The loop's sample count is 766 or 767, well inside
  // this.
  constexpr int kMaxFrameSamples = 980;

  int Usage()
  {
    fprintf(stderr, "Usage: dsb-run BOARD PROGRAM MPEG_ROM OUT.wav [--frames N] [--send F:HEX[,HEX]...]... "
                    "[--set KEY=VALUE]... [--music-xml FILE --game NAME] [--load-state FILE] [--save-state FILE]\n"
                    "  BOARD is DSB1 or DSB2.\n");
    return 2;
  }

  // Same rules as in the drive tool: the whole text must parse, with no overflow, within
  // 0..maximum. With base 16, strtol also accepts a 0x prefix.
  bool ParseNumber(const std::string& text, int base, long maximum, long& value)
  {
    if (text.empty())
      return false;
    char* end = nullptr;
    errno = 0;
    value = strtol(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && value >= 0 && value <= maximum;
  }

  // "F:HEX[,HEX]...": bytes to send before frame F.
  bool ParseSend(const std::string& text, std::map<long, std::vector<uint8_t>>& sends)
  {
    const size_t colon = text.find(':');
    long frame = 0;
    if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), 10, 0x7FFFFFFF, frame))
      return false;
    // Repeated --send options for one frame append in order. An empty item, as in "3:" or
    // "3:1,,2", rejects the option.
    std::vector<uint8_t>& bytes = sends[frame];
    size_t start = colon + 1;
    for (;;)
    {
      const size_t comma = text.find(',', start);
      const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      long value = 0;
      if (!ParseNumber(item, 16, 0xFF, value))
        return false;
      bytes.push_back(uint8_t(value));
      if (comma == std::string::npos)
        return true;
      start = comma + 1;
    }
  }

  // The file's bytes at the start of a zeroed area of the given size.
  bool ReadInto(const std::string& path, std::vector<uint8_t>& area, const char* what)
  {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
    {
      fprintf(stderr, "dsb-run: unable to read %s '%s': %s\n", what, path.c_str(), strerror(errno));
      return false;
    }
    // Filling the area exactly passes only if the next read reaches end of file.
    const size_t got = fread(area.data(), 1, area.size(), file);
    const bool tooLong = got == area.size() && fgetc(file) != EOF;
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || tooLong)
    {
      fprintf(stderr, "dsb-run: unable to read %s '%s': %s\n", what, path.c_str(),
              tooLong ? "larger than the board's area for it" : "read error");
      return false;
    }
    return true;
  }
}

int main(int argc, char** argv)
{
  // Four positional arguments come first: board, program, MPEG ROM and output path.
  if (argc < 5)
    return Usage();
  const std::string boardType = argv[1];
  const std::string programPath = argv[2];
  const std::string romPath = argv[3];
  const std::string outPath = argv[4];
  if (boardType != "DSB1" && boardType != "DSB2")
    return Usage();

  long frames = 60;
  std::map<long, std::vector<uint8_t>> sends;
  std::vector<std::string> settings;
  std::string musicXml, gameName, loadState, saveState;
  // Every option takes a value, so an option left without one at the end is a usage error.
  for (int i = 5; i < argc; i++)
  {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return Usage();
    const std::string value = argv[++i];
    if (arg == "--frames")
    {
      if (!ParseNumber(value, 10, 10000000, frames))
        return Usage();
    }
    else if (arg == "--send")
    {
      if (!ParseSend(value, sends))
        return Usage();
    }
    else if (arg == "--set")
    {
      const size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0)
        return Usage();
      settings.push_back(value);
    }
    else if (arg == "--music-xml")
      musicXml = value;
    else if (arg == "--game")
      gameName = value;
    else if (arg == "--load-state")
      loadState = value;
    else if (arg == "--save-state")
      saveState = value;
    else
      return Usage();
  }
  // --music-xml and --game must be given together or not at all.
  if (musicXml.empty() != gameName.empty())
    return Usage();

  // The --set pairs are applied after the defaults and LogOutput, so they override both.
  Util::Config::Node config = BuildDefaultSettings();
  config.StoreAt<std::string>("LogOutput", "stderr");
  // Settings given here are text, as from the settings file: the tree converts them.
  for (const std::string& assignment : settings)
  {
    const size_t equals = assignment.find('=');
    config.StoreAt<std::string>(assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  if (auto logger = BuildLoggerFromConfig(config))
    InstallLogger(logger);

  // Both areas start zeroed, so a short file leaves zeros after its end.
  std::vector<uint8_t> program(kProgramSize, 0);
  std::vector<uint8_t> rom(kMusicRomSize, 0);
  if (!ReadInto(programPath, program, "program") || !ReadInto(romPath, rom, "MPEG ROM"))
    return 1;

  // A Game holding only the name and board type is passed to LoadCustomMusic, before the board is
  // created.
  if (!musicXml.empty())
  {
    Game game;
    game.name = gameName;
    game.mpeg_board = boardType;
    LoadCustomMusic(musicXml, game);
  }

  std::unique_ptr<CDSB> board;
  if (boardType == "DSB1")
    board = std::make_unique<CDSB1>(config);
  else
  {
    // The 68000 sees big-endian words; the board keeps them in host order.
    for (size_t i = 0; i + 1 < program.size(); i += 2)
      std::swap(program[i], program[i + 1]);
    board = std::make_unique<CDSB2>(config);
  }
  // A nonzero Init ends the run with code 1. Reset comes before any state is loaded over it.
  if (board->Init(program.data(), rom.data()) != 0)
    return 1;
  board->Reset();

  if (!loadState.empty())
  {
    CNamedBlockFile file;
    if (file.OpenForReading(loadState) != 0)
    {
      fprintf(stderr, "dsb-run: unable to open state '%s'\n", loadState.c_str());
      return 1;
    }
    board->LoadState(&file);
    file.CloseFile();
  }

  // The WAV file is opened only after the state has loaded, so a state error leaves no output
  // file.
  CFloatWavWriter wav;
  if (!wav.Open(outPath))
  {
    fprintf(stderr, "dsb-run: unable to write '%s': %s\n", outPath.c_str(), strerror(errno));
    return 1;
  }
  float left[kMaxFrameSamples], right[kMaxFrameSamples];
  double accumulator = 0.0;
  int status = 0;
  // Each frame sends that frame's bytes, works out its sample count, clears the buffers, runs the
  // board into them and appends the result.
  for (long frame = 0; frame < frames; frame++)
  {
    auto send = sends.find(frame);
    if (send != sends.end())
      for (uint8_t byte : send->second)
        board->SendCommand(byte);
    // The host output's samples per frame: 44100 / 57.52416014726185.
    accumulator += 766.6343999999999;
    // The fraction carries over: 766.63 gives 766 samples, then 767.27 gives 767, then 766.90
    // gives 766, so over time the average matches the rate.
    const int samples = int(accumulator);
    accumulator -= samples;
    // Cleared every frame, so nothing from the previous frame remains in the buffers.
    std::fill(left, left + samples, 0.0f);
    std::fill(right, right + samples, 0.0f);
    board->RunFrame(left, right, samples);
    // Dividing by 32768 turns a sample of 32767 into just under 1.0 in the float file. On a write
    // failure the loop stops, and Close below still reports it.
    if (!wav.Append(left, right, samples, 1.0f / 32768.0f))
      break;
  }
  // Close rewrites the header with the real frame count. A failure there, or in any earlier
  // Append, makes the exit status 1.
  if (!wav.Close())
  {
    fprintf(stderr, "dsb-run: unable to write '%s'\n", outPath.c_str());
    status = 1;
  }

  // The state is saved even when the WAV failed. status keeps that failure, except when the state
  // file cannot be opened, which returns 1 at once.
  if (!saveState.empty())
  {
    CNamedBlockFile file;
    if (file.OpenForWriting(saveState, "Lumenforge Save State", "") != 0)
    {
      fprintf(stderr, "dsb-run: unable to write state '%s': %s\n", saveState.c_str(), file.Error().c_str());
      return 1;
    }
    board->SaveState(&file);
    if (file.CloseFile() != 0)
    {
      fprintf(stderr, "dsb-run: unable to write state '%s': %s\n", saveState.c_str(), file.Error().c_str());
      status = 1;
    }
  }
  return status;
}
