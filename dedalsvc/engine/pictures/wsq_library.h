#pragma once
// WsqLibrary: the WSQ codec library (libZentravaWSQ.so), loaded at run time from the program's
// own folder, never from the library search path. One per process (WsqLib()); it is loaded on
// the first use, a failed load is tried again on the next use, and a loaded library stays
// until the process ends. Used on the thread of the message loop only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wsq/wsq_image.h"

// The library's file name, looked for in the program's folder.
inline constexpr const char* kWsqLibraryFile = "libZentravaWSQ.so";

class WsqLibrary {
 public:
  WsqLibrary() = default;
  ~WsqLibrary();  // unloads the library
  WsqLibrary(const WsqLibrary&) = delete;
  WsqLibrary& operator=(const WsqLibrary&) = delete;

  // Loads the library when none is loaded and looks up its entry points (each failure traced).
  // True when a library is loaded, whichever entry points it has.
  bool Load();
  bool Loaded() const { return handle_ != nullptr; }
  // Whether a loaded library can encode: it has WSQEncode and WSQFree (without WSQFree the
  // bytes it hands out could never be released).
  bool CanEncode() const { return encode_ != nullptr && free_ != nullptr; }

  // Runs WSQEncode on a record the caller filled (zeroed first). The WSQ bytes, copied out of
  // the library's buffer, which is released with WSQFree; empty when the library cannot encode
  // or the encoder fails. Does not load the library.
  std::vector<std::uint8_t> Encode(WsqImage& image);
  // Runs WSQDecode on WSQ bytes: the grey pixels, rows top first, with `width` and `height`
  // set; empty (and 0 x 0) when the library has no WSQDecode or WSQFree or the bytes are
  // refused. Does not load the library. For tests and tools; the program only encodes.
  std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> wsq, int& width, int& height);

  // The file the next load opens: the folder (the program's own unless SetFolder chose one)
  // followed by kWsqLibraryFile; empty when the program's folder is unknown.
  std::string LibraryPath() const;
  // For tests and tools: look in `folder` from now on instead of the program's folder. Whatever
  // is loaded is unloaded first.
  void SetFolder(std::string folder);

 private:
  using EntryPoint = int (*)(WsqImage*);
  using FreeFunction = void (*)(void*);

  // Copies `count` bytes out of a buffer the library handed out, then releases the buffer.
  std::vector<std::uint8_t> TakeOutput(std::uint8_t* bytes, std::int32_t count);
  void Unload();

  void* handle_ = nullptr;  // from dlopen, null until loaded
  EntryPoint encode_ = nullptr;
  EntryPoint decode_ = nullptr;
  FreeFunction free_ = nullptr;
  bool folderSet_ = false;
  std::string folder_;  // with its final "/", when folderSet_
};

// The one WSQ library of the process.
WsqLibrary& WsqLib();
