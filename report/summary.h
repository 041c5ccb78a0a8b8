// Counts of reached and total coverage points and their rate: the value type that every part of
// the report adds up and shows.
#pragma once

#include <cstdint>
#include <string>

// Reached out of total points.
struct Counts {
  uint32_t reached = 0;  // points reached
  uint32_t total = 0;    // points

  bool hasPoints() const { return total != 0; }
  bool isFullyCovered() const { return total != 0 && reached == total; }
  // The rate in percent with one decimal, as the library rounds it (never 100.0 or 0.0 unless
  // exact); -1.0 without points.
  float rate() const;
  // The exact share in percent (0 without points), for bars and thresholds.
  double percent() const;
  // The rate as the library writes it: " %5.01f%% (%lu/%lu)", or "none" without points.
  std::string rateText() const;
  // The rate with one decimal and a percent sign ("66.7%"), or "n/a" without points.
  std::string rateShort() const;

  Counts &operator+=(const Counts &other) {
    reached += other.reached;
    total += other.total;
    return *this;
  }
  bool operator==(const Counts &) const = default;
};
