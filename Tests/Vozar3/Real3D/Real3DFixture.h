#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Doubles.h"
#include "Vozar3/Devices/IRQ.h"
#include "Vozar3/Real3D/Real3D.h"

class Real3DTest : public ::testing::Test
{
protected:
  explicit Real3DTest(CReal3D::Settings settings = {})
    : vrom(0x1000, 0), bus(0, 0x1000), real3D(settings)
  {
  }

  void SetUp() override
  {
    // A different answer per entry, so that a read shows which entry it came from.
    render.lineOfSight = { 0.5f, 1.0f, -2.0f, 0.25f };
    ASSERT_EQ(0, real3D.Init(vrom.data(), vrom.size(), &bus, &irq, 0x100));
    real3D.Reset();
    real3D.AttachRenderer(&render);
  }

  uint16_t Texel(uint32_t x, uint32_t y) const { return real3D.TextureRAM()[y * 2048 + x]; }

  std::vector<uint32_t> vrom;
  CWordBus bus;
  CIRQController irq;
  CRecordingRender3D render;
  CReal3D real3D;
};
