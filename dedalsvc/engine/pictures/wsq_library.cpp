#include "wsq_library.h"

#include <dlfcn.h>

#include <memory>

#include "platform/last_error.h"
#include "platform/program_info.h"
#include "trace.h"

namespace {

// What the loader leaves in the last error, as the program's traces show it: dlopen and dlsym
// set no errno, so the numbers are those of a module or an entry point not found.
constexpr std::uint32_t kErrorModuleNotFound = 126;
constexpr std::uint32_t kErrorProcedureNotFound = 127;

// The loader's own explanation of its last failure, as a line of its own.
void TraceLoaderText() {
  if (const char* text = dlerror()) LogMsg("-->dlerror: %s", text);
}

// One entry point, or null with the last error set.
void* LookUp(void* handle, const char* name) {
  dlerror();  // forget an earlier failure's text
  void* address = dlsym(handle, name);
  if (!address) platform::SetLastError(kErrorProcedureNotFound);
  return address;
}

}  // namespace

WsqLibrary::~WsqLibrary() {
  Unload();
}

void WsqLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  encode_ = nullptr;
  decode_ = nullptr;
  free_ = nullptr;
}

std::string WsqLibrary::LibraryPath() const {
  const std::string folder = folderSet_ ? folder_ : platform::ProgramDirectory();
  return folder.empty() ? std::string() : folder + kWsqLibraryFile;
}

void WsqLibrary::SetFolder(std::string folder) {
  Unload();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder_ = std::move(folder);
  folderSet_ = true;
}

bool WsqLibrary::Load() {
  if (handle_) return true;
  // A name without a folder would send dlopen through the library search path: with the
  // program's folder unknown nothing is loaded.
  const std::string path = LibraryPath();
  dlerror();
  void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    platform::SetLastError(kErrorModuleNotFound);
    LogMsg("-->error en LoadLibrary de ZentravaWSQ: %.08X\n", platform::GetLastError());
    TraceLoaderText();
    return false;
  }
  handle_ = handle;
  // The library stays loaded whichever entry points are missing.
  encode_ = reinterpret_cast<EntryPoint>(LookUp(handle_, "WSQEncode"));
  if (!encode_) {
    LogMsg(">>Error GPA WSQEncode: %.08X\n", platform::GetLastError());
    TraceLoaderText();
  }
  decode_ = reinterpret_cast<EntryPoint>(LookUp(handle_, "WSQDecode"));
  if (!decode_) {
    LogMsg(">>Error GPA WSQDecode: %.08X\n", platform::GetLastError());
    TraceLoaderText();
  }
  free_ = reinterpret_cast<FreeFunction>(LookUp(handle_, "WSQFree"));
  if (!free_) {
    LogMsg(">>Error GPA WSQFree: %.08X\n", platform::GetLastError());
    TraceLoaderText();
  }
  return true;
}

std::vector<std::uint8_t> WsqLibrary::TakeOutput(std::uint8_t* bytes, std::int32_t count) {
  struct Release {
    FreeFunction free;
    void operator()(std::uint8_t* p) const { free(p); }
  };
  const std::unique_ptr<std::uint8_t, Release> owned(bytes, Release{free_});
  if (!bytes || count <= 0) return {};
  return std::vector<std::uint8_t>(bytes, bytes + count);
}

std::vector<std::uint8_t> WsqLibrary::Encode(WsqImage& image) {
  if (!CanEncode()) return {};
  image.pOutput = nullptr;
  image.nOutput = 0;
  const int result = encode_(&image);
  std::vector<std::uint8_t> wsq = TakeOutput(image.pOutput, image.nOutput);
  image.pOutput = nullptr;
  return result == WSQ_OK ? wsq : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> WsqLibrary::Decode(std::span<const std::uint8_t> wsq, int& width,
                                             int& height) {
  width = height = 0;
  if (!decode_ || !free_ || wsq.size() > static_cast<std::size_t>(INT32_MAX)) return {};
  WsqImage image{};
  image.pInput = wsq.data();
  image.nInput = static_cast<std::int32_t>(wsq.size());
  const int result = decode_(&image);
  std::vector<std::uint8_t> pixels = TakeOutput(image.pOutput, image.nOutput);
  if (result != WSQ_OK || pixels.empty()) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

WsqLibrary& WsqLib() {
  static WsqLibrary library;
  return library;
}
