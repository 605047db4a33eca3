// The DDS reader names its formats without a Vulkan header; the numbers must stay Vulkan's.

#include "Render/Image/DdsVkFormats.h"

#include <volk.h>

#include <gtest/gtest.h>

static_assert(DdsVkFormats::VK_FORMAT_BC1_RGBA_UNORM_BLOCK == ::VK_FORMAT_BC1_RGBA_UNORM_BLOCK);
static_assert(DdsVkFormats::VK_FORMAT_BC2_UNORM_BLOCK == ::VK_FORMAT_BC2_UNORM_BLOCK);
static_assert(DdsVkFormats::VK_FORMAT_BC3_UNORM_BLOCK == ::VK_FORMAT_BC3_UNORM_BLOCK);
static_assert(DdsVkFormats::VK_FORMAT_BC5_UNORM_BLOCK == ::VK_FORMAT_BC5_UNORM_BLOCK);
static_assert(DdsVkFormats::VK_FORMAT_BC7_UNORM_BLOCK == ::VK_FORMAT_BC7_UNORM_BLOCK);
