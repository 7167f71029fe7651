// The span proofs: how many batches from the current one the fast loop may
// write with no test of range, and their code bytes (the words are those of
// gra_fast.h).
#include <cstring>

#include "image/fast/gra_code_history.h"
#include "image/fast/gra_deltas.h"

namespace spi {

namespace {

// Literal bytes that the eight code bytes of a word ask for: two for each
// nibble 0. Each half's count of nonzero nibbles (at most 8) is summed by a
// multiplication into its top nibble.
std::uint32_t LiteralBytes(std::uint64_t codes) {
  const std::uint64_t low3 = 0x7777777777777777u;
  const std::uint64_t nonzero = (((codes & low3) + low3) | codes) & ~low3;  // top bit of each nonzero nibble
  const auto half0 = static_cast<std::uint32_t>(nonzero >> 3), half1 = static_cast<std::uint32_t>(nonzero >> 35);
  const std::uint32_t count = ((half0 * 0x11111111u) >> 28) + ((half1 * 0x11111111u) >> 28);
  return 2 * (16 - count);
}

}  // namespace

void GraDecoder::FastBatches(std::uint32_t limit) {
  std::uint8_t codes[kSpanGroups];
  // Where spans are written in chunks and the row memory is not whole
  // batches, roomy spans take their code bytes from a code history
  // (gra_code_history.h), across the row memory's end: spans that end there,
  // with the batch across it taken on its own, cost a tenth of the decode.
  [[maybe_unused]] const bool fromHistory =
      InChunks() && rowSize_ % kGroupsPerBatch != 0 && GraCodeHistory::Fits(rowSize_);
  GraCodeHistory history(rowSize_);
  const bool movesRows = MovesBetweenSpans();
  while (at_ + kBatchPixels <= pixelCount_ && at_ + kBatchPixels - kPixelsPerGroup < limit) {
    const std::uint32_t batches = SpanBatches(limit);
    const std::uint32_t roomy = at_ >= fastFrom_ ? RoomyBatches(batches) : 0;
#if SPI_X86
    if (roomy != 0 && fromHistory) {
      if (!history.live()) history.Load(row_, position_);
      // An even number of batches where the span starts on 64 bytes of the
      // stream, and odd where it does not, keeps chunks on whole cache lines.
      std::uint32_t taken = history.Batches(roomy);
      if (taken > 1 && (at_ / kBatchPixels + taken) % 2 != 0) --taken;
      std::uint8_t* const spanCodes = history.Take(taken * kGroupsPerBatch);
      TakeHistoryCodes(spanCodes, taken);
      EmitRoomySpan(spanCodes, taken * kGroupsPerBatch, 0);
      if (movesRows) SpreadFreeRows();
      continue;
    }
#endif
    if (history.live()) history.Store(row_, position_);
    if (roomy != 0) {
      if (rowSize_ - position_ >= kGroupsPerBatch) {
        const std::uint32_t start = position_, groups = TakeRowCodes(roomy);
        EmitRoomySpan(row_ + start, groups, start % kGroupsPerBatch);
      } else {
        TakeWrappingBatch(codes);
        EmitRoomySpan(codes, kGroupsPerBatch, 0);
      }
    } else {
      const std::uint32_t groups = TakeCountedCodes(batches, codes);
      if (groups == 0) break;
      EmitCountedSpan(codes, groups);
    }
    if (movesRows) SpreadFreeRows();
  }
  if (history.live()) history.Store(row_, position_);
}

// Whole batches from the current one that lie before n, start before
// `limit`, have their flag byte inside the data and fit the codes buffer.
std::uint32_t GraDecoder::SpanBatches(std::uint32_t limit) const {
  std::uint32_t batches = (pixelCount_ - at_) / kBatchPixels;
  const std::uint32_t starting = (limit - at_ + kPixelsPerGroup - 1) / kPixelsPerGroup / kGroupsPerBatch;
  if (starting < batches) batches = starting;
  // coverage: flag-byte-room
  if (Room(flagAt_) < batches) batches = Room(flagAt_);
  return kSpanGroups / kGroupsPerBatch < batches ? kSpanGroups / kGroupsPerBatch : batches;
}

// As many of `batches` as hold the worst case: a delta byte and four literal
// bytes for every group. Near the end of the sections that is fewer than a
// whole span, and those few are still taken without counting.
std::uint32_t GraDecoder::RoomyBatches(std::uint32_t batches) const {
  const std::uint32_t deltas = Room(deltaAt_) / kGroupsPerBatch, literals = Room(literalAt_) / kBatchPixels;
  const std::uint32_t room = deltas < literals ? deltas : literals;
  return room < batches ? room : batches;
}

// With a row memory of whole batches, a span up to its end holds its code
// bytes in the row memory itself, each position written at most once: only
// the batches with set flag bits need any work. A row memory that is not
// whole batches is taken the same way up to the last batch that lies whole
// in it; TakeWrappingBatch takes the one across its end.
std::uint32_t GraDecoder::TakeRowCodes(std::uint32_t batches) {
  if ((rowSize_ - position_) / kGroupsPerBatch < batches) batches = (rowSize_ - position_) / kGroupsPerBatch;
  const std::uint8_t* const flags = data_ + flagAt_;
  std::uint8_t* const row = row_ + position_;
  const std::uint8_t* const delta = ApplyBatchDeltasAt(cpu_, row, flags, data_ + deltaAt_, batches);
  flagAt_ += batches;
  deltaAt_ = static_cast<std::uint32_t>(delta - data_);
  position_ += batches * kGroupsPerBatch;
  if (position_ == rowSize_) position_ = 0;
  return batches * kGroupsPerBatch;
}

// The one batch of a roomy span that runs across the end of the row memory,
// group by group, into `codes`.
void GraDecoder::TakeWrappingBatch(std::uint8_t* codes) {
  const std::uint32_t rowSize = rowSize_;
  std::uint8_t* const row = row_;
  const std::uint8_t* delta = data_ + deltaAt_;
  std::uint32_t position = position_;
  unsigned bits = data_[flagAt_];
  for (std::uint32_t i = 0; i < kGroupsPerBatch; ++i, bits <<= 1) {
    const unsigned set = (bits >> 7) & 1u;
    const auto code = static_cast<std::uint8_t>(row[position] ^ (*delta & (0u - set)));
    delta += set;
    row[position] = code;
    codes[i] = code;
    position = position + 1 == rowSize ? 0 : position + 1;
  }
  ++flagAt_;
  deltaAt_ = static_cast<std::uint32_t>(delta - data_);
  position_ = position;
}

#if SPI_X86
// A roomy span of `batches` batches from a code history, at AVX-512 (the
// only level that keeps one): their code bytes into `codes`, from the u
// bytes before (GraCodeHistory::Batches).
void GraDecoder::TakeHistoryCodes(std::uint8_t* codes, std::uint32_t batches) {
  const std::uint8_t* const delta =
      ApplyBatchDeltasAvx512(codes, codes - rowSize_, data_ + flagAt_, data_ + deltaAt_, batches);
  flagAt_ += batches;
  deltaAt_ = static_cast<std::uint32_t>(delta - data_);
  position_ = (position_ + batches * kGroupsPerBatch) % rowSize_;
}
#endif

// Batch by batch, each proven from its own code bytes; stops at the first
// batch that does not fit, and in the first rows at fastFrom_.
std::uint32_t GraDecoder::TakeCountedCodes(std::uint32_t batches, std::uint8_t* codes) {
  const std::uint8_t* const data = data_;
  const std::uint32_t rowSize = rowSize_;
  std::uint8_t* const row = row_;
  const bool early = at_ < fastFrom_;
  if (early && (fastFrom_ - at_ + kBatchPixels - 1) / kBatchPixels < batches)
    batches = (fastFrom_ - at_ + kBatchPixels - 1) / kBatchPixels;
  // The checked loop moves a cursor past the data when the data runs out
  // (it reads zeros there). Such a batch takes no delta byte (there is no
  // room), but the loop below reads one for every group and masks it, so
  // the cursor starts no further than the end of the data, and a read there,
  // which the mask drops, takes the data's last byte instead: the data may
  // end where the host's memory does. Every read from there on gives 0 to
  // the checked loop all the same.
  const std::uint32_t lastByte = dataSize_ - 1;  // the fast loop's data holds a flag byte at least
  std::uint32_t deltaAt = deltaAt_ < dataSize_ ? deltaAt_ : dataSize_, position = position_;
  std::uint32_t deltaRoom = Room(deltaAt), literalRoom = Room(literalAt_);
  std::uint32_t taken = 0;
  for (std::uint32_t at = at_; taken < batches; ++taken, codes += kGroupsPerBatch, at += kBatchPixels) {
    const std::uint8_t flagByte = data[flagAt_ + taken];
    if (!early && flagByte == 0 && position + kGroupsPerBatch <= rowSize) {
      // Eight kept code bytes: the row memory stays as it is.
      const std::uint64_t kept = Load64(row + position);
      const std::uint32_t literals = LiteralBytes(kept);
      if (literals > literalRoom) break;
      std::memcpy(codes, &kept, sizeof kept);
      literalRoom -= literals;
      position = position + kGroupsPerBatch == rowSize ? 0 : position + kGroupsPerBatch;
      continue;
    }
    const std::uint32_t deltaCount = kBitCounts.count[flagByte];
    if (deltaCount > deltaRoom) break;
    std::uint32_t positions[kGroupsPerBatch];
    std::uint32_t literals = 0;
    bool inside = true;
    unsigned bits = flagByte;
    for (std::uint32_t i = 0, p = position, delta = deltaAt; i < kGroupsPerBatch; ++i, bits <<= 1) {
      const unsigned set = (bits >> 7) & 1u;
      // delta <= dataSize_; the byte is unused when not set.
      const auto code = static_cast<std::uint8_t>(row[p] ^ (data[delta < lastByte ? delta : lastByte] & (0u - set)));
      codes[i] = code;
      literals += kLiteralBytes.bytes[code];
      inside = inside && (!early || reach_[code] <= at + i * kPixelsPerGroup);
      delta += set;
      positions[i] = p;
      p = p + 1 == rowSize ? 0 : p + 1;
    }
    if (!inside || literals > literalRoom) break;
    literalRoom -= literals;
    for (std::uint32_t i = 0; i < kGroupsPerBatch; ++i) row[positions[i]] = codes[i];
    position = positions[kGroupsPerBatch - 1] + 1 == rowSize ? 0 : positions[kGroupsPerBatch - 1] + 1;
    deltaAt += deltaCount;
    deltaRoom -= deltaCount;
  }
  flagAt_ += taken;
  deltaAt_ = deltaAt;
  position_ = position;
  return taken * kGroupsPerBatch;
}

}  // namespace spi
