// Area averaging onto a square: separable, exact in integers.
#include "image/rgba_image.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace qpack {
namespace {

// The source pixels one target pixel covers along an axis, with their
// overlaps. On a side of S source and D target pixels, target j spans
// [j*S, (j+1)*S) and source i spans [i*D, (i+1)*D): the overlaps of one target
// pixel add up to S.
struct Span {
  std::uint32_t first;
  std::vector<std::uint64_t> weights;
};

std::vector<Span> spansOf(std::uint32_t source, std::uint32_t target) {
  std::vector<Span> spans(target);
  for (std::uint32_t j = 0; j < target; ++j) {
    std::uint64_t lo = static_cast<std::uint64_t>(j) * source, hi = lo + source;
    std::uint64_t first = lo / target, last = (hi - 1) / target;
    spans[j].first = static_cast<std::uint32_t>(first);
    for (std::uint64_t i = first; i <= last; ++i) {
      spans[j].weights.push_back(std::min(hi, (i + 1) * target) - std::max(lo, i * target));
    }
  }
  return spans;
}

// Sums per target pixel: alpha, and red, green and blue times alpha.
constexpr std::size_t kSums = 4;

// One row of the square (transparent above and below the image), its target
// columns' weighted sums.
void sumRow(const RgbaImage& image, std::uint32_t offsetX, std::uint32_t row, const std::vector<Span>& columns,
            std::vector<std::uint64_t>& sums) {
  std::fill(sums.begin(), sums.end(), 0);
  const std::uint8_t* line = image.pixels.data() + static_cast<std::size_t>(row) * image.width * 4;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const Span& span = columns[j];
    for (std::size_t k = 0; k < span.weights.size(); ++k) {
      std::uint32_t x = span.first + static_cast<std::uint32_t>(k);
      if (x < offsetX || x - offsetX >= image.width) continue;
      const std::uint8_t* p = line + static_cast<std::size_t>(x - offsetX) * 4;
      std::uint64_t wa = span.weights[k] * p[3];
      sums[j * kSums] += wa;
      for (std::size_t c = 0; c < 3; ++c) sums[j * kSums + 1 + c] += wa * p[c];
    }
  }
}

std::uint8_t roundedQuotient(std::uint64_t x, std::uint64_t y) {
  return static_cast<std::uint8_t>((2 * x + y) / (2 * y));
}

}  // namespace

RgbaImage squareScaled(const RgbaImage& image, std::uint32_t size) {
  const std::uint32_t side = std::max(image.width, image.height);
  if (size == 0 || size > side) throw std::logic_error("squareScaled: the size must be from 1 to the longer side");
  const std::uint32_t offsetX = (side - image.width) / 2, offsetY = (side - image.height) / 2;
  const std::vector<Span> spans = spansOf(side, size);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(size) * kSums),
      total(static_cast<std::size_t>(size) * kSums);
  std::uint32_t summedRow = side;  // the square's row sums holds, none yet
  RgbaImage out{size, size, Bytes(static_cast<std::size_t>(size) * size * 4)};
  const std::uint64_t area = static_cast<std::uint64_t>(side) * side;
  for (std::uint32_t ty = 0; ty < size; ++ty) {
    std::fill(total.begin(), total.end(), 0);
    const Span& rows = spans[ty];
    for (std::size_t k = 0; k < rows.weights.size(); ++k) {
      std::uint32_t y = rows.first + static_cast<std::uint32_t>(k);
      if (y < offsetY || y - offsetY >= image.height) continue;
      // Neighbouring target rows share at most one source row: the last one summed.
      if (summedRow != y) sumRow(image, offsetX, y - offsetY, spans, sums);
      summedRow = y;
      for (std::size_t i = 0; i < total.size(); ++i) total[i] += rows.weights[k] * sums[i];
    }
    for (std::uint32_t tx = 0; tx < size; ++tx) {
      const std::uint64_t* t = total.data() + static_cast<std::size_t>(tx) * kSums;
      std::uint8_t* p = out.pixels.data() + (static_cast<std::size_t>(ty) * size + tx) * 4;
      if (t[0] == 0) continue;  // transparent: no colour either
      for (std::size_t c = 0; c < 3; ++c) p[c] = roundedQuotient(t[1 + c], t[0]);
      p[3] = roundedQuotient(t[0], area);
    }
  }
  return out;
}

}  // namespace qpack
