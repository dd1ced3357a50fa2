#pragma once
// The virtual readers' control socket: where it is unless configured otherwise, and the limits of
// its line protocol (described in libs/fpreader/README.md). Shared by the library, the program
// and tools/fpfeed.

#include <cstddef>
#include <string>

namespace fpreader {

// The program's default control socket: "dedalsvc-readers.sock" in the user's runtime directory
// (platform::RuntimeDirectory()).
std::string DefaultControlSocket();

// Longest command line, its LF included; a longer line is refused and the connection closed.
inline constexpr std::size_t kControlMaxLine = 1024;
// Largest sample a "sample N" command may announce: the header and 2048 x 2048 pixels (the
// sample format's largest image).
inline constexpr std::size_t kControlMaxSample = 16 + std::size_t{2048} * 2048;

}  // namespace fpreader
