#include "tools/spi/suggestion.h"

#include <algorithm>
#include <utility>


namespace spi::tool {

namespace {

std::size_t DashesAtStart(const std::string& word) {
  const std::size_t letters = word.find_first_not_of('-');
  return letters == std::string::npos ? word.size() : letters;
}

}  // namespace

std::size_t EditDistance(const std::string& a, const std::string& b) {
  // Rows of the table of distances between the prefixes of a and b: the
  // one for a's prefix of length i, and the two before it (for swaps).
  const std::size_t n = b.size();
  std::vector<std::size_t> before(n + 1), previous(n + 1), current(n + 1);
  for (std::size_t j = 0; j <= n; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= n; ++j) {
      const bool same = a[i - 1] == b[j - 1];
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[n];
}

std::string NearestWord(const std::string& typed, const std::vector<std::string>& known) {
  std::string nearest;
  std::size_t nearestEdits = kMostSuggestedEdits + 1;
  for (const std::string& word : known) {
    // Words whose lengths differ by more than the limit are never near; a
    // long argument costs nothing.
    const std::size_t lengthGap = typed.size() > word.size() ? typed.size() - word.size() : word.size() - typed.size();
    if (lengthGap > kMostSuggestedEdits) continue;
    const std::size_t edits = EditDistance(typed, word);
    if (edits < nearestEdits && edits < word.size() - DashesAtStart(word)) nearest = word, nearestEdits = edits;
  }
  return nearest;
}

}  // namespace spi::tool
