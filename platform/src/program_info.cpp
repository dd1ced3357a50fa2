/*
 * Reports where the running executable lives, taken from the /proc/self/exe link, and holds a file
 * version the program sets once for later queries.
 */
#include "platform/program_info.h"

#include <unistd.h>

#include <climits>

namespace platform {
namespace {
std::optional<FileVersion>& Stamped() {
  static std::optional<FileVersion> version;
  return version;
}
}  // namespace

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // Empty on failure, and also when the path fills the buffer, since readlink may then have cut it
  // short.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

std::string ProgramDirectory() {
  std::string path = ProgramPath();
  std::size_t slash = path.rfind('/');
  // Keeps the trailing slash: "/opt/app/bin/run" gives "/opt/app/bin/".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void SetProgramFileVersion(const FileVersion& version) {
  Stamped() = version;
}
std::optional<FileVersion> ProgramFileVersion() {
  return Stamped();
}

}  // namespace platform
