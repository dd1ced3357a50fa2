/*
 * Builds length-limited Huffman tables from symbol frequencies, turns a table's counts and symbols
 * into codes, and moves coded bits in and out of bytes. MakeCodes and HuffmanDecoder::Init assign
 * codes in the same canonical order: consecutive within one length, and shifted left at each
 * longer length, so the encoder's codes and the decoder's ranges agree. BitWriter puts 0x00 after
 * every 0xFF byte, and BitReader removes it.
 */
#include "huffman.h"

#include <algorithm>
#include <numeric>

namespace wsq::detail {

namespace {
constexpr int kMaxTreeDepth = 64;  // a 257-leaf tree is never deeper than 256; counts past
                                   // this are impossible but kept in range
}

HuffmanTable BuildTable(const std::array<std::uint32_t, kSymbolCount>& frequencies) {
  // One reserved extra symbol with frequency 1 keeps the all-ones code unused; its code is
  // dropped at the end.
  constexpr int kReserved = kSymbolCount;
  // Slot kSymbolCount holds the reserved symbol, so both vectors have one more entry than there
  // are real symbols.
  std::vector<std::uint64_t> freq(kSymbolCount + 1, 0);
  for (int i = 0; i < kSymbolCount; ++i)
    freq[i] = frequencies[i];
  freq[kReserved] = 1;
  // size[i] is leaf i's current depth, and others[i] links leaves in the same subtree so a merge
  // can deepen all of them.
  std::vector<int> size(kSymbolCount + 1, 0);
  std::vector<int> others(kSymbolCount + 1, -1);
  for (;;) {
    // The two least frequent live nodes; ties go to the larger symbol number.
    int v1 = -1;
    int v2 = -1;
    for (int i = 0; i <= kSymbolCount; ++i) {
      if (freq[i] == 0) continue;
      if (v1 < 0 || freq[i] <= freq[v1]) {
        v2 = v1;
        v1 = i;
      } else if (v2 < 0 || freq[i] <= freq[v2]) {
        v2 = i;
      }
    }
    // When only one live node remains, the tree is complete.
    if (v2 < 0) break;
    // Node v1 is merged into v2: every leaf in both subtrees moves one level deeper, and v1's
    // chain is appended to the end of v2's.
    freq[v2] += freq[v1];
    freq[v1] = 0;
    for (int i = v2;; i = others[i]) {
      ++size[i];
      if (others[i] < 0) break;
    }
    int tail = v2;
    while (others[tail] >= 0)
      tail = others[tail];
    others[tail] = v1;
    for (int i = v1;; i = others[i]) {
      ++size[i];
      if (others[i] < 0) break;
    }
  }
  std::array<int, kMaxTreeDepth + 1> bits{};
  for (int i = 0; i <= kSymbolCount; ++i) {
    if (size[i] > 0) ++bits[std::min(size[i], kMaxTreeDepth)];
  }
  // Fold lengths above 16 back in, as JPEG does.
  for (int i = kMaxTreeDepth; i > kMaxCodeLength; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0)
        --j;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
  }
  int longest = kMaxCodeLength;
  while (longest > 0 && bits[longest] == 0)
    --longest;
  // Dropping one count at the longest length removes the reserved symbol, which took the last code
  // of that length.
  if (longest > 0) bits[longest] -= 1;  // the reserved symbol's code

  HuffmanTable table;
  for (int i = 1; i <= kMaxCodeLength; ++i)
    table.counts[i - 1] = static_cast<std::uint8_t>(bits[i]);
  // Symbols ordered by their tree depth, then by value; the folded counts assign the lengths.
  std::vector<int> order;
  for (int i = 0; i < kSymbolCount; ++i) {
    if (size[i] > 0) order.push_back(i);
  }
  // A stable sort by depth keeps equal-depth symbols in value order; the list is then cut to the
  // folded total, and the folded counts assign lengths from the front.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return size[a] < size[b]; });
  const int total = std::accumulate(bits.begin() + 1, bits.begin() + kMaxCodeLength + 1, 0);
  order.resize(static_cast<std::size_t>(std::min<int>(total, static_cast<int>(order.size()))));
  for (int s : order)
    table.symbols.push_back(static_cast<std::uint8_t>(s));
  return table;
}

