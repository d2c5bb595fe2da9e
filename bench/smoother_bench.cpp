// The import's smoother on one noisy sweep: the fit at one lambda and the whole choice of lambda
// by generalised cross-validation (about 75 fits, each with its influence trace), for 800 points
// (a typical sweep) up to 80,000: points per second must stay flat, the work being linear.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "import/curves/smoother.h"

namespace {

using namespace quelvar::importer;

struct Sweep {
  std::vector<double> x, y, w;
};

// A mean-field-like magnetisation curve from 200 K to 400 K with 1 % Gaussian noise.
Sweep noisy_sweep(std::size_t points) {
  std::mt19937 random(16);
  std::normal_distribution<double> noise(0.0, 0.01);
  Sweep s;
  for (std::size_t i = 0; i < points; ++i) {
    const double t = 200.0 + 200.0 * static_cast<double>(i) / static_cast<double>(points - 1);
    s.x.push_back(t);
    s.y.push_back(0.5 * (1.0 - std::tanh((t - 293.0) / 12.0)) + noise(random));
    s.w.push_back(1e4);
  }
  return s;
}

void BM_FitAtOneLambda(benchmark::State& state) {
  const Sweep s = noisy_sweep(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(smooth_at(s.x, s.y, s.w, 1e3));
  state.SetItemsProcessed(state.iterations() * state.range(0));  // points per second
}
BENCHMARK(BM_FitAtOneLambda)->Arg(800)->Arg(8000)->Arg(80000)->Unit(benchmark::kMicrosecond);

void BM_CrossValidatedSmoothing(benchmark::State& state) {
  const Sweep s = noisy_sweep(static_cast<std::size_t>(state.range(0)));
  double freedom = 0.0;
  for (auto _ : state) {
    const Smoothing fit = smooth_by_cross_validation(s.x, s.y, s.w);
    freedom = fit.degrees_of_freedom;
    benchmark::DoNotOptimize(fit.values.data());
  }
  state.counters["degrees_of_freedom"] = freedom;
  state.SetItemsProcessed(state.iterations() * state.range(0));  // points per second
}
BENCHMARK(BM_CrossValidatedSmoothing)
    ->Arg(800)
    ->Arg(8000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
