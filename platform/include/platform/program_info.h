#pragma once
// Facts about the running program file: its path, its folder and its version numbers.

#include <optional>
#include <string>

namespace platform {

// Full path of the program file (/proc/self/exe), or empty when it cannot be read.
std::string ProgramPath();
// The program file's folder including the final "/", or empty when the path is unknown.
std::string ProgramDirectory();

// The four numbers of a file version (major.minor.build.private).
struct FileVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
  int priv = 0;
};

// Programs record the version their build stamped on them; until then (or when a program never
// does) the version is unknown, as a file without a version resource would be.
void SetProgramFileVersion(const FileVersion& version);
std::optional<FileVersion> ProgramFileVersion();

}  // namespace platform
