// Validation on the exact mean-field magnet (examples/mean_field): the report's figures on the
// model's exact table agree with the model's own figures, computed by generate.py from the
// closed form (root finding and fine Simpson integration, no piecewise-linear curve).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "report/analysis/report.h"
#include "report/inputs/table_file.h"
#include "support/test_files.h"

namespace quelvar::report {
namespace {

std::string example_file(const std::string& name) {
  return testing::read_file(testing::source_path("examples/mean_field/" + name));
}

class MeanField : public ::testing::Test {
 protected:
  void SetUp() override {
    TableError err;
    ASSERT_TRUE(read_result_table(example_file("exact.dat"), &table_, &err))
        << err.line << ": " << err.message;
    const std::vector<double> lifts{3, 10};
    report_ = compute_report(table_, lifts);
    model_ = nlohmann::json::parse(example_file("model_figures.json"));
  }
  ResultTable table_;
  Report report_;
  nlohmann::json model_;
};

void expect_within_a_thousandth(double got, double want, const std::string& what) {
  EXPECT_LE(std::abs(got - want), 1e-3 * std::abs(want))
      << what << ": report " << got << ", model " << want;
}

TEST_F(MeanField, FiguresMatchTheModelWithinATenthOfAPercent) {
  ASSERT_EQ(report_.fields.size(), model_["fields"].size());
  for (std::size_t k = 0; k < report_.fields.size(); ++k) {
    const FieldFigures& f = report_.fields[k];
    const auto& m = model_["fields"][k];
    const std::string field = std::to_string(f.field) + " T ";
    EXPECT_EQ(f.field, m["field"].get<double>());
    EXPECT_FALSE(f.inverse);
    EXPECT_FALSE(f.peak_at_edge);
    ASSERT_TRUE(f.fwhm && f.rcp && f.rc) << field;
    expect_within_a_thousandth(f.peak, m["peak"], field + "peak");
    expect_within_a_thousandth(f.t_peak, m["t_peak"], field + "t_peak");
    expect_within_a_thousandth(*f.t_left, m["t_left"], field + "t_left");
    expect_within_a_thousandth(*f.t_right, m["t_right"], field + "t_right");
    expect_within_a_thousandth(*f.fwhm, m["fwhm"], field + "fwhm");
    expect_within_a_thousandth(*f.rcp, m["rcp"], field + "rcp");
    expect_within_a_thousandth(*f.rc, m["rc"], field + "rc");
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(f.tec[i].value) << field;
      expect_within_a_thousandth(*f.tec[i].value, m["tec"][i]["value"], field + "tec");
      expect_within_a_thousandth(*f.tec[i].t_mid, m["tec"][i]["t_mid"], field + "tec t_mid");
    }
  }
}

// The model's figures as generate.py computed them, against the values published with the
// model (four decimals for peak and tec, two for temperatures and energies).
TEST_F(MeanField, ModelFiguresAreThePublishedOnes) {
  struct Row {
    double field, peak, t_left, t_right, fwhm, rcp, rc, tec3, mid3, tec10, mid10;
  };
  const Row rows[] = {
      {1, 3.5741, 268.51, 300.62, 32.11, 114.77, 80.17, 3.4313, 292.5, 3.1390, 291.1},
      {2, 5.6205, 257.32, 305.13, 47.81, 268.72, 188.82, 5.4742, 292.5, 5.1589, 291.3},
      {5, 10.1337, 237.34, 315.47, 78.13, 791.72, 561.96, 9.9828, 292.6, 9.6445, 291.6},
  };
  for (const Row& row : rows) {
    const auto& m = model_["fields"][static_cast<std::size_t>(row.field) - 1];
    ASSERT_EQ(m["field"].get<double>(), row.field);
    EXPECT_NEAR(m["peak"].get<double>(), row.peak, 0.5e-4);
    EXPECT_NEAR(m["t_peak"].get<double>(), 293.0, 0.05);
    EXPECT_NEAR(m["t_left"].get<double>(), row.t_left, 0.005);
    EXPECT_NEAR(m["t_right"].get<double>(), row.t_right, 0.005);
    EXPECT_NEAR(m["fwhm"].get<double>(), row.fwhm, 0.005);
    EXPECT_NEAR(m["rcp"].get<double>(), row.rcp, 0.005);
    EXPECT_NEAR(m["rc"].get<double>(), row.rc, 0.005);
    EXPECT_NEAR(m["tec"][0]["value"].get<double>(), row.tec3, 0.5e-4);
    EXPECT_NEAR(m["tec"][0]["t_mid"].get<double>(), row.mid3, 0.05);
    EXPECT_NEAR(m["tec"][1]["value"].get<double>(), row.tec10, 0.5e-4);
    EXPECT_NEAR(m["tec"][1]["t_mid"].get<double>(), row.mid10, 0.05);
  }
}

// n = 2/3 at the transition of a mean-field magnet (0.63 to 0.67 at these fields), 1 well below
// it and 2 well above (within 0.1: at 200 K, T/Tc = 0.68, the model's own n falls to 0.93 at 5 T);
// and each value within 0.01 of the model's own derivative.
TEST_F(MeanField, ExponentAtAndAwayFromTheTransition) {
  const auto row_of = [&](double t) {
    for (std::size_t r = 0; r < table_.temperatures.size(); ++r) {
      if (table_.temperatures[r] == t) return r;
    }
    ADD_FAILURE() << "no row at " << t;
    return std::size_t{0};
  };
  struct Check {
    double temperature, low, high;
  };
  for (const Check& check : {Check{293, 0.63, 0.67}, Check{200, 0.9, 1.1}, Check{400, 1.9, 2.1}}) {
    const auto& row = report_.exponent.n[row_of(check.temperature)];
    for (std::size_t k = 0; k < row.size(); ++k) {
      ASSERT_TRUE(row[k]) << check.temperature << " K, field " << table_.fields[k];
      EXPECT_GE(*row[k], check.low) << check.temperature << " K, field " << table_.fields[k];
      EXPECT_LE(*row[k], check.high) << check.temperature << " K, field " << table_.fields[k];
      const double model_n =
          model_["fields"][k]["exponent"][std::to_string(static_cast<int>(check.temperature))]
              .get<double>();
      EXPECT_NEAR(*row[k], model_n, 0.01) << check.temperature << " K, field " << table_.fields[k];
    }
  }
}

}  // namespace
}  // namespace quelvar::report
