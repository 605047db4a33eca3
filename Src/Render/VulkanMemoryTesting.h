#pragma once
// A seam of the device-memory allocator for tests of the paths that follow a failed image
// creation: the next count image creations of the process fail as a refused vkCreateImage
// would, with its message.

#include <cstdint>

void FailNextImageCreationsForTesting(uint32_t count);
