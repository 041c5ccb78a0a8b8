// Rates of counts: the library's rounding rule and its rate text, so that the report shows the
// same figures as tinctor.
#include "summary.h"

#include <cmath>
#include <cstdio>

#include "vezodi.h"

float Counts::rate() const { return RateOf(reached, total); }

double Counts::percent() const { return total == 0 ? 0.0 : 100.0 * reached / total; }

std::string Counts::rateText() const {
  if (total == 0) return "none";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %5.01f%% (%lu/%lu)", static_cast<double>(rate()),
                static_cast<unsigned long>(reached), static_cast<unsigned long>(total));
  return buffer;
}

std::string Counts::rateShort() const {
  if (total == 0) return "n/a";
  // The rate has one decimal already: its tenths as a whole number.
  long tenths = std::lround(double(rate()) * 10.0);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}
