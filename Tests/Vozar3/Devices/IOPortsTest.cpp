/*
 * Tests the system I/O ports that games use. Port 0 selects the switch bank seen at 0x04 and also
 * drives the EEPROM. Ports 0x08 and 0x0C carry per-game inputs, 0x3C steps through analog
 * channels, and 0x24, 0x28 and 0x30 reach the gun registers. Ports 0x10 and 0x14 feed the drive
 * board and lamps. Recording fakes capture what the ports send to outputs and to the drive board.
 * Play sets the game, attaches the shared CInputs and resets the ports, and values set with Press
 * stay in that CInputs across later Play calls. Digital inputs are active low.
 */
#include "Vozar3/Devices/IOPorts.h"
#include "Core/Config.h"
#include "Games/Game.h"
#include "Games/InputGroupFlags.h"
#include "Inputs/Inputs.h"
#include "Inputs/Outputs.h"
#include "Vozar3/Devices/93C46.h"
#include "Vozar3/DriveBoard/DriveBoard.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
  // Reports success without any device and records every SendOutput call as (index, value), so
  // tests see exactly which changes COutputs chose to send.
  class CRecordingOutputs : public COutputs
  {
  public:
    bool Initialize() override { return true; }
    void Attach() override {}
    std::vector<std::pair<int, uint8_t>> sent;

  protected:
    void SendOutput(int index, uint8_t, uint8_t value) override { sent.emplace_back(index, value); }
  };

  // Drive board with a chosen type: reads return status and writes are recorded. The 0xFF-filled
  // ROM is a member, so the buffer passed to Init lives as long as the board.
  class CRecordingDriveBoard : public CDriveBoard
  {
  public:
    CRecordingDriveBoard(const Util::Config::Node& config, int type)
      : CDriveBoard(config), m_type(type), m_rom(CDriveBoard::kROMSize, 0xFF)
    {
      Init(m_rom.data());
    }
    int GetType() const override { return m_type; }
    uint8_t Read() override { return status; }
    void Write(uint8_t data) override { written.push_back(data); }

    uint8_t status = 0xA5;
    std::vector<uint8_t> written;

  private:
    int m_type;
    std::vector<uint8_t> m_rom;
  };
}

class IOPortsTest : public ::testing::Test
{
protected:
  // eeprom is declared before ports, which is built from it, and is reset so that port 0 tests
  // start from a known chip state.
  IOPortsTest() { eeprom.Reset(); }

  // Input groups not set in groups are disabled, so the same press can clear a bit in one case and
  // do nothing in another; Reset runs last so the ports start clean for the new game.
  void Play(const char* name, uint32_t groups)
  {
    Game game;
    game.name = name;
    game.inputs = groups;
    ports.SetGame(game);
    ports.AttachInputs(&inputs);
    ports.Reset();
  }
  void Press(const char* id, uint16_t value = 1)
  {
    CInput* input = inputs.Find(id);
    // ASSERT_NE inside a helper only returns from the helper, so a misspelled id fails the test,
    // printing the id, without stopping it.
    ASSERT_NE(nullptr, input) << id;
    input->value = value;
  }

  CSerialEEPROM eeprom;
  CSystemIOPorts ports{ eeprom };
  CInputs inputs{ nullptr };
};

TEST_F(IOPortsTest, IdleSwitchBanks)
{
  Play("scud", GAME_INPUT_COMMON | GAME_INPUT_VEHICLE);
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x04));
  ports.WriteIOPort(0x00, 0x01);  // bank 1, chip deselected: the EEPROM answers busy
  EXPECT_EQ(0x01, ports.ReadIOPort(0x00));
  std::vector<uint8_t> seen;
  for (int i = 0; i < 6; i++)
    seen.push_back(ports.ReadIOPort(0x04));
  // 0xDF is bit 5 low: in bank 1 the deselected EEPROM's busy answer shows on port 0x04 for five
  // reads, and the sixth read is high.
  EXPECT_EQ((std::vector<uint8_t>{ 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xFF }), seen);
}

