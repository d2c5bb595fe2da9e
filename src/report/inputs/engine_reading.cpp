/*
 * Binds EngineFileReader's text-field statement and record count to the recordio cursor over the
 * file's bytes.
 */
#include "report/inputs/engine_reading.h"

#include <algorithm>

namespace quelvar::report {

StatementOutcome EngineFileReader::read_text_field(std::string& field) {
  char text[kTextFieldWidth];
  const IoCondition condition = quelvar::read_text_field(records_, text);
  // On any condition other than none, field keeps its earlier contents.
  if (condition == IoCondition::none) field.assign(text, kTextFieldWidth);
  return {condition};
}

std::size_t EngineFileReader::record_number() const {
  const std::string_view read = bytes_.substr(0, records_.position);
  // Counts only line feeds before the cursor, so a last record without LF still has its own
  // number.
  return 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
}

}  // namespace quelvar::report
