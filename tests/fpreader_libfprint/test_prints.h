#pragma once
// Pictures the tests feed to libfprint's virtual_image device, and the socket it listens on.

#include <cstdint>
#include <string>
#include <vector>

namespace fptest {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows top first
};

// A synthetic finger (0 or 1, two different ones): libfprint's capture needs an image in
// which it finds minutiae.
const Picture& Finger(int which);
// A finger on a strip wider than any sample may be.
Picture WideFinger();
// An even grey field: nothing for libfprint to find.
Picture BlankPicture();

// The virtual_image socket path, in a private folder removed at exit. The first call sets
// FP_VIRTUAL_IMAGE: it must come before any libfprint context is made.
const std::string& VirtualImageSocketPath();

}  // namespace fptest