// One table row: the game name and groups passed to Play, the inputs to set with their values, the
// port to read, the byte written to port 0 first, and the expected byte.
struct SPortCase
{
  const char* game;
  uint32_t groups;
  std::vector<std::pair<const char*, uint16_t>> pressed;
  unsigned port;
  // Bit 0 picks the switch bank; 0x40 also raises the EEPROM chip select, and the rows that set it
  // expect bit 5 to read high.
  uint8_t bank;
  uint8_t expected;
};

class IOPortsCaseTest : public IOPortsTest, public ::testing::WithParamInterface<SPortCase>
{
};

TEST_P(IOPortsCaseTest, InputsClearTheirBits)
{
  const SPortCase& c = GetParam();
  Play(c.game, c.groups);
  ports.WriteIOPort(0x00, c.bank);
  for (const auto& [id, value] : c.pressed)
    Press(id, value);
  EXPECT_EQ(c.expected, ports.ReadIOPort(c.port));
}

const uint32_t kCommon = GAME_INPUT_COMMON;

// Each expected byte is 0xFF with the pressed bits cleared: Coin2 and TestA give 0xF9 (bits 1 and
// 2). The bank-1 row with TestB and Coin1 gives 0x7F because Coin1 has no bit in that bank. An
// input whose group is missing, such as SkiSelect1 for vf3 or Punch without GAME_INPUT_FIGHTING,
// leaves 0xFF. GearShift values 1 to 4 clear different bits among 4 to 6, and 0 clears none.
// srally2 and harley give different patterns for the same up/down presses.
const SPortCase kPortCases[] = {
  { "vf3", kCommon, { { "Coin1", 1 } }, 0x04, 0, 0xFE },
  { "vf3", kCommon, { { "Coin2", 1 }, { "TestA", 1 } }, 0x04, 0, 0xF9 },
  { "vf3", kCommon, { { "ServiceA", 1 }, { "Start1", 1 }, { "Start2", 1 } }, 0x04, 0, 0xC7 },
  { "vf3", kCommon, { { "ServiceB", 1 } }, 0x04, 1 | 0x40, 0xBF },
  { "vf3", kCommon, { { "TestB", 1 }, { "Coin1", 1 } }, 0x04, 1 | 0x40, 0x7F },
  { "vf3", kCommon, { { "SkiSelect1", 1 } }, 0x04, 0, 0xFF },
  { "skichamp", kCommon | GAME_INPUT_SKI, { { "SkiSelect3", 1 } }, 0x04, 0, 0xEF },
  { "skichamp", kCommon | GAME_INPUT_SKI, { { "SkiPollLeft", 1 }, { "SkiSelect1", 1 }, { "SkiSelect2", 1 } }, 0x04, 0, 0x1F },
  { "skichamp", kCommon | GAME_INPUT_SKI, {}, 0x08, 0, 0xFF },
  { "skichamp", kCommon | GAME_INPUT_SKI, { { "SkiPollRight", 1 } }, 0x08, 0, 0xFE },
  { "vf3", kCommon | GAME_INPUT_JOYSTICK1 | GAME_INPUT_FIGHTING, { { "JoyLeft", 1 }, { "Punch", 1 } }, 0x08, 0, 0x7E },
  { "vf3", kCommon | GAME_INPUT_JOYSTICK1 | GAME_INPUT_FIGHTING, { { "JoyRight", 1 }, { "JoyUp", 1 }, { "JoyDown", 1 } }, 0x08, 0, 0x8F },
  { "vf3", kCommon | GAME_INPUT_JOYSTICK1 | GAME_INPUT_FIGHTING, { { "Escape", 1 }, { "Guard", 1 }, { "Kick", 1 } }, 0x08, 0, 0xF1 },
  { "vf3", kCommon | GAME_INPUT_JOYSTICK2 | GAME_INPUT_FIGHTING, { { "JoyLeft2", 1 }, { "Escape2", 1 }, { "Punch2", 1 } }, 0x0C, 0, 0x76 },
  { "vf3", kCommon | GAME_INPUT_JOYSTICK1, { { "JoyLeft2", 1 }, { "Punch", 1 } }, 0x08, 0, 0xFF },
  { "spikeout", kCommon | GAME_INPUT_SPIKEOUT, { { "Jump", 1 }, { "Shift", 1 }, { "Charge", 1 }, { "Beat", 1 } }, 0x08, 0, 0xF0 },
  { "vs2", kCommon | GAME_INPUT_SOCCER, { { "ShortPass", 1 }, { "LongPass", 1 } }, 0x08, 0, 0xFA },
  { "vs2", kCommon | GAME_INPUT_SOCCER, { { "Shoot2", 1 } }, 0x0C, 0, 0xFD },
  { "scud", kCommon | GAME_INPUT_VR4, { { "VR2", 1 }, { "VR4", 1 } }, 0x08, 0, 0xF5 },
  { "scud", kCommon | GAME_INPUT_VIEWCHANGE, { { "ViewChange", 1 } }, 0x08, 0, 0xFE },
  { "harley", kCommon | GAME_INPUT_VIEWCHANGE | GAME_INPUT_HARLEY, { { "ViewChange", 1 } }, 0x08, 0, 0xFD },
  { "harley", kCommon | GAME_INPUT_HARLEY, { { "MusicSelect", 1 } }, 0x08, 0, 0xFE },
  { "daytona2", kCommon | GAME_INPUT_SHIFT4, { { "GearShift", 1 } }, 0x08, 0, 0xAF },
  { "daytona2", kCommon | GAME_INPUT_SHIFT4, { { "GearShift", 2 } }, 0x08, 0, 0x9F },
  { "daytona2", kCommon | GAME_INPUT_SHIFT4, { { "GearShift", 3 } }, 0x08, 0, 0xEF },
  { "daytona2", kCommon | GAME_INPUT_SHIFT4, { { "GearShift", 4 } }, 0x08, 0, 0xDF },
  { "daytona2", kCommon | GAME_INPUT_SHIFT4, { { "GearShift", 0 } }, 0x08, 0, 0xFF },
  { "srally2", kCommon | GAME_INPUT_SHIFTUPDOWN, { { "GearShiftUp", 1 }, { "GearShiftDown", 1 } }, 0x08, 0, 0xAF },
  { "srally2", kCommon | GAME_INPUT_SHIFTUPDOWN, { { "GearShiftDown", 1 } }, 0x08, 0, 0x9F },
  { "harley", kCommon | GAME_INPUT_SHIFTUPDOWN | GAME_INPUT_HARLEY, { { "GearShiftUp", 1 }, { "GearShiftDown", 1 } }, 0x08, 0, 0xDF },
  { "harley", kCommon | GAME_INPUT_SHIFTUPDOWN | GAME_INPUT_HARLEY, { { "GearShiftDown", 1 } }, 0x08, 0, 0xEF },
  { "srally2", kCommon | GAME_INPUT_HANDBRAKE, { { "HandBrake", 1 } }, 0x08, 0, 0xFD },
  { "lostwsga", kCommon | GAME_INPUT_GUN1, { { "AutoTrigger", 1 } }, 0x08, 0, 0xFE },
  { "lostwsga", kCommon | GAME_INPUT_GUN2, { { "AutoTrigger2", 1 } }, 0x0C, 0, 0xFE },
  { "dirtdvls", kCommon | GAME_INPUT_ANALOG_JOYSTICK, { { "AnalogJoyTrigger", 1 }, { "AnalogJoyTrigger2", 1 } }, 0x08, 0, 0xCF },
  { "dirtdvls", kCommon | GAME_INPUT_ANALOG_JOYSTICK, { { "AnalogJoyEvent", 1 }, { "AnalogJoyEvent2", 1 } }, 0x08, 0, 0xFC },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyLeft1", 1 }, { "TwinJoyShot1", 1 }, { "TwinJoyTurbo1", 1 } }, 0x08, 0, 0x7C },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyRight2", 1 }, { "TwinJoyUp2", 1 }, { "TwinJoyDown2", 1 } }, 0x0C, 0, 0x8F },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyTurnLeft", 1 }, { "TwinJoyForward", 1 } }, 0x08, 0, 0xEF },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyTurnLeft", 1 }, { "TwinJoyForward", 1 } }, 0x0C, 0, 0xDF },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyReverse", 1 } }, 0x0C, 0, 0xEF },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyJump", 1 }, { "TwinJoyCrouch", 1 } }, 0x08, 0, 0x7F },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyJump", 1 } }, 0x0C, 0, 0xBF },
  { "von2", kCommon | GAME_INPUT_TWIN_JOYSTICKS, { { "TwinJoyCrouch", 1 }, { "TwinJoyStrafeRight", 1 } }, 0x0C, 0, 0xBF },
  { "lostwsgo", kCommon | GAME_INPUT_ANALOG_GUN1, { { "AnalogTriggerLeft", 1 }, { "AnalogTriggerRight", 1 } }, 0x08, 0, 0xFC },
  { "lostwsgo", kCommon | GAME_INPUT_ANALOG_GUN2, { { "AnalogTriggerRight2", 1 } }, 0x0C, 0, 0xFD },
  { "magtruck", kCommon | GAME_INPUT_MAGTRUCK, { { "MagicalPedal1", 1 } }, 0x08, 0, 0xFE },
  { "magtruck", kCommon | GAME_INPUT_MAGTRUCK, { { "MagicalPedal2", 1 } }, 0x0C, 0, 0xFE },
  { "getbassur", kCommon | GAME_INPUT_FISHING, { { "FishingCast", 1 } }, 0x08, 0, 0xFE },
  { "getbassur", kCommon | GAME_INPUT_FISHING, { { "FishingSelect", 1 } }, 0x08, 0, 0xFD },
  { "getbass", kCommon | GAME_INPUT_FISHING, {}, 0x08, 0, 0xCF },
  { "getbass", kCommon | GAME_INPUT_FISHING, { { "FishingCast", 1 } }, 0x08, 0, 0xDF },
  { "getbass", kCommon | GAME_INPUT_FISHING, { { "FishingCast", 1 }, { "FishingSelect", 1 } }, 0x08, 0, 0xFF },
  { "getbass", kCommon, {}, 0x18, 0, 0x01 },
  { "bassdx", kCommon, {}, 0x18, 0, 0x01 },
  { "getbassdx", kCommon, {}, 0x18, 0, 0x01 },
  { "getbassur", kCommon, {}, 0x18, 0, 0x7F },
  { "lostwsga", kCommon | GAME_INPUT_GUN2, {}, 0x34, 0, 0x0C },
  { "vf3", kCommon, {}, 0x34, 0, 0x00 },
  { "vf3", kCommon, {}, 0x20, 0, 0xFF },
};

