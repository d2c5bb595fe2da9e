// The hysteresis of isotherms measured up and back down (isotherms.dat and isotherms_falling.dat):
// the loss of each loop and the net refrigerant capacity.
//
// - The loss of an isotherm's loop (J/kg) is the area between its falling and rising branches,
//   the integral of M_falling - M_rising over the internal field mu0 H (T) common to both branches,
//   each branch straight between its readings (a reading whose internal field is not above the one
//   before on its branch is passed over). M in A m^2 kg^-1 times mu0 H in T is J/kg: the work per
//   cycle that the field does on the sample and that becomes heat.
// - The net refrigerant capacity at the table's field B is RC(B) minus the mean loss over its full
//   width at half maximum, the mean of the loss straight between the isotherms' temperatures,
//   integrated from T_left to T_right and divided by the width. The loops must have gone to B:
//   B is the table's field nearest the lowest top of the loops' common fields, and it is given
//   only when within kLoopFieldShare of it (a loop to another field has another loss, which the
//   readings do not hold).
// Pure: no file, clock or random draw.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/analysis/field_figures.h"
#include "report/inputs/isotherms_file.h"

namespace quelvar::report {

inline constexpr double kLoopFieldShare = 0.02;

struct LoopLoss {
  double temperature = 0.0;                  // K
  double loss = 0.0;                         // J/kg
  double field_low = 0.0, field_high = 0.0;  // T: the internal fields both branches cover
};

struct NetRefrigerantCapacity {
  double field = 0.0;                  // T, the table's
  double rc = 0.0, mean_loss = 0.0;    // J/kg
  double net = 0.0;                    // J/kg: rc - mean_loss
  double t_left = 0.0, t_right = 0.0;  // K: the width the loss is averaged over
  // The field's RC is no result (a first-order transition's Maxwell values around the peak,
  // transition_order.h): the net value is none either, and says so.
  bool rc_no_result = false;
};

struct HysteresisResult {
  std::vector<LoopLoss> losses;  // by temperature
  std::optional<NetRefrigerantCapacity> net;
  std::vector<std::string> reasons;
};

// The loops of `rising` and `falling` isotherms of equal temperature (the import writes both at
// the rising branch's temperature), and the net refrigerant capacity from `fields`, the report's
// figures per field of the table.
HysteresisResult analyse_hysteresis(const std::vector<MeasuredIsotherm>& rising,
                                    const std::vector<MeasuredIsotherm>& falling,
                                    std::span<const FieldFigures> fields);

}  // namespace quelvar::report
