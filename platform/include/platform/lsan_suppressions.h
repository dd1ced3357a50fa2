#pragma once
// Include in exactly one file of a Qt GUI program. Under LeakSanitizer, allocations that
// system libraries keep for the life of the process are not reported as our leaks.

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libdbus\n";
}
#endif