// Runs InputsClearTheirBits once per row. The getbass rows run the other way: with nothing
// pressed, bits 4 and 5 read 0 (0xCF), and FishingCast and FishingSelect set them, while getbassur
// has the same inputs active low on bits 0 and 1. The last rows read ports 0x18, 0x34 and 0x20,
// whose values depend only on the game and groups.
INSTANTIATE_TEST_SUITE_P(Ports, IOPortsCaseTest, ::testing::ValuesIn(kPortCases));

TEST_F(IOPortsTest, AnalogChannelsAdvanceAndWrap)
{
  Play("scud", kCommon | GAME_INPUT_VEHICLE);
  Press("Steering", 0x11);
  Press("Accelerator", 0x22);
  Press("Brake", 0x33);
  Press("RearBrake", 0x44);
  std::vector<uint8_t> seen;
  for (int i = 0; i < 9; i++)
    seen.push_back(ports.ReadIOPort(0x3C));
  // scud fills channels 0 to 2 with Steering, Accelerator and Brake and does not use RearBrake;
  // the ninth read shows the counter wrapping from 7 back to 0.
  EXPECT_EQ((std::vector<uint8_t>{ 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0x11 }), seen);
  // Writing 0x0A points the counter at channel 2, which matches 0x0A modulo 8; the read returns
  // that channel and moves the counter on to 3.
  ports.WriteIOPort(0x3C, 0x0A);
  EXPECT_EQ(0x33, ports.ReadIOPort(0x3C));
  EXPECT_EQ(3u, ports.AnalogChannelCounter());
}

