#pragma once
// The VkFormat numbers of the block formats DDS files carry, fixed by the Vulkan registry,
// so that the DDS reader (DdsReader.cpp, its only user) needs no Vulkan header. The
// renderer's tests hold them against Vulkan's own (Tests/Render/DdsVkFormatsTest.cpp).

namespace DdsVkFormats
{
  constexpr int VK_FORMAT_BC1_RGBA_UNORM_BLOCK = 133;
  constexpr int VK_FORMAT_BC2_UNORM_BLOCK = 135;
  constexpr int VK_FORMAT_BC3_UNORM_BLOCK = 137;
  constexpr int VK_FORMAT_BC5_UNORM_BLOCK = 141;
  constexpr int VK_FORMAT_BC7_UNORM_BLOCK = 145;
}

using namespace DdsVkFormats;
