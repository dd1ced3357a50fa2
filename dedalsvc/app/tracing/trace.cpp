/*
 * Sends trace lines to a viewer window found once, and optionally mirrors them to standard error.
 * One process-wide sink holds the viewer target and the mirror flag: FindLogViewer fills it and
 * ForgetLogViewer clears it. LogMsg formats a line only when at least one destination is set, and
 * stamps it with the same current time for both.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

#include "logrecord/log_record.h"
#include "platform/copydata.h"
#include "platform/cp1252.h"
#include "platform/last_error.h"
#include "platform/user_prompt.h"

namespace {

constexpr const char* kViewerClass = "KORVEX3-Main";
constexpr const char* kViewerTitle = "KORVEX3 - capturando ...";

struct TraceSink {
  std::unique_ptr<platform::CopyDataTarget> viewer;  // null when the viewer was not found
  bool mirror = false;
};

TraceSink& Sink() {
  // A function-local static, built on first use, so no call depends on global construction order.
  static TraceSink sink;
  return sink;
}

void Mirror(std::time_t now, const std::string& text) {
  std::tm local{};
  // localtime_r fills the caller's tm instead of a shared buffer.
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  // Lines stay in Windows-1252 for the viewer and are converted to UTF-8 only for standard error.
  std::fprintf(stderr, "%s %s\n", stamp, platform::Cp1252ToUtf8(text).c_str());
}

}  // namespace

void FindLogViewer(bool mirrorToStderr) {
  auto& sink = Sink();
  sink.mirror = mirrorToStderr;
  auto viewer = std::make_unique<platform::CopyDataTarget>();
  // The target is kept only when Find succeeds; otherwise viewer stays null and LogViewerFound
  // reports false.
  if (viewer->Find(kViewerClass, kViewerTitle)) sink.viewer = std::move(viewer);
}

void ForgetLogViewer() {
  Sink().viewer.reset();
  Sink().mirror = false;
}

bool LogViewerFound() {
  return Sink().viewer != nullptr;
}

void LogMsg(const char* format, ...) {
  auto& sink = Sink();
  // Without either destination, the line is not even formatted.
  if (!sink.viewer && !sink.mirror) return;
  char text[logrecord::kMaxLogText + 1];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text would have had, while the buffer keeps at most
  // kMaxLogText bytes, so the clamp below gives a line of exactly kMaxLogText bytes for longer
  // text.
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A formatting error drops the line.
  if (n < 0) return;
  std::string line(text,
                   std::min<std::size_t>(static_cast<std::size_t>(n), logrecord::kMaxLogText));
  std::time_t now = std::time(nullptr);
  if (sink.viewer) {
    // The time goes into the record as a signed 32-bit value.
    sink.viewer->Send(logrecord::kLogRecordId,
                      logrecord::EncodeLogRecord(static_cast<std::int32_t>(now), line));
  }
  if (sink.mirror) Mirror(now, line);
}

void LogSysError(const char* text, std::uint32_t code) {
  const char* description = platform::ErrorText(code);
  LogMsg("%s [%.08lX]: %s", text, static_cast<unsigned long>(code),
         description[0] ? description : "???");
}

void SockError(const char* text) {
  LogMsg("-->SockError [%.08X]: %s", platform::GetLastError(), text);
  platform::MessageBeep(0);
}

unsigned TraceId(const void* p) {
  // On a 64-bit build the upper half of the address is dropped.
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}
