#pragma once
// The three jobs of wsqtool. Each prints its own error to stderr and returns the exit code:
// 0 done, 1 the input could not be read or converted, 2 the output could not be written.

#include <filesystem>

namespace wsqtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitInput = 1;
inline constexpr int kExitOutput = 2;

// PNG, PGM, BMP (or TIFF) picture to a WSQ file. ppi -1: take the picture's own, if any.
int EncodeFile(const std::filesystem::path& in, const std::filesystem::path& out, float bitRate,
               int ppi);
// WSQ file to a picture; the output's extension (.pgm, .png, .bmp) chooses the format.
int DecodeFile(const std::filesystem::path& in, const std::filesystem::path& out);
// Prints the header facts of a WSQ file to stdout.
int PrintFacts(const std::filesystem::path& in);

}  // namespace wsqtool
