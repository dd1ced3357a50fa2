#pragma once
// A command link for the engine's command tests: it records every reply in order; large
// transfers answer with blobResult.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "command_link.h"

namespace enginetest {

using Bytes = std::vector<std::uint8_t>;

class RecordingLink final : public CCommandLink {
 public:
  int XmtFrame(std::span<const std::uint8_t> payload) override {
    replies.emplace_back(payload.begin(), payload.end());
    viaBlob.push_back(false);
    return static_cast<int>(payload.size()) + 12;
  }
  int XmtBlob(std::span<const std::uint8_t> payload) override {
    replies.emplace_back(payload.begin(), payload.end());
    viaBlob.push_back(true);
    return blobResult;
  }
  // The replies' codes; the quality letter travels with "06" and the result letter with "05".
  std::vector<std::string> Codes() const {
    std::vector<std::string> codes;
    for (const Bytes& r : replies) {
      std::string code(r.begin(), r.begin() + 2);
      if ((code == "06" || code == "05") && r.size() > 2) code += static_cast<char>(r[2]);
      codes.push_back(code);
    }
    return codes;
  }
  // The one reply made since the last call.
  Bytes Take() {
    EXPECT_EQ(replies.size(), 1u);
    Bytes last = replies.empty() ? Bytes{} : replies.back();
    replies.clear();
    viaBlob.clear();
    return last;
  }

  std::vector<Bytes> replies;
  std::vector<bool> viaBlob;
  int blobResult = 0;
};

// A little-endian 32-bit integer of a reply.
inline std::uint32_t U32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace enginetest
