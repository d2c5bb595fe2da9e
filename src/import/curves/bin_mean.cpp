/*
 * Computes a bin's raw_points-weighted mean point and moment error, plus the residual scatter
 * about a straight line that stands in when errors are missing. settle_errors then turns that
 * scatter into estimated errors, pooling across bins too small to estimate alone. bin_mean must
 * run on every bin first, since settle_errors reads the squared_residuals and freedom it leaves.
 */
#include "import/curves/bin_mean.h"

#include <cmath>
#include <limits>

namespace quelvar::importer {

bool error_known(const CurvePoint& point) {
  // NaN fails both comparisons, so NaN, zero, negative and infinite errors count as unknown, as do
  // errors beyond float's range.
  return point.moment_error > 0.0 &&
         point.moment_error <= static_cast<double>(std::numeric_limits<float>::max());
}

BinMean bin_mean(std::span<const CurvePoint> points) {
  BinMean bin;
  double raw = 0.0, temperature = 0.0, moment = 0.0, field = 0.0, squared_error = 0.0, away = 0.0;
  bool all_known = true, all_measured = true;
  for (const CurvePoint& p : points) {
    // Each point counts raw_points times: n=1 at 10 K and n=3 at 14 K give a mean of (10 + 42) / 4
    // = 13 K.
    const double n = static_cast<double>(p.raw_points);
    raw += n;
    temperature += p.temperature * n;
    moment += p.moment * n;
    field += p.field * n;
    away += p.smoothed_away * n;
    // A point that is itself a mean of n carries sigma = sqrt(sum)/n: its sum is (sigma n)^2.
    squared_error += (p.moment_error * n) * (p.moment_error * n);
    all_known = all_known && error_known(p);
    all_measured = all_measured && p.error_kind == ErrorKind::measured;
    bin.point.raw_points += p.raw_points;
  }
  bin.point.raw_points -= 1;  // it started at 1
  bin.point.temperature = temperature / raw;
  bin.point.moment = moment / raw;
  bin.point.field = field / raw;
  bin.point.smoothed_away = away / raw;
  if (all_known) {
    bin.point.moment_error = std::sqrt(squared_error) / raw;
    bin.point.error_kind = all_measured ? ErrorKind::measured : ErrorKind::estimated;
  } else {
    bin.point.moment_error = std::numeric_limits<double>::quiet_NaN();
    bin.point.error_kind = ErrorKind::none;
  }

  // The scatter is that of the moments read: smoothing's share is added back.
  const double mean_read = bin.point.moment + bin.point.smoothed_away;
  const auto read = [](const CurvePoint& p) { return p.moment + p.smoothed_away; };
  double spread = 0.0, covariance = 0.0;
  for (const CurvePoint& p : points) {
    const double n = static_cast<double>(p.raw_points);
    const double dt = p.temperature - bin.point.temperature;
    spread += n * dt * dt;
    covariance += n * dt * (read(p) - mean_read);
  }
  // Freedom counts points in the span, not raw points: three points at distinct temperatures leave
  // 1 degree of freedom, while two leave 0 and return with squared_residuals still 0.
  const std::int64_t count = static_cast<std::int64_t>(points.size());
  const bool line = spread > 0.0;
  bin.freedom = line ? count - 2 : count - 1;
  if (bin.freedom <= 0) {
    bin.freedom = 0;
    return bin;
  }
  const double slope = line ? covariance / spread : 0.0;
  for (const CurvePoint& p : points) {
    const double r = read(p) - mean_read - slope * (p.temperature - bin.point.temperature);
    bin.squared_residuals += static_cast<double>(p.raw_points) * r * r;
  }
  return bin;
}

std::vector<CurvePoint> settle_errors(const std::vector<BinMean>& bins) {
  double pooled_residuals = 0.0;
  std::int64_t pooled_freedom = 0;
  for (const BinMean& bin : bins) {
    // Only bins that need an estimate and can make one feed the pool, so measured or known errors
    // never set other bins' scatter.
    if (bin.point.error_kind == ErrorKind::none && bin.freedom > 0) {
      pooled_residuals += bin.squared_residuals;
      pooled_freedom += bin.freedom;
    }
  }
  std::vector<CurvePoint> points;
  for (const BinMean& bin : bins) {
    CurvePoint p = bin.point;
    if (p.error_kind == ErrorKind::none && (bin.freedom > 0 || pooled_freedom > 0)) {
      const double variance = bin.freedom > 0
                                  ? bin.squared_residuals / static_cast<double>(bin.freedom)
                                  : pooled_residuals / static_cast<double>(pooled_freedom);
      // Example: freedoms 2 and 3 with residuals 4 and 6 pool to a variance of 10 / 5 = 2, so a
      // pool-using bin of raw_points 2 gets sqrt(2 / 2) = 1.
      p.moment_error = std::sqrt(variance / static_cast<double>(p.raw_points));
      p.error_kind = ErrorKind::estimated;
      if (!error_known(p)) {  // a scatter beyond single precision is no estimate
        p.moment_error = std::numeric_limits<double>::quiet_NaN();
        p.error_kind = ErrorKind::none;
      }
    }
    points.push_back(p);
  }
  return points;
}

}  // namespace quelvar::importer
