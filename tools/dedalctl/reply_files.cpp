/*
 * Writes the file a reply carries into the folder. The reply code picks the name, the same body
 * checks used for describing decide whether anything is written, and Write reports each outcome in
 * a SavedFile instead of throwing.
 */
#include "reply_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace dedalctl {

std::vector<SavedFile> ReplyFiles::Save(ByteView reply) {
  const std::string code = ReplyCode(reply);
  std::vector<SavedFile> saved;
  if (code == "05") {
    if (auto t = RegisteredTemplate(reply)) saved.push_back(Write("template.bin", *t));
  } else if (code == "09") {
    if (auto wsq = SizedBody(reply)) saved.push_back(Write("template.wsq", *wsq));
  } else if (pictures_ && (code == "02" || code == "15")) {
    if (auto picture = SizedBody(reply)) {
      char name[32];
      // Only well-formed picture replies raise the counter, and 02 and 15 share it: 001.bmp,
      // 002.wsq, 003.bmp.
      std::snprintf(name, sizeof name, "%03d.%s", ++pictureCount_, code == "02" ? "bmp" : "wsq");
      saved.push_back(Write(name, *picture));
    }
  }
  return saved;
}

SavedFile ReplyFiles::Write(const std::string& name, ByteView bytes) {
  SavedFile f{folder_ / name, bytes.size(), {}};
  std::error_code ec;
  // Runs for every file; an existing folder is no error, so only the first call creates anything.
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    f.Error = ec.message();
    return f;
  }
  // errno is cleared so a stale value is not reported. When the stream fails without setting it, a
  // generic message is used instead.
  errno = 0;
  std::ofstream out(f.Path, std::ios::binary | std::ios::trunc);
  if (out)
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, and a failure there is caught by the check below.
  if (out) out.close();
  if (!out) f.Error = errno ? std::strerror(errno) : "write failed";
  return f;
}

}  // namespace dedalctl
