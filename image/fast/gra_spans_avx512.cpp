// Spans at AVX-512, roomy and counted alike: sixteen groups (32 pixel pairs,
// 64 bytes) at a time, made whole in one register and stored once.
//
// Each pair of a chunk is one of three kinds, by its nibble:
//   literal (0)    the next literal pair: all of them at once by an expand
//                  from the literal bytes
//   far (4 to 15)  a pair at least 4u bytes back, before the chunk (u is at
//                  least kFarFromRowMemory): one masked load for each nibble,
//                  from the bytes that many back, taking the pairs of that
//                  nibble
//   near (1 to 3)  a pair 1, 2 or 4 pairs back, which may lie in this chunk
//                  and itself be near. Each near pair points at the pair it
//                  copies; pointing each pointer at its target's target five
//                  times over leaves every pair of the 32 pointing at one
//                  that is literal, far, or in the chunk before (which is
//                  whole). One permute of the two chunks then gives them all.
// No pair is read from memory that this chunk writes, so the chunk costs no
// stores but its own, where the SSSE3 writer stores each pair on its own and
// reads many of them straight back. Nothing is read that the span does not
// take: the literal bytes by an expand of exactly those taken, the copies
// under masks of the pairs that make them. So a span needs no more than its
// proof: a roomy one, or one proven batch by batch in the first rows and
// where the sections run short.
#include "image/fast/gra_unit_writers.h"

#if SPI_X86
#include <immintrin.h>

namespace spi {

namespace {

constexpr std::uint32_t kChunkGroups = 16;
constexpr std::uint32_t kChunkPairs = 2 * kChunkGroups;
constexpr std::uint32_t kChunkBytes = kPixelsPerGroup * kChunkGroups;
// Each far nibble costs a load of 64 bytes, whether the chunk has such pairs
// or not: the loads, not the work on them, are what a chunk spends most on.
// Nibbles 4 (the row above) and 5 come in most chunks of pictures; the
// others, in a few, are loaded only where a chunk has one of them, after one
// test for them all.
constexpr unsigned kFirstRareNibble = 6;
// The numbers 0 to 31, one a 16-bit word: a pair's index in its chunk.
struct PairIndices {
  std::uint16_t index[kChunkPairs];
  constexpr PairIndices() : index() {
    for (std::uint32_t i = 0; i < kChunkPairs; ++i) index[i] = static_cast<std::uint16_t>(i);
  }
};
inline constexpr PairIndices kPairIndices;
// Pointer doublings that resolve a chain of near pairs across a whole chunk.
constexpr int kNearDoublings = 5;
static_assert(1u << kNearDoublings >= kChunkPairs, "every chain inside a chunk ends within the doublings");

// The 32 nibbles of a chunk's 16 code bytes, one a byte, in pair order
// (each code byte's high nibble first), from the `groups` code bytes at
// `codes`: 16, or 8 for the half chunk at a span's end (the others read as
// 0, and nothing past them is read).
SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
__attribute__((always_inline)) inline __m256i ChunkNibbles(const std::uint8_t* codes, std::uint32_t groups) {
  const __m128i bytes = groups == kChunkGroups ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes))
                                               : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  const __m128i low4 = _mm_set1_epi8(15);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4), low = _mm_and_si128(bytes, low4);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(high, low)), _mm_unpackhi_epi8(high, low),
                                 1);
}

// Where the stream lies: from movedTo on in the stream, before it in rows
// moved to their places (none but where the width is not a multiple of 4).
struct StreamRows {
  const std::uint8_t* stream;
  std::uint8_t* block;
  std::uint32_t movedTo, width, stride;
};

// Lanes `first` to `last` (not included) of 64, 0 <= first < last <= 64.
inline __mmask64 LaneRange(std::uint32_t first, std::uint32_t last) {
  const std::uint64_t below = last == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << last) - 1;
  return below & ~((std::uint64_t{1} << first) - 1);
}

// Writes the chunks of a roomy span, each from the one before it. With
// kMovesRows, rows move about eight rows behind (kLastStreamNibble): the
// copies of nibble 15 read them where they lie.
template <bool kMovesRows>
class ChunkWriter {
 public:
  SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
  ChunkWriter(const std::uint32_t* back, const std::uint8_t* literal, const StreamRows& rows)
      : back_(back),
        literal_(literal),
        rows_(rows),
        before_(_mm512_loadu_si512(kPairIndices.index)),
        self_(_mm512_add_epi16(before_, _mm512_set1_epi16(kChunkPairs))),
        // Pairs back of each near nibble, for both halves of a 256-bit shuffle.
        nearSteps_(_mm256_setr_epi8(0, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                    0, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)) {}

