#pragma once
// Both chips over RAMs of the test's own, with their state open to inspection.

#include "Core/DefaultSettings.h"
#include "Sound/SCSP/ScspState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

class ScspFixture : public ::testing::Test
{
protected:
  static constexpr int kCapacity = 980;

  void SetUp() override { Start(2); }
  void TearDown() override
  {
    ScspShutdown();
    ScspSetCallbacks(nullptr, nullptr);
  }

  void Start(int chips)
  {
    for (auto& buffer : m_out)
      buffer.assign(kCapacity, 0.0f);
    ScspSetBuffers(m_out[0].data(), m_out[1].data(), m_out[2].data(), m_out[3].data(), kCapacity);
    ScspSetCallbacks(nullptr, &ScspFixture::RecordLevel);
    s_level = -1;
    ASSERT_EQ(0, ScspInit(m_config, chips));
    ScspSetRAM(0, m_ram[0].data());
    ScspSetRAM(1, m_ram[1].data());
  }

  // Any number of samples, in updates the buffers can hold.
  static void Run(int samples)
  {
    for (; samples > 0; samples -= kCapacity)
      ScspUpdate(std::min(samples, kCapacity));
  }

  static void RecordLevel(int level) { s_level = level; }

  ScspChip& Chip(int c) { return g_scsp.Chips[c]; }
  ScspSlot& Slot(int c, int s) { return g_scsp.Chips[c].Slots[s]; }

  // Slot register word by byte offset, through the 68000's view.
  void SlotWrite(int chip, int slot, uint32_t offset, uint16_t value) { ScspWrite16(chip, uint32_t(slot) << 5 | offset, value); }
  uint16_t SlotRead(int chip, int slot, uint32_t offset) { return ScspRead16(chip, uint32_t(slot) << 5 | offset); }

  // A 16-bit word into the chip's RAM at a byte address (host order).
  void PutWord(int chip, uint32_t address, int16_t value) { std::memcpy(m_ram[chip].data() + address, &value, 2); }

  // Keys the slot off and on again so that a first key-on starts it.
  void KeyOn(int chip, int slot)
  {
    uint16_t word = SlotRead(chip, slot, 0x00) & ~0x1800;
    SlotWrite(chip, slot, 0x00, word | 0x1000);
    SlotWrite(chip, slot, 0x00, word | 0x1800);
  }
  void KeyOff(int chip, int slot)
  {
    uint16_t word = SlotRead(chip, slot, 0x00) & ~0x1800;
    SlotWrite(chip, slot, 0x00, word | 0x1000);
  }

  // A 16-bit looping slot at start address sa with full level, centre pan, direct send 7.
  void SetupLoop16(int chip, int slot, uint32_t sa, uint16_t lsa, uint16_t lea)
  {
    SlotWrite(chip, slot, 0x00, uint16_t(0x0020 | ((sa >> 16) & 0xF)));
    SlotWrite(chip, slot, 0x02, uint16_t(sa));
    SlotWrite(chip, slot, 0x04, lsa);
    SlotWrite(chip, slot, 0x06, lea);
    SlotWrite(chip, slot, 0x08, 0x001F); // fastest attack, no decay
    SlotWrite(chip, slot, 0x0A, 0x3C00); // KRS 0xF: no key scaling
    SlotWrite(chip, slot, 0x0C, 0x0000);
    SlotWrite(chip, slot, 0x0E, 0x0000);
    SlotWrite(chip, slot, 0x10, 0x0000); // one sample per output sample
    SlotWrite(chip, slot, 0x16, 0xE000); // DISDL 7, pan centre
  }

  Util::Config::Node m_config = BuildDefaultSettings();
  std::vector<uint8_t> m_ram[2] = { std::vector<uint8_t>(0x100000), std::vector<uint8_t>(0x100000) };
  std::vector<float> m_out[4];
  static inline int s_level = -1;
};