TEST_F(IOPortsTest, AnalogChannelGroupsFillTheirChannels)
{
  using Channels = std::vector<uint8_t>;
  // Writing 0 rewinds the counter to channel 0, so the eight reads return the channels in order.
  auto read = [this] {
    ports.WriteIOPort(0x3C, 0);
    Channels channels;
    for (int i = 0; i < 8; i++)
      channels.push_back(ports.ReadIOPort(0x3C));
    return channels;
  };
  Play("harley", kCommon | GAME_INPUT_VEHICLE | GAME_INPUT_HARLEY);
  Press("Steering", 1);
  Press("RearBrake", 4);
  // harley places RearBrake in channel 3, which scud leaves at 0.
  EXPECT_EQ((Channels{ 1, 0, 0, 4, 0, 0, 0, 0 }), read());

  Play("lostwsgo", kCommon | GAME_INPUT_ANALOG_GUN1 | GAME_INPUT_ANALOG_GUN2);
  Press("AnalogGunX", 10);
  Press("AnalogGunY", 20);
  Press("AnalogGunX2", 30);
  Press("AnalogGunY2", 40);
  EXPECT_EQ((Channels{ 10, 30, 20, 40, 0, 0, 0, 0 }), read());
  Play("lostwsga", kCommon | GAME_INPUT_ANALOG_GUN1 | GAME_INPUT_ANALOG_GUN2);
  // The values pressed for lostwsgo are still set. lostwsgo orders them X1, X2, Y1, Y2, while
  // lostwsga orders them X1, Y1, X2, Y2 and inverts Y, giving 255 - 20 = 0xEB and 255 - 40 = 0xD7.
  EXPECT_EQ((Channels{ 10, 0xEB, 30, 0xD7, 0, 0, 0, 0 }), read());

  Play("dirtdvls", kCommon | GAME_INPUT_VEHICLE | GAME_INPUT_ANALOG_JOYSTICK);
  Press("AnalogJoyX", 5);
  Press("AnalogJoyY", 6);
  Press("Brake", 7);
  // dirtdvls and skichamp put Y before X, and getbass swaps each rod and stick X/Y pair in the
  // same way around tension and reel.
  EXPECT_EQ((Channels{ 6, 5, 7, 0, 0, 0, 0, 0 }), read());

  Play("skichamp", kCommon | GAME_INPUT_SKI);
  Press("SkiX", 8);
  Press("SkiY", 9);
  EXPECT_EQ((Channels{ 9, 8, 0, 0, 0, 0, 0, 0 }), read());

  Play("magtruck", kCommon | GAME_INPUT_MAGTRUCK);
  Press("MagicalLever1", 0x81);
  Press("MagicalLever2", 0x82);
  EXPECT_EQ((Channels{ 0x81, 0x82, 0, 0, 0, 0, 0, 0 }), read());

  Play("getbass", kCommon | GAME_INPUT_FISHING);
  Press("FishingRodX", 1);
  Press("FishingRodY", 2);
  Press("FishingTension", 3);
  Press("FishingReel", 4);
  Press("FishingStickX", 5);
  Press("FishingStickY", 6);
  EXPECT_EQ((Channels{ 2, 1, 3, 4, 6, 5, 0, 0 }), read());
}