  // The pairs of the chunk at `out` whose nibbles are `nibbles`, of which
  // the pairs of `valid` are the chunk's (all of them but at a span's end),
  // given `previous`, the 64 bytes before it as they are to be.
  SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
  __attribute__((always_inline)) __m512i Chunk(const std::uint8_t* out, __m256i nibbles, __mmask32 valid,
                                               __m512i previous) {
    const __mmask32 literals = _mm256_testn_epi8_mask(nibbles, nibbles) & valid;
    __m512i pairs = _mm512_maskz_expandloadu_epi16(literals, literal_);
    literal_ += 2 * static_cast<std::uint32_t>(__builtin_popcount(literals));
    pairs = FarPairs(pairs, nibbles, valid, out, kFirstFarNibble, kFirstRareNibble);
    // coverage: rare-far-nibbles
    if (_mm256_mask_cmpge_epu8_mask(valid, nibbles, _mm256_set1_epi8(kFirstRareNibble)) != 0) {
      // coverage: moves-rows
      if constexpr (kMovesRows) {
        pairs = FarPairs(pairs, nibbles, valid, out, kFirstRareNibble, kLastStreamNibble + 1);
        pairs = FarPairsInMovedRows(pairs, nibbles, valid, out);
      } else {
        pairs = FarPairs(pairs, nibbles, valid, out, kFirstRareNibble, 16);
      }
    }
    __m512i from = _mm512_sub_epi16(self_, _mm512_cvtepu8_epi16(_mm256_shuffle_epi8(nearSteps_, nibbles)));
    for (int i = 0; i < kNearDoublings; ++i) from = _mm512_permutex2var_epi16(before_, from, from);
    return _mm512_permutex2var_epi16(previous, from, pairs);
  }

  const std::uint8_t* literal() const { return literal_; }

 private:
  // The pairs of nibbles `first` to `last` (not included) into `pairs`: for
  // each nibble a masked load from its distance back.
  SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
  __attribute__((always_inline)) __m512i FarPairs(__m512i pairs, __m256i nibbles, __mmask32 valid,
                                                  const std::uint8_t* out, unsigned first, unsigned last) const {
    for (unsigned nibble = first; nibble < last; ++nibble) {
      const __mmask32 ofNibble =
          _mm256_mask_cmpeq_epi8_mask(valid, nibbles, _mm256_set1_epi8(static_cast<char>(nibble)));
      pairs = _mm512_mask_loadu_epi16(pairs, ofNibble, out - back_[nibble]);
    }
    return pairs;
  }

  // The pairs of the nibbles after kLastStreamNibble, which may lie in
  // moved rows: each nibble the chunk has on its own.
  SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
  __attribute__((always_inline)) __m512i FarPairsInMovedRows(__m512i pairs, __m256i nibbles, __mmask32 valid,
                                                             const std::uint8_t* out) const {
    const auto at = static_cast<std::uint32_t>(out - rows_.stream);
    for (unsigned nibble = kLastStreamNibble + 1; nibble < 16; ++nibble) {
      const __mmask32 ofNibble =
          _mm256_mask_cmpeq_epi8_mask(valid, nibbles, _mm256_set1_epi8(static_cast<char>(nibble)));
      // coverage: far-pairs-in-moved-rows
      if (ofNibble != 0) pairs = MovedPairs(pairs, ofNibble, at - back_[nibble]);
    }
    return pairs;
  }

  // The pairs of `ofNibble` from the 64 stream bytes at `from`, some of them
  // perhaps in moved rows: those lanes from their places, row by row (rows
  // move whole, and a row is 64 bytes or more: two rows at most), the others
  // from the stream. `from` lies in the stream: a chunk with pairs that reach
  // back as far as nibble 15's comes at fastFrom_ (that distance) or later,
  // since in the first rows a span ends there and no pair of it reaches
  // before the first pixel.
  SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
  __m512i MovedPairs(__m512i pairs, __mmask32 ofNibble, std::uint32_t from) const {
    const __mmask64 taken = _mm512_movepi8_mask(_mm512_movm_epi16(ofNibble));
    const std::uint32_t movedTo = rows_.movedTo, end = from + kChunkBytes;
    if (from >= movedTo) return _mm512_mask_loadu_epi8(pairs, taken, rows_.stream + from);
    if (end > movedTo)
      pairs = _mm512_mask_loadu_epi8(pairs, taken & LaneRange(movedTo - from, kChunkBytes), rows_.stream + from);
    for (std::uint32_t at = from; at < end && at < movedTo;) {
      const std::uint32_t row = at / rows_.width, rowEnd = (row + 1) * rows_.width;
      const std::uint32_t pieceEnd = rowEnd < end ? rowEnd : end;
      const std::uint8_t* const place = rows_.block + row * rows_.stride + (at - row * rows_.width);
      pairs = _mm512_mask_loadu_epi8(pairs, taken & LaneRange(at - from, pieceEnd - from), place - (at - from));
      at = pieceEnd;
    }
    return pairs;
  }

