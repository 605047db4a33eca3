#pragma once
// The one monotonic clock of the session (run loop, pacer, statistics) and the wait
// before a present: sleep until half a millisecond before the deadline, then spin.

#include <cstdint>

uint64_t SessionTicksNs();
void WaitUntilNs(uint64_t tick);