TEST_F(IOPortsTest, GunRegistersThroughTheSerialPort)
{
  Play("lostwsga", kCommon | GAME_INPUT_GUN1 | GAME_INPUT_GUN2);
  Press("GunX", 0x2AB);
  Press("GunY", 0x1CD);
  Press("GunX2", 0x3EF);
  Press("GunY2", 0x012);
  inputs.AutoTrigger2->offscreenValue = 1;
  // Example: GunX 0x2AB splits into register 2 = 0xAB and register 3 = 0x02. GunY fills registers
  // 0 and 1, and player 2's Y and X fill 4 to 7. Register 8 holds offscreen flags, here bit 1 from
  // AutoTrigger2's offscreenValue.
  const uint8_t expected[9] = { 0xCD, 0x01, 0xAB, 0x02, 0x12, 0x00, 0xEF, 0x03, 0x02 };
  for (uint8_t select = 0; select < 9; select++)
  {
    // Command 0x00 on 0x24 latches the byte in 0x28 as the register select, and the 0x55 written
    // afterwards must not change it. Command 0x87 then makes the selected register readable at
    // 0x30, while 0x2C stays 0.
    ports.WriteIOPort(0x28, select);
    ports.WriteIOPort(0x24, 0x00);
    ports.WriteIOPort(0x28, 0x55);
    ports.WriteIOPort(0x24, 0x87);
    EXPECT_EQ(expected[select], ports.ReadIOPort(0x30)) << int(select);
    EXPECT_EQ(0, ports.ReadIOPort(0x2C));
  }

  CLogCapture log;
  // Register 9 lies past the nine defined registers, so it is logged and reads back 0; an
  // unrecognised command byte such as 0x42 is logged as well.
  ports.WriteIOPort(0x28, 9);
  ports.WriteIOPort(0x24, 0x00);
  ports.WriteIOPort(0x24, 0x87);
  EXPECT_TRUE(log->HasDebug("Unknown gun register: 9\n"));
  EXPECT_EQ(0, ports.ReadIOPort(0x30));
  ports.WriteIOPort(0x24, 0x42);
  EXPECT_TRUE(log->HasDebug("Uknown command to serial FIFO: 42\n"));
}

