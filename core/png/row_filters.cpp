/*
 * Filters PNG scanlines and, for Adaptive, chooses among the filters row by row. filterRow either
 * runs one filter straight into out or tries all four against the unfiltered row, rating each with
 * cost. Differences are stored modulo 256, which a decoder undoes by adding modulo 256. The caller
 * supplies n + 1 bytes of output, the first for the filter type.
 */
#include "core/png/row_filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace tarnwick::png::detail {
namespace {

// Picks whichever of left a, above b and upper left c lies nearest to a + b - c. For a = 10, b =
// 20, c = 12 the distances are 8, 2 and 6, so b wins. Ties go to a, then b; a decoder breaks them
// the same way, so the order must stay.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Each writes the n filtered bytes; the first bpp bytes have no left neighbour.
void sub(const std::uint8_t*, const std::uint8_t* cur, std::size_t n, int bpp, std::uint8_t* out) {
  for (std::size_t i = 0; i < std::size_t(bpp) && i < n; ++i) out[i] = cur[i];
  for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(cur[i] - cur[i - bpp]);
}
void up(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n, int, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(cur[i] - prev[i]);
}
void average(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n, int bpp,
             std::uint8_t* out) {
  for (std::size_t i = 0; i < std::size_t(bpp) && i < n; ++i)
    out[i] = std::uint8_t(cur[i] - (prev[i] >> 1));
  for (std::size_t i = bpp; i < n; ++i)
    out[i] = std::uint8_t(cur[i] - ((unsigned(cur[i - bpp]) + prev[i]) >> 1));
}
void paethRow(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n, int bpp,
              std::uint8_t* out) {
  for (std::size_t i = 0; i < std::size_t(bpp) && i < n; ++i)
    out[i] = std::uint8_t(cur[i] - prev[i]);
  for (std::size_t i = bpp; i < n; ++i)
    out[i] = std::uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
}

// Sum of |byte| with the byte read as signed: small when the row predicts well.
std::size_t cost(const std::uint8_t* row, std::size_t n) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::size_t(std::abs(int(std::int8_t(row[i]))));
  return sum;
}

using RowFilter = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, int,
                           std::uint8_t*);
// Position k holds PNG filter type k + 1; filterRow relies on this in both directions.
constexpr std::array<RowFilter, 4> kFilters{sub, up, average, paethRow};

}  // namespace

void filterRow(Filter filter, const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n,
               int bpp, std::uint8_t* out) {
  if (filter != Filter::Adaptive) {
    out[0] = std::uint8_t(filter);
    if (filter == Filter::None) {
      for (std::size_t i = 0; i < n; ++i) out[i + 1] = cur[i];
    } else {
      kFilters[std::size_t(filter) - 1](prev, cur, n, bpp, out + 1);
    }
    return;
  }
  // Candidates go to two scratch rows, swapped as a better one turns up; only the winner
  // is copied out.
  thread_local std::vector<std::uint8_t> a, b;
  // Both rows grow together, so testing a is enough.
  if (a.size() < n) a.resize(n), b.resize(n);
  std::uint8_t* best = a.data();
  std::uint8_t* candidate = b.data();
  std::size_t bestCost = cost(cur, n);
  std::uint8_t bestType = 0;
  for (std::size_t k = 0; k < kFilters.size(); ++k) {
    kFilters[k](prev, cur, n, bpp, candidate);
    const std::size_t c = cost(candidate, n);
    // Strictly less: on a tie the lower type stays, starting with the unfiltered row.
    if (c < bestCost) {
      bestCost = c;
      bestType = std::uint8_t(k + 1);
      std::swap(best, candidate);
    }
  }
  // Type 0 never went through a scratch row, so its bytes come from cur.
  const std::uint8_t* chosen = bestType == 0 ? cur : best;
  std::copy(chosen, chosen + n, out + 1);
  out[0] = bestType;
}

}  // namespace tarnwick::png::detail
