// One poll of all 177 inputs bound to the default mappings, on the scripted input system
// whose reads are array lookups. A poll must allocate nothing.
#include "ScriptInputSystem.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "Inputs/Inputs.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
  std::atomic<long> g_allocations{ 0 };
}

// The replaced global allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size ? size : 1))
    return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
  std::free(memory);
}

static void BM_InputsPoll(benchmark::State& state)
{
  InstallLogger(nullptr);
  auto system = std::make_shared<CScriptInputSystem>(-1, 1);
  CInputs inputs(system);
  inputs.Initialize();
  system->QueueJoystickAdd("Pad", 6, 12, 1, false, false);
  system->QueueKey(0, CScriptInputSystem::KeyTableIndex("UP"), true);
  inputs.LoadFromConfig(BuildDefaultSettings());
  inputs.Poll(nullptr, 100, 50, 496, 384);
  const long before = g_allocations.load();
  for (auto _ : state)
    benchmark::DoNotOptimize(inputs.Poll(nullptr, 100, 50, 496, 384));
  const long allocations = g_allocations.load() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0)
    state.SkipWithError("CInputs::Poll allocated memory");
}
BENCHMARK(BM_InputsPoll);
