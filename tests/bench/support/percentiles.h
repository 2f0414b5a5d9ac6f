#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchsupport {

// The value below which the fraction `q` of `values` lies (nearest rank); 0 for none.
inline double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size()));
  return values[std::min(rank, values.size() - 1)];
}

}  // namespace benchsupport