TEST_F(IOPortsTest, AnalogGunOffscreenShowsInGunRegisterEight)
{
  // Analog gun 2 at X 253 counts as offscreen, so register 8 shows bit 1 even with GUN1 also set;
  // player 1 at 128, 128 is on screen.
  Play("lostwsgp", kCommon | GAME_INPUT_GUN1 | GAME_INPUT_ANALOG_GUN1 | GAME_INPUT_ANALOG_GUN2);
  Press("AnalogGunX", 128);
  Press("AnalogGunY", 128);
  Press("AnalogGunX2", 253);
  Press("AnalogGunY2", 128);
  ports.WriteIOPort(0x28, 8);
  ports.WriteIOPort(0x24, 0x00);
  ports.WriteIOPort(0x24, 0x87);
  EXPECT_EQ(0x02, ports.ReadIOPort(0x30));
}

TEST_F(IOPortsTest, GamesWithoutGunsAnswerZero)
{
  Play("vf3", kCommon | GAME_INPUT_FIGHTING);
  ports.WriteIOPort(0x28, 2);
  ports.WriteIOPort(0x24, 0x00);
  ports.WriteIOPort(0x28, 0x77);
  ports.WriteIOPort(0x24, 0x87);
  EXPECT_EQ(0, ports.ReadIOPort(0x30));
  EXPECT_EQ(0, ports.ReadIOPort(0x34));
}

TEST_F(IOPortsTest, OffscreenAnalogGunPulsesTheTriggerOnce)
{
  Play("lostwsga", kCommon | GAME_INPUT_ANALOG_GUN1);
  Press("AnalogGunX", 128);
  Press("AnalogGunY", 128);
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x08));
  // For lostwsga, an analog gun offscreen (X 2 or Y 253 here, but not 100 or 128) clears bit 1 of
  // 0x08 for one read only. The 0xFD after pressing AnalogTriggerRight is that trigger's own bit.
  Press("AnalogGunX", 2);
  EXPECT_EQ(0xFD, ports.ReadIOPort(0x08));
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x08));
  Press("AnalogTriggerRight", 1);
  EXPECT_EQ(0xFD, ports.ReadIOPort(0x08));
  Press("AnalogTriggerRight", 0);
  Press("AnalogGunX", 100);
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x08));
  Press("AnalogGunY", 253);
  EXPECT_EQ(0xFD, ports.ReadIOPort(0x08));
  // Other games have no pulse.
  Play("lostwsgo", kCommon | GAME_INPUT_ANALOG_GUN1);
  Press("AnalogGunX", 0);
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x08));
}

