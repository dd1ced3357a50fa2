#pragma once
// A parsed feature set packed count-sized, for galleries: what the matcher reads of a MatchSet
// in a few KB instead of the capacity-sized arrays, unpacked into a scratch set when compared.
//
// A record is whole 64-bit words:
//   word 0   count (8 bits), kind (8), flow columns (8), flow rows (8), width (16), height (16)
//   word 1   flow cell size (16 bits), cylinder words (16), record words (32)
//   then     the stored positions and directions (x and y in 1/4 px, direction in 2 pi / 65536,
//            u16 each): all x, then all y, then all directions; zero padded to a word
//   then     one byte a minutia: bit k (0..6) set where plane k of its cylinder (valid cells,
//            then the direction bins) is stored; bit 7 set where the valid cells are those of
//            the whole disc (DiscCells, about half the cylinders; not stored then); zero padded
//            to a word
//   then     the stored plane words (those not zero), minutia after minutia, plane 0 first
//   then     the flow codes, two a byte as in the byte form, then the ridge period codes of
//            the cells with flow only (the others have none), in cell order, two a byte, from
//            the byte after the flow codes' last; at least one word, so that the cylinders'
//            unpacking may read one word past them
// Minutia type and reliability are not kept: the matcher does not read them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "feature_set.h"

namespace fpengine {

// Words of the packed form of `s`.
std::size_t PackedWords(const MatchSet& s);

// Packs `s` (as ParseFeatureSet made it) into `out`, which must hold PackedWords(s) words.
// False when `s` holds a position or direction that is not a stored value (then `out` is
// unspecified).
bool PackSet(const MatchSet& s, std::span<std::uint64_t> out);

// Unpacks the record at `record` into `out`: count, kind, sizes, positions, directions and
// cylinders as ParseFeatureSet gives them; of the flow only its sizes (see UnpackFlowCodes).
// `out` must have been filled by ParseFeatureSet or UnpackSet before (its planes past its count
// zero): only what changes is written.
void UnpackSet(const std::uint64_t* record, MatchSet& out);

// The flow codes of the record into out.flow (after UnpackSet of the same record).
void UnpackFlowCodes(const std::uint64_t* record, MatchSet& out);

// Words of the record at `record`.
std::size_t RecordWords(const std::uint64_t* record);

}  // namespace fpengine
