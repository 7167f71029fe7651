// The known word that a mistyped one most likely meant, for the "did you
// mean ...?" of an unknown command or option.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace spi::tool {

// How many edits turn one word into the other: a character inserted,
// deleted or replaced, or two neighbours swapped ("extrcat"), each one edit.
// Case counts: -v and -V are different options.
std::size_t EditDistance(const std::string& a, const std::string& b);

// The word of known nearest to typed, when at most kMostSuggestedEdits edits
// away and fewer edits than the word has characters after its dashes (so "-x"
// does not offer "-o": every one-letter option is one edit from every other).
// The first of equally near words wins; "" when none is near.
constexpr std::size_t kMostSuggestedEdits = 2;
std::string NearestWord(const std::string& typed, const std::vector<std::string>& known);

}  // namespace spi::tool