TEST_F(IOPortsTest, DriveBoardAndLamps)
{
  Util::Config::Node config("Global");
  CRecordingDriveBoard wheel(config, 1);
  CRecordingOutputs outputs;
  Play("scud", kCommon | GAME_INPUT_VEHICLE);
  ports.AttachDriveBoard(&wheel);
  ports.AttachOutputs(&outputs);
  // Board type 1 passes its status through port 0x0C; the type 4 board attached at the end makes
  // the port read 0xFF instead.
  EXPECT_EQ(0xA5, ports.ReadIOPort(0x0C));
  // A write to 0x10 goes to the drive board, is kept for reading back and is mirrored on output 7.
  ports.WriteIOPort(0x10, 0x3C);
  EXPECT_EQ((std::vector<uint8_t>{ 0x3C }), wheel.written);
  EXPECT_EQ(0x3C, ports.ReadIOPort(0x10));
  EXPECT_EQ(0x3C, outputs.GetValue(7));

  ports.WriteIOPort(0x14, 0xA4);  // start lamp, view 3, leader
  EXPECT_EQ(0xA4, ports.ReadIOPort(0x14));
  // LampStart, LampView1-4, LampLeader from bits 2-7.
  const uint8_t lamps[7] = { 0, 1, 0, 0, 1, 0, 1 };
  // lamps[0] is unused; 0xA4 sets bits 2, 5 and 7, so LampStart, LampView3 and LampLeader are on,
  // and output 8 receives the whole byte.
  for (int index = 1; index <= 6; index++)
    EXPECT_EQ(lamps[index], outputs.GetValue(index)) << index;
  EXPECT_EQ(0xA4, outputs.GetValue(8));

  CRecordingDriveBoard billboard(config, 4);
  ports.AttachDriveBoard(&billboard);
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x0C));
}

TEST_F(IOPortsTest, PortsWorkWithoutOutputsOrInputs)
{
  Game game;
  game.name = "vf3";
  game.inputs = kCommon | GAME_INPUT_FIGHTING | GAME_INPUT_GUN1;
  ports.SetGame(game);
  // Without AttachInputs, Reset or any output, the switch ports read all ones, the analog port
  // reads 0 and a gun read command returns 0.
  ports.WriteIOPort(0x10, 0x12);
  ports.WriteIOPort(0x14, 0x34);
  EXPECT_EQ(0x12, ports.ReadIOPort(0x10));
  EXPECT_EQ(0x34, ports.ReadIOPort(0x14));
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x04));
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x08));
  EXPECT_EQ(0xFF, ports.ReadIOPort(0x0C));
  EXPECT_EQ(0x00, ports.ReadIOPort(0x3C));
  ports.WriteIOPort(0x24, 0x87);
  EXPECT_EQ(0x00, ports.ReadIOPort(0x30));
}

TEST_F(IOPortsTest, ResetKeepsTheGunSelectAndOutputBytes)
{
  Play("lostwsga", kCommon | GAME_INPUT_GUN1);
  ports.WriteIOPort(0x00, 0x01);
  ports.WriteIOPort(0x28, 3);
  ports.WriteIOPort(0x24, 0x00);
  ports.WriteIOPort(0x3C, 5);
  ports.WriteIOPort(0x10, 0x66);
  ports.WriteIOPort(0x14, 0x77);
  ports.Reset();
  // Reset clears port 0, the second serial byte and the channel counter, but leaves the gun
  // select, the drive command byte and the lamp byte as written.
  EXPECT_EQ(0, ports.Port0());
  EXPECT_EQ(0, ports.SerialByte2());
  EXPECT_EQ(0u, ports.AnalogChannelCounter());
  EXPECT_EQ(3, ports.GunRegisterSelect());
  EXPECT_EQ(0x66, ports.DriveCommandByte());
  EXPECT_EQ(0x77, ports.LampByte());
  // Arguments in order: the port 0 byte, the bytes read at 0x2C and 0x30, the gun register select
  // and the channel counter, as the reads below show.
  ports.RestoreState(0x01, 2, 3, 4, 5);
  EXPECT_EQ(0x01, ports.ReadIOPort(0x00));
  EXPECT_EQ(2, ports.ReadIOPort(0x2C));
  EXPECT_EQ(3, ports.ReadIOPort(0x30));
  EXPECT_EQ(4, ports.GunRegisterSelect());
  EXPECT_EQ(5u, ports.AnalogChannelCounter());
}

