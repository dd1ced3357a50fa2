#pragma once
// What replies carry for files: the registration template ("05", as DIR/template.bin, the bytes
// a later verify request reads from a template file), the best registration sample as WSQ
// ("09", DIR/template.wsq) and, when asked, every picture ("02" as DIR/NNN.bmp, "15" as
// DIR/NNN.wsq, numbered from 001 in arrival order).

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "replies.h"

namespace dedalctl {

struct SavedFile {
  std::filesystem::path Path;
  std::size_t Size = 0;
  std::string Error;  // empty when the file was written
};

class ReplyFiles {
 public:
  // `folder` is made (with its parents) on the first file. `pictures`: also the picture replies.
  ReplyFiles(std::filesystem::path folder, bool pictures)
      : folder_(std::move(folder)), pictures_(pictures) {}

  // Writes the file a reply carries, replacing one of the same name. Nothing for replies that
  // carry none, or that are malformed (DescribeReply says so).
  std::vector<SavedFile> Save(ByteView reply);

 private:
  SavedFile Write(const std::string& name, ByteView bytes);

  std::filesystem::path folder_;
  bool pictures_;
  int pictureCount_ = 0;
};

}  // namespace dedalctl
