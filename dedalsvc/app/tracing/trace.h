#pragma once
// Trace lines for the log viewer KORVEX3. The viewer is looked for once, at start-up; without
// it every call returns at once. Texts are Windows-1252.

#include <cstdint>
#include <string>

// Looks for the viewer ("KORVEX3-Main", titled "KORVEX3 - capturando ...") and remembers it.
// `mirrorToStderr` also copies every line to standard error, with the local time in front.
// Lines logged before this call are dropped.
void FindLogViewer(bool mirrorToStderr);
// Forgets the viewer and the mirror (for tests).
void ForgetLogViewer();
bool LogViewerFound();

// One trace line, printf-style, cut at 255 bytes. The viewer that does not take a line within
// a short time loses it; the program never waits on it for long.
void LogMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%s [%.08lX]: %s" with the text, the code and the code's description, or "???".
void LogSysError(const char* text, std::uint32_t code);
// "-->SockError [%.08X]: %s" with the last error and the text, then the simple beep.
void SockError(const char* text);

// The low 32 bits of an address, for the trace lines that show objects as %.08X.
unsigned TraceId(const void* p);
