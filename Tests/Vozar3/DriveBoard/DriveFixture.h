#pragma once
// One drive board of a chosen type running a program of ours, with the recorder of
// drive-run on its inputs and outputs: frames are run one at a time and give back the
// lines drive-run would print for them.

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "DriveRecorder.h"
#include "Inputs/Inputs.h"
#include "Support/Files.h"
#include "Vozar3/DriveBoard/BillBoard.h"
#include "Vozar3/DriveBoard/JoystickBoard.h"
#include "Vozar3/DriveBoard/SkiBoard.h"
#include "Vozar3/DriveBoard/WheelBoard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

inline std::string DriveProgramPath(const std::string& name)
{
  return std::string(DRIVE_PROGRAM_DIR) + "/" + name + ".bin";
}

#define REQUIRE_DRIVE_PROGRAM(name)                                                                                   \
  if (!std::filesystem::exists(DriveProgramPath(name)))                                                              \
  GTEST_SKIP() << "not assembled (no z80asm): " << DriveProgramPath(name)

struct DriveRig
{
  // type: 1 wheel, 2 joystick, 3 ski, 4 billboard.
  DriveRig(int type, const std::vector<uint8_t>& program, bool forceFeedback = true)
  {
    config.StoreAt<bool>("ForceFeedback", forceFeedback);
    rom.assign(0x10000, 0);
    std::copy(program.begin(), program.end(), rom.begin());
    switch (type)
    {
    case 1: board = std::make_unique<CWheelBoard>(config); break;
    case 2: board = std::make_unique<CJoyBoard>(config); break;
    case 3: board = std::make_unique<CSkiBoard>(config); break;
    default: board = std::make_unique<CBillBoard>(config); break;
    }
    EXPECT_EQ(0, board->Init(rom.data()));
    recorder.BindInputs(inputs);
    board->AttachInputs(&inputs, 0);
    board->AttachOutputs(&recorder.Outputs());
  }
  DriveRig(int type, const std::string& programName, bool forceFeedback = true)
    : DriveRig(type, ReadWholeFileBytes(DriveProgramPath(programName)), forceFeedback)
  {
  }

  // The lines since the last call (events before the first frame carry -1).
  std::vector<std::string> Events() { return recorder.Take(); }

  // Runs frames, writing the bytes before the first, and returns every line.
  std::vector<std::string> Run(int frames, const std::vector<uint8_t>& writes = {})
  {
    std::vector<std::string> lines = recorder.Take();
    for (int i = 0; i < frames; i++)
    {
      recorder.SetFrame(frame);
      if (i == 0)
        for (uint8_t byte : writes)
          board->Write(byte);
      board->RunFrame();
      uint8_t status = board->Read();
      for (std::string& line : recorder.Take())
        lines.push_back(std::move(line));
      char text[32];
      snprintf(text, sizeof(text), "%ld status %02X", frame, status);
      lines.push_back(text);
      frame++;
    }
    return lines;
  }

  // Only the status bytes of the frames run.
  std::vector<uint8_t> Statuses(int frames, const std::vector<uint8_t>& writes = {})
  {
    std::vector<uint8_t> statuses;
    for (const std::string& line : Run(frames, writes))
    {
      size_t at = line.find(" status ");
      if (at != std::string::npos)
        statuses.push_back(uint8_t(std::stoul(line.substr(at + 8), nullptr, 16)));
    }
    return statuses;
  }

  bool Save(const std::string& path)
  {
    CNamedBlockFile file;
    if (file.OpenForWriting(path, "Kestrel Save State", "test") != 0)
      return false;
    board->SaveState(&file);
    return file.CloseFile() == 0;
  }
  bool Load(const std::string& path)
  {
    CNamedBlockFile file;
    if (file.OpenForReading(path) != 0)
      return false;
    board->LoadState(&file);
    file.CloseFile();
    return true;
  }

  Util::Config::Node config = BuildDefaultSettings();
  CInputs inputs{ nullptr };
  CDriveRecorder recorder;
  std::vector<uint8_t> rom;
  std::unique_ptr<CDriveBoard> board;
  long frame = 0;
};