  const std::uint32_t* back_;  // bytes back of each nibble's copy
  const std::uint8_t* literal_;
  const StreamRows rows_;
  // Pairs as indices into the chunk before (0 to 31) and this one (32 to 63).
  const __m512i before_, self_;
  const __m256i nearSteps_;
};

// The last 8 groups of a span, when it is an odd number of batches: half a
// chunk, stored whole (a masked store that is the first to touch a new page
// of the block costs far more than the page itself).
template <bool kMovesRows>
SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
__attribute__((always_inline)) inline void HalfChunk(ChunkWriter<kMovesRows>& writer, std::uint8_t* out,
                                                     const std::uint8_t* codes, __m512i previous) {
  constexpr auto kValid = static_cast<__mmask32>((1u << kChunkPairs / 2) - 1);
  const __m512i pairs = writer.Chunk(out, ChunkNibbles(codes, kChunkGroups / 2), kValid, previous);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(pairs));
}

// The chunks of a span's `groups` code bytes from `out` on, given the 64
// bytes before it. Returns the literal cursor after them.
template <bool kMovesRows>
SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
const std::uint8_t* WriteChunks(ChunkWriter<kMovesRows> writer, std::uint8_t* out, const std::uint8_t* codes,
                                std::uint32_t groups, __m512i previous) {
  const std::uint8_t* const end = codes + groups;
  for (; end - codes >= kChunkGroups; codes += kChunkGroups, out += kChunkBytes) {
    previous = writer.Chunk(out, ChunkNibbles(codes, kChunkGroups), ~__mmask32{0}, previous);
    _mm512_storeu_si512(out, previous);
  }
  // The groups after the last whole chunk: a span is whole batches, so 8 of
  // them or none.
  static_assert(kChunkGroups == 2 * kGroupsPerBatch, "a span's groups after its whole chunks are one batch or none");
  // coverage: half-chunk
  if (codes != end) HalfChunk(writer, out, codes, previous);
  return writer.literal();
}

}  // namespace

SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
void GraDecoder::EmitSpanInChunks(const std::uint8_t* codes, std::uint32_t groups) {
  std::uint8_t* const out = pixels_ + at_;
  // The 64 bytes before the span, of which those before the stream (in its
  // first 64 bytes) are never read: no copy there reaches before the first
  // pixel, as its proof found.
  const __mmask64 inStream = at_ >= kChunkBytes ? ~__mmask64{0} : at_ == 0 ? 0 : ~__mmask64{0} << (kChunkBytes - at_);
  const __m512i previous = _mm512_maskz_loadu_epi8(inStream, out - kChunkBytes);
  const std::uint8_t* const literal = data_ + literalAt_;
  const StreamRows rows{pixels_, block_, MovedTo(), width_, stride_};
  const std::uint8_t* const literalEnd =
      MovesBetweenSpans() ? WriteChunks(ChunkWriter<true>(back_, literal, rows), out, codes, groups, previous)
                          : WriteChunks(ChunkWriter<false>(back_, literal, rows), out, codes, groups, previous);
  literalAt_ = static_cast<std::uint32_t>(literalEnd - data_);
  at_ += groups * kPixelsPerGroup;
  fastPixels_ += groups * kPixelsPerGroup;
}

// Rows moved to their places 64 bytes at a time, where spans are written so
// (rows are 64 bytes or more): a row's last 64 bytes are read first, and
// every other piece before anything is written over it (a row moves down).
// Its padding, 1 to 3 bytes, is cleared after it.
SPI_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi2")
void GraDecoder::MoveRowsInChunks(std::uint32_t rows) {
  // In locals: every store into the block could otherwise be a member.
  const std::uint32_t width = width_, stride = stride_;
  const __mmask64 padding = LaneRange(0, stride - width);
  std::uint32_t row = spread_;
  for (; row < rows; ++row) {
    std::uint8_t* const to = block_ + row * stride;
    const std::uint8_t* const from = pixels_ + row * width;
    const __m512i last = _mm512_loadu_si512(from + width - kChunkBytes);
    for (std::uint32_t i = 0; i + kChunkBytes <= width; i += kChunkBytes)
      _mm512_storeu_si512(to + i, _mm512_loadu_si512(from + i));
    _mm512_storeu_si512(to + width - kChunkBytes, last);
    _mm512_mask_storeu_epi8(to + width, padding, _mm512_setzero_si512());
  }
  spread_ = row;
}

}  // namespace spi
#endif
