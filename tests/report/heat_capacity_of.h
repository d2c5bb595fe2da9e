// A heat capacity for tests: value(T) every `step` kelvin from `from` to `to`, without sigmas.
#pragma once

#include <functional>

#include "report/analysis/adiabatic.h"

namespace quelvar::report {

inline HeatCapacity heat_capacity_of(double from, double to, double step,
                                     const std::function<double(double)>& value) {
  HeatCapacity heat_capacity;
  for (double t = from; t <= to + 1e-9; t += step) {
    heat_capacity.temperatures.push_back(t);
    heat_capacity.values.push_back(value(t));
    heat_capacity.sigmas.push_back(0.0);
  }
  return heat_capacity;
}

}  // namespace quelvar::report