TEST_F(IOPortsTest, PortZeroDrivesTheEEPROM)
{
  // Chip select is bit 6, clock bit 7, data in bit 5; bank 1 keeps the data-out bit in 5.
  Play("vf3", kCommon);
  eeprom.Reset();
  // Chip select and bank 1 stay set while the data bit is placed, then bit 7 is raised for the
  // clock edge.
  auto bit = [this](unsigned value) {
    uint8_t base = uint8_t(0x40 | 0x01 | (value ? 0x20 : 0));
    ports.WriteIOPort(0x00, base);
    ports.WriteIOPort(0x00, uint8_t(base | 0x80));
  };
  auto command = [&](uint32_t bits, int count) {
    // Writing 0x01 drops chip select, so each command starts after a deselect as
    // CEEPROMDriver::Select does.
    ports.WriteIOPort(0x00, 0x01);
    for (int i = count - 1; i >= 0; i--)
      bit((bits >> i) & 1);
  };
  command(0x130, 9);                  // write enable
  // 25 bits: 0x147 is the start bit, opcode 01 and address 7, followed by the 16 data bits of
  // 0x8001.
  command((0x140 | 7) << 16 | 0x8001, 25);  // write 0x8001 to word 7
  EXPECT_EQ(0x8001, eeprom.Word(7));
  command(0x180 | 7, 9);              // read word 7
  std::vector<unsigned> bits;
  for (int i = 0; i < 16; i++)
  {
    bit(0);
    // In bank 1, EEPROM data-out appears in bit 5 of port 0x04, most significant bit first.
    bits.push_back((ports.ReadIOPort(0x04) >> 5) & 1);
  }
  EXPECT_EQ((std::vector<unsigned>{ 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }), bits);
}

TEST(InputsTest, CatalogueAndViews)
{
  CInputs inputs{ nullptr };
  EXPECT_EQ(177u, inputs.inputs.size());
  EXPECT_EQ(inputs.Coin1.get(), inputs.Find("Coin1"));
  EXPECT_EQ(nullptr, inputs.Find("NoSuchInput"));
  EXPECT_EQ(400, inputs.GunX->value);
  EXPECT_EQ(272, inputs.GunY->value);
  EXPECT_EQ(1, inputs.GearShift->value);
  // IsViewActive(1) follows VR[1]'s value; with vrCycle on and vrCountdown 3, view 2 is expected
  // active and view 3 not.
  EXPECT_FALSE(inputs.IsViewActive(1));
  inputs.VR[1]->value = 1;
  EXPECT_TRUE(inputs.IsViewActive(1));
  EXPECT_FALSE(inputs.IsViewActive(4));
  inputs.vrCycle = true;
  inputs.vrCountdown = 3;
  EXPECT_TRUE(inputs.IsViewActive(2));
  EXPECT_FALSE(inputs.IsViewActive(3));
}

TEST(OutputsTest, SentOnFirstWriteAndOnChange)
{
  CRecordingOutputs outputs;
  // Only the first value for an index and later changes are sent, so the repeated 0 is dropped.
  // Indices 14 and -1 have no output name and send nothing.
  outputs.SetValue(3, 0);
  outputs.SetValue(3, 0);
  outputs.SetValue(3, 1);
  outputs.SetValue(14, 1);
  outputs.SetValue(-1, 1);
  EXPECT_EQ((std::vector<std::pair<int, uint8_t>>{ { 3, 0 }, { 3, 1 } }), outputs.sent);
  EXPECT_STREQ("LampView2", COutputs::GetOutputName(3));
  EXPECT_EQ(nullptr, COutputs::GetOutputName(14));
  Game game;
  game.name = "scud";
  outputs.SetGame(game);
  EXPECT_EQ("scud", outputs.GameName());
}
