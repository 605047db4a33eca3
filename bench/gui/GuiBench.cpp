// One English lookup of an interface key per iteration, cycling through the table.

#include "GUI/GuiTextTables.h"
#include "GUI/GuiTexts.h"

#include <benchmark/benchmark.h>

static void BM_TranslateUi(benchmark::State& state)
{
  SetUiLanguage(0);
  size_t index = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(TranslateUi(GuiTexts::kUiTexts[index].key));
    if (++index == GuiTexts::kUiTextCount)
      index = 0;
  }
}
BENCHMARK(BM_TranslateUi);

BENCHMARK_MAIN();