// Codes count up within each length and double when moving to the next. For example, counts 0, 2,
// 1 give 00 and 01 at length 2, then 100 at length 3. The function fails if the counts need more
// symbols than the table lists, or more codes than a length can hold.
bool MakeCodes(const HuffmanTable& table, HuffmanCodes& codes) {
  codes = HuffmanCodes{};
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    for (int i = 0; i < table.counts[len - 1]; ++i) {
      if (k >= table.symbols.size()) return false;
      if (code >= (1u << len)) return false;
      const std::uint8_t s = table.symbols[k++];
      codes.code[s] = static_cast<std::uint16_t>(code);
      codes.length[s] = static_cast<std::uint8_t>(len);
      ++code;
    }
    code <<= 1;
  }
  return true;
}

void BitWriter::Emit(std::uint8_t byte) {
  out_.push_back(byte);
  if (byte == 0xFF) out_.push_back(0x00);
}

void BitWriter::Put(std::uint32_t bits, int count) {
  // count <= 16 and at most 7 bits wait in acc_, so 32 bits always suffice.
  acc_ = (acc_ << count) | (bits & ((1u << count) - 1));
  // Only whole bytes leave, most significant bit first; the mask then keeps just the bits still
  // waiting.
  used_ += count;
  while (used_ >= 8) {
    used_ -= 8;
    Emit(static_cast<std::uint8_t>(acc_ >> used_));
  }
  acc_ &= (1u << used_) - 1;
}

void BitWriter::Flush() {
  // The last partial byte is padded with 1 bits; for example, 3 waiting bits get 5 ones.
  if (used_ > 0) Put((1u << (8 - used_)) - 1, 8 - used_);
}

// A 0xFF byte not followed by 0x00 counts as the end of the data, so a marker inside a block's
// span makes the read fail.
bool BitReader::GetBit(std::uint32_t& bit) {
  if (left_ == 0) {
    if (pos_ >= data_.size()) return false;
    byte_ = data_[pos_++];
    if (byte_ == 0xFF) {
      // Only a stuffed zero may follow inside a segment.
      if (pos_ >= data_.size() || data_[pos_] != 0x00) return false;
      ++pos_;
    }
    left_ = 8;
  }
  --left_;
  bit = (byte_ >> left_) & 1u;
  return true;
}

bool BitReader::GetBits(int count, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    std::uint32_t bit = 0;
    if (!GetBit(bit)) return false;
    value = (value << 1) | bit;
  }
  return true;
}

// For each length this records the first and last code and the index of that length's first
// symbol, with maxCode -1 where the length has no codes. It fails if the codes would overflow a
// length, or if the symbol list is too short.
bool HuffmanDecoder::Init(const HuffmanTable& table) {
  std::int32_t code = 0;
  std::int32_t index = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    const int n = table.counts[len - 1];
    if (n == 0) {
      maxCode_[len] = -1;
    } else {
      firstIndex_[len] = index;
      minCode_[len] = code;
      code += n;
      index += n;
      if (code > (1 << len)) return false;
      maxCode_[len] = code - 1;
    }
    code <<= 1;
  }
  if (static_cast<std::size_t>(index) > table.symbols.size()) return false;
  symbols_ = table.symbols;
  return true;
}

// Bits are taken one at a time until the code falls within its length's range. The function
// returns -1 when the data ends or when 16 bits match nothing.
int HuffmanDecoder::Decode(BitReader& bits) const {
  std::int32_t code = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    std::uint32_t bit = 0;
    if (!bits.GetBit(bit)) return -1;
    code = (code << 1) | static_cast<std::int32_t>(bit);
    if (maxCode_[len] >= 0 && code <= maxCode_[len]) {
      return symbols_[static_cast<std::size_t>(firstIndex_[len] + code - minCode_[len])];
    }
  }
  return -1;
}

}  // namespace wsq::detail
