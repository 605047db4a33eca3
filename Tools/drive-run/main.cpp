// drive-run: builds one drive board (wheel, joystick, ski or billboard) with a program of
// the caller's, holds input values and writes command bytes from chosen frames on, runs
// it frame by frame and prints each frame's status, every force-feedback command and
// every output change. A test harness.

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "DriveRecorder.h"
#include "Inputs/Input.h"
#include "Inputs/Inputs.h"
#include "Vozar3/DriveBoard/BillBoard.h"
#include "Vozar3/DriveBoard/JoystickBoard.h"
#include "Vozar3/DriveBoard/SkiBoard.h"
#include "Vozar3/DriveBoard/WheelBoard.h"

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
  // Size of the program area handed to the board: a shorter ROM is padded with zeros and a longer
  // one is refused.
  constexpr size_t kProgramArea = 0x10000;

  // One --input option: the named input is set to value at its frame and keeps it, since the loop
  // never resets it.
  struct InputHold
  {
    std::string name;
    long value;
  };

  int Usage()
  {
    fprintf(stderr, "Usage: drive-run TYPE ROM [--frames N] [--write F:HEX[,HEX]...]... [--input F:NAME=VALUE]... "
                    "[--set KEY=VALUE]... [--load-state FILE] [--save-state FILE]\n"
                    "  TYPE is wheel, joystick, ski or billboard.\n");
    return 2;
  }

  // Accepts only text that strtol consumes fully without overflow (errno) and that lies in
  // 0..maximum. With base 16, "1F" gives 31, "12g" fails on its trailing character and "-1" fails
  // the range check.
  bool ParseNumber(const std::string& text, int base, long maximum, long& value)
  {
    if (text.empty())
      return false;
    char* end = nullptr;
    errno = 0;
    value = strtol(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && value >= 0 && value <= maximum;
  }

  // Decimal, or hexadecimal after "0x".
  bool ParseValue(const std::string& text, long maximum, long& value)
  {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
      return ParseNumber(text.substr(2), 16, maximum, value);
    return ParseNumber(text, 10, maximum, value);
  }

  // Splits "F:..." at the first colon, where F must be decimal in 0..0x7FFFFFFF; colon is passed
  // back so the caller can parse the rest.
  bool ParseFrame(const std::string& text, size_t& colon, long& frame)
  {
    colon = text.find(':');
    return colon != std::string::npos && ParseNumber(text.substr(0, colon), 10, 0x7FFFFFFF, frame);
  }

  // "F:HEX[,HEX]...": bytes written before frame F.
  bool ParseWrite(const std::string& text, std::map<long, std::vector<uint8_t>>& writes)
  {
    size_t colon = 0;
    long frame = 0;
    if (!ParseFrame(text, colon, frame))
      return false;
    // Repeated --write options for one frame append to the same list, so "5:A0" then "5:01" writes
    // A0 and then 01 before frame 5.
    std::vector<uint8_t>& bytes = writes[frame];
    size_t start = colon + 1;
    for (;;)
    {
      const size_t comma = text.find(',', start);
      // An empty item, as in "5:" or "5:1,,2", fails to parse and rejects the whole option.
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

  // "F:NAME=VALUE": the input holds the value from frame F on.
  bool ParseInput(const std::string& text, std::map<long, std::vector<InputHold>>& holds)
  {
    size_t colon = 0;
    long frame = 0;
    if (!ParseFrame(text, colon, frame))
      return false;
    // The name runs from after the colon to the first '=' and may not be empty, so
    // "30:Steering=0x80" holds Steering at 128 from frame 30 on.
    const size_t equals = text.find('=', colon + 1);
    if (equals == std::string::npos || equals == colon + 1)
      return false;
    long value = 0;
    // Capped at 0xFFFF because the value is later stored into a 16-bit input value.
    if (!ParseValue(text.substr(equals + 1), 0xFFFF, value))
      return false;
    holds[frame].push_back({ text.substr(colon + 1, equals - colon - 1), value });
    return true;
  }

  bool ReadProgram(const std::string& path, std::vector<uint8_t>& area)
  {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
    {
      fprintf(stderr, "drive-run: unable to read ROM '%s': %s\n", path.c_str(), strerror(errno));
      return false;
    }
    // A file that fills the area exactly passes only if one more read reaches end of file. A
    // shorter file leaves the rest of the area zero.
    const size_t got = fread(area.data(), 1, area.size(), file);
    const bool tooLong = got == area.size() && fgetc(file) != EOF;
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || tooLong)
    {
      fprintf(stderr, "drive-run: unable to read ROM '%s': %s\n", path.c_str(),
              tooLong ? "larger than the board's 64 KB" : "read error");
      return false;
    }
    return true;
  }

  // Returns null for an unknown type; main checks the type against the same four names before
  // calling this.
  std::unique_ptr<CDriveBoard> MakeBoard(const std::string& type, const Util::Config::Node& config)
  {
    if (type == "wheel")
      return std::make_unique<CWheelBoard>(config);
    if (type == "joystick")
      return std::make_unique<CJoyBoard>(config);
    if (type == "ski")
      return std::make_unique<CSkiBoard>(config);
    if (type == "billboard")
      return std::make_unique<CBillBoard>(config);
    return nullptr;
  }

  void Flush(CDriveRecorder& recorder)
  {
    for (const std::string& line : recorder.Take())
      printf("%s\n", line.c_str());
  }
}

int main(int argc, char** argv)
{
  if (argc < 3)
    return Usage();
  const std::string type = argv[1];
  const std::string romPath = argv[2];
  if (type != "wheel" && type != "joystick" && type != "ski" && type != "billboard")
    return Usage();

  long frames = 60;
  std::map<long, std::vector<uint8_t>> writes;
  std::map<long, std::vector<InputHold>> holds;
  std::vector<std::string> settings;
  std::string loadState, saveState;
  // Every option takes a value, so an option left without one at the end of the command line is a
  // usage error.
  for (int i = 3; i < argc; i++)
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
    else if (arg == "--write")
    {
      if (!ParseWrite(value, writes))
        return Usage();
    }
    else if (arg == "--input")
    {
      if (!ParseInput(value, holds))
        return Usage();
    }
    else if (arg == "--set")
    {
      const size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0)
        return Usage();
      settings.push_back(value);
    }
    else if (arg == "--load-state")
      loadState = value;
    else if (arg == "--save-state")
      saveState = value;
    else
      return Usage();
  }

  // The defaults come first, then LogOutput, then the --set pairs, so --set LogOutput=...
  // overrides stderr. Stdout is kept for the recorded lines.
  Util::Config::Node config = BuildDefaultSettings();
  config.StoreAt<std::string>("LogOutput", "stderr");
  // Settings given here are text, as from the settings file: the tree converts them.
  for (const std::string& assignment : settings)
  {
    const size_t equals = assignment.find('=');
    config.StoreAt<std::string>(assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  // The console logger is installed before the configured one is built, and it stays if
  // BuildLoggerFromConfig returns none.
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  if (auto logger = BuildLoggerFromConfig(config))
    InstallLogger(logger);

  // Input names are checked before any file is read, so a misspelt name fails with code 2.
  CInputs inputs(nullptr);
  for (const auto& [frame, list] : holds)
    for (const InputHold& hold : list)
      if (!inputs.Find(hold.name))
      {
        fprintf(stderr, "drive-run: no input named '%s'\n", hold.name.c_str());
        return 2;
      }

  std::vector<uint8_t> program(kProgramArea, 0);
  if (!ReadProgram(romPath, program))
    return 1;

  std::unique_ptr<CDriveBoard> board = MakeBoard(type, config);
  // board is not null here, because type was checked against MakeBoard's four names above.
  if (board->Init(program.data()) != 0)
    return 1;
  CDriveRecorder recorder;
  // The recording sources replace the inputs' own before the board is given the inputs, so
  // commands from Reset on are recorded.
  recorder.BindInputs(inputs);
  board->AttachInputs(&inputs, 0);
  board->AttachOutputs(&recorder.Outputs());
  board->Reset();

  if (!loadState.empty())
  {
    CNamedBlockFile file;
    if (file.OpenForReading(loadState) != 0)
    {
      fprintf(stderr, "drive-run: unable to open state '%s'\n", loadState.c_str());
      // Lines recorded during Reset, stamped -1, are still printed before the error exit.
      Flush(recorder);
      return 1;
    }
    board->LoadState(&file);
    file.CloseFile();
  }
  // Prints what Reset and any loaded state produced, all stamped -1, before frame 0 starts.
  Flush(recorder);

  for (long frame = 0; frame < frames; frame++)
  {
    // Set before anything else in the frame, so every line the frame records carries its number.
    recorder.SetFrame(frame);
    auto hold = holds.find(frame);
    if (hold != holds.end())
      for (const InputHold& item : hold->second)
        inputs.Find(item.name)->value = uint16_t(item.value);
    auto write = writes.find(frame);
    if (write != writes.end())
      for (uint8_t byte : write->second)
        board->Write(byte);
    board->RunFrame();
    // The status byte is read only after the frame has run.
    const uint8_t status = board->Read();
    // The frame's force-feedback and output lines are printed before its status line.
    Flush(recorder);
    printf("%ld status %02X\n", frame, status);
  }
  // Stdout is flushed before saving, so the run's lines are out even if the state cannot be
  // written.
  fflush(stdout);

  if (!saveState.empty())
  {
    CNamedBlockFile file;
    if (file.OpenForWriting(saveState, "Kestrel Save State", "drive-run") != 0)
    {
      fprintf(stderr, "drive-run: unable to write state '%s': %s\n", saveState.c_str(), file.Error().c_str());
      return 1;
    }
    board->SaveState(&file);
    if (file.CloseFile() != 0)
    {
      fprintf(stderr, "drive-run: unable to write state '%s': %s\n", saveState.c_str(), file.Error().c_str());
      return 1;
    }
  }
  return 0;
}
