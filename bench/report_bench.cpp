// quelvar-report's work on a full table (100 temperatures, 50 fields, the core's capacity): reading
// the table, computing every figure and writing the JSON, and drawing each plot in each format.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "report/analysis/report.h"
#include "report/inputs/table_file.h"
#include "report/outputs/json_output.h"
#include "report/plots/drawing.h"

namespace {

using namespace quelvar::report;

// A table in the core's layout: 100 rows from 200 to 398 K, 50 fields from 0.1 to 5 T, each a
// peaked curve growing with field.
std::string full_table_text() {
  // Header row: the label, then each field 0.1*k for k = 1 to 50, printed as two spaces and a
  // ten-wide value with four decimals.
  std::string text = "   T/B";
  for (int k = 1; k <= 50; ++k) text += fmt::format("  {:10.4f}", 0.1 * k);
  text += "\r\n";
  for (int r = 0; r < 100; ++r) {
    // Rows step by 2 K: r = 0 gives 200 K and r = 99 gives 398 K.
    const double t = 200 + 2.0 * r;
    text += fmt::format("{:8.3f}", t);
    for (int k = 1; k <= 50; ++k) {
      const double h = 0.1 * k;
      // Each cell grows as h to the 0.7 and peaks at 293 K, and the peak widens with field because
      // the Gaussian's denominator is 300 h. At 293 K and h = 1 the cell is 1 × (0.5 + 3) = 3.5.
      text +=
          fmt::format("  {:10.5f}",
                      std::pow(h, 0.7) * (0.5 + 3 * std::exp(-(t - 293) * (t - 293) / (300 * h))));
    }
    text += "\r\n";
  }
  return text;
}

const std::string& table_text() {
  // Built once on the first call and shared by every benchmark, so building the text never falls
  // inside a timed loop.
  static const std::string text = full_table_text();
  return text;
}

ResultTable bench_table() {
  ResultTable table;
  TableError err;
  // The returned status and err are not looked at; the caller gets whatever table the read left.
  read_result_table(table_text(), &table, &err);
  return table;
}

// Each iteration starts from the text with a fresh table, so the time covers reading, figures and
// JSON together.
void BM_ReadFiguresJson(benchmark::State& state) {
  // The lifts are copied from kDefaultLifts once, outside the timed loop.
  const std::vector<double> lifts(std::begin(kDefaultLifts), std::end(kDefaultLifts));
  for (auto _ : state) {
    ResultTable table;
    TableError err;
    read_result_table(table_text(), &table, &err);
    const Report report = compute_report(table, lifts);
    std::string json = format_json(report, "Quelvar.dat");
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_ReadFiguresJson)->Unit(benchmark::kMicrosecond);

// The three stages of the line above, apart.
void BM_ReadOnly(benchmark::State& state) {
  for (auto _ : state) {
    ResultTable table;
    TableError err;
    // Passing both the result and the table to DoNotOptimize keeps the compiler from dropping a
    // read whose output is otherwise unused.
    benchmark::DoNotOptimize(read_result_table(table_text(), &table, &err));
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMicrosecond);

void BM_FiguresOnly(benchmark::State& state) {
  const std::vector<double> lifts(std::begin(kDefaultLifts), std::end(kDefaultLifts));
  // The table is read once before the loop, so only compute_report is timed.
  const ResultTable table = bench_table();
  for (auto _ : state) {
    Report report = compute_report(table, lifts);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_FiguresOnly)->Unit(benchmark::kMicrosecond);

void BM_JsonOnly(benchmark::State& state) {
  const std::vector<double> lifts(std::begin(kDefaultLifts), std::end(kDefaultLifts));
  // The report is computed once, so each iteration times only the formatting.
  const Report report = compute_report(bench_table(), lifts);
  for (auto _ : state) {
    std::string json = format_json(report, "Quelvar.dat");
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_JsonOnly)->Unit(benchmark::kMicrosecond);

void BM_Plot(benchmark::State& state, PlotKind kind, PlotFormat format) {
  const std::vector<double> lifts(std::begin(kDefaultLifts), std::end(kDefaultLifts));
  const ResultTable table = bench_table();
  const Report report = compute_report(table, lifts);
  std::string error;
  // Each pass renders into a new string. The error string is shared across passes and is not
  // checked.
  for (auto _ : state) {
    std::string bytes;
    render_plot(kind, format, table, report, &bytes, &error);
    benchmark::DoNotOptimize(bytes);
  }
}
// Each capture registers BM_Plot under a suffixed name with its kind and format bound. Three kinds
// by three formats give nine runs, all reported in milliseconds.
BENCHMARK_CAPTURE(BM_Plot, entropy_png, PlotKind::entropy, PlotFormat::png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, entropy_svg, PlotKind::entropy, PlotFormat::svg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, entropy_pdf, PlotKind::entropy, PlotFormat::pdf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, exponent_png, PlotKind::exponent, PlotFormat::png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, exponent_svg, PlotKind::exponent, PlotFormat::svg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, exponent_pdf, PlotKind::exponent, PlotFormat::pdf)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, peak_png, PlotKind::peak, PlotFormat::png)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, peak_svg, PlotKind::peak, PlotFormat::svg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plot, peak_pdf, PlotKind::peak, PlotFormat::pdf)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
