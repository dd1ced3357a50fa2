// The shared library as the program sees it: loaded by path, three C entry points, the record.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "test_pictures.h"
#include "wsq/wsq_image.h"

namespace {

// The record keeps the original's field order with native pointers.
static_assert(offsetof(WsqImage, pInput) == 0);
// These offsets require 8-byte pointers; nOutput at 24 and width at 28 make nOutput four bytes
// wide, and the whole record takes 64 bytes.
static_assert(offsetof(WsqImage, nInput) == 8);
static_assert(offsetof(WsqImage, pOutput) == 16);
static_assert(offsetof(WsqImage, nOutput) == 24);
static_assert(offsetof(WsqImage, width) == 28);
static_assert(offsetof(WsqImage, bitRate) == 44);
static_assert(sizeof(WsqImage) == 64);

using EntryPoint = int (*)(WsqImage*);
using FreeFunction = void (*)(void*);

// Each test opens the library afresh and looks up its three C entry points; the handle is closed
// when the fixture is destroyed.
class wsqLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol while loading, so a missing dependency fails here rather than
    // in a later call.
    handle_.reset(dlopen(WSQ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(handle_, nullptr) << dlerror();
    encode_ = reinterpret_cast<EntryPoint>(dlsym(handle_.get(), "WSQEncode"));
    decode_ = reinterpret_cast<EntryPoint>(dlsym(handle_.get(), "WSQDecode"));
    free_ = reinterpret_cast<FreeFunction>(dlsym(handle_.get(), "WSQFree"));
    // An ASSERT failing in SetUp ends the test before its body runs.
    ASSERT_NE(encode_, nullptr);
    ASSERT_NE(decode_, nullptr);
    ASSERT_NE(free_, nullptr);
  }

  struct Closer {
    void operator()(void* h) const { dlclose(h); }
  };
  // unique_ptr never calls its deleter on a null pointer, so dlclose only sees a handle that
  // opened.
  std::unique_ptr<void, Closer> handle_;
  EntryPoint encode_ = nullptr;
  EntryPoint decode_ = nullptr;
  FreeFunction free_ = nullptr;
};

// dlsym must find neither mangled C++ name, which shows the library exports only the C entry
// points.
TEST_F(wsqLibrary, ExportsOnlyTheCEntryPoints) {
  // The codec's C++ functions stay hidden.
  EXPECT_EQ(dlsym(handle_.get(), "_ZN3wsq6DecodeESt4spanIKhLm18446744073709551615EE"), nullptr);
  EXPECT_EQ(dlsym(handle_.get(), "_ZN3wsq6detail13ComputeLayoutEii"), nullptr);
}

// Encode fills pOutput and nOutput; the file must start with 0xFF 0xA0. Decode is given only the
// input fields and must fill in size, depth 8, the ppi of -1 and width times height pixels.
TEST_F(wsqLibrary, EncodeThenDecodeThroughTheRecord) {
  const auto pixels = wsq::testing::RidgePicture(192, 208);
  WsqImage in{};
  in.pInput = pixels.data();
  in.nInput = static_cast<int32_t>(pixels.size());
  in.width = 192;
  in.height = 208;
  in.depth = 8;
  in.ppi = -1;
  in.bitRate = 0.75f;
  ASSERT_EQ(encode_(&in), WSQ_OK);
  ASSERT_NE(in.pOutput, nullptr);
  ASSERT_GT(in.nOutput, 0);
  EXPECT_EQ(in.pOutput[0], 0xFF);
  EXPECT_EQ(in.pOutput[1], 0xA0);

  WsqImage out{};
  out.pInput = in.pOutput;
  out.nInput = in.nOutput;
  ASSERT_EQ(decode_(&out), WSQ_OK);
  EXPECT_EQ(out.width, 192);
  EXPECT_EQ(out.height, 208);
  EXPECT_EQ(out.depth, 8);
  EXPECT_EQ(out.ppi, -1);
  ASSERT_EQ(out.nOutput, 192 * 208);
  const std::vector<std::uint8_t> decoded(out.pOutput, out.pOutput + out.nOutput);
  EXPECT_GT(wsq::testing::Psnr(pixels, decoded), 28.0);
  // Both buffers go back through the library's WSQFree, which must also accept a null pointer.
  free_(in.pOutput);
  free_(out.pOutput);
  free_(nullptr);
}

TEST_F(wsqLibrary, RefusalsLeaveNoOutput) {
  const auto pixels = wsq::testing::RidgePicture(64, 64);
  // A start marker followed by a 0xA8 segment whose length of 0x40 runs past the six-byte buffer.
  const std::uint8_t garbage[] = {0xFF, 0xA0, 0xFF, 0xA8, 0x00, 0x40};
  auto base = [&pixels] {
    WsqImage r{};
    r.pInput = pixels.data();
    r.nInput = 64 * 64;
    r.width = 64;
    r.height = 64;
    r.depth = 8;
    r.ppi = -1;
    r.bitRate = 0.75f;
    // The stale pointer and the count of 99 make it visible whether a refused call clears the
    // output fields.
    r.pOutput = reinterpret_cast<std::uint8_t*>(&r);  // stale value the call must clear
    r.nOutput = 99;
    return r;
  };
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    void (*edit)(WsqImage&);
    int expected;
  };
  const Case encodeCases[] = {
      {"depth 16", [](WsqImage& r) { r.depth = 16; }, WSQ_ERR_ARGUMENT},
      {"short input", [](WsqImage& r) { r.nInput = 64 * 64 - 1; }, WSQ_ERR_ARGUMENT},
      {"no input", [](WsqImage& r) { r.pInput = nullptr; }, WSQ_ERR_ARGUMENT},
      {"zero width", [](WsqImage& r) { r.width = 0; }, WSQ_ERR_ARGUMENT},
      {"bit rate negative", [](WsqImage& r) { r.bitRate = -0.75f; }, WSQ_ERR_ARGUMENT},
  };
  for (const Case& c : encodeCases) {
    WsqImage r = base();
    c.edit(r);
    EXPECT_EQ(encode_(&r), c.expected) << c.name;
    EXPECT_EQ(r.pOutput, nullptr) << c.name;
    EXPECT_EQ(r.nOutput, 0) << c.name;
  }
  // A null record must be refused by both entry points.
  EXPECT_EQ(encode_(nullptr), WSQ_ERR_ARGUMENT);
  EXPECT_EQ(decode_(nullptr), WSQ_ERR_ARGUMENT);

  // A zero bit rate means the usual 0.75.
  WsqImage zeroRate = base();
  zeroRate.bitRate = 0.0f;
  ASSERT_EQ(encode_(&zeroRate), WSQ_OK);
  free_(zeroRate.pOutput);

  WsqImage bad = base();
  bad.pInput = garbage;
  bad.nInput = sizeof garbage;
  EXPECT_EQ(decode_(&bad), WSQ_ERR_MALFORMED);
  EXPECT_EQ(bad.pOutput, nullptr);
  EXPECT_EQ(bad.nOutput, 0);
}

}  // namespace
