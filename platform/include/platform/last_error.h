#pragma once
// The calling thread's last error code, as the program's platform calls leave it: Windows error
// numbers for windows and files, Winsock numbers (100xx, 110xx) for sockets.

#include <cstdint>

namespace platform {

std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// Windows error numbers the platform layer reports.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr std::uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;

// A short English description of a last-error code (Windows or Winsock number), or an empty
// text when the code is unknown.
const char* ErrorText(std::uint32_t code);

}  // namespace platform
