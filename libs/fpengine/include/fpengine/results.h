#pragma once
// Result codes shared by the extraction (Fx*) and matching (Mc*) interfaces.
// 0 is success; every failure is negative so that callers may test "< 0" or "!= 0".

#define FP_OK 0
#define FP_E_NOT_INITIALISED (-1)   // FxInit / McInit was not called (or terminated)
#define FP_E_INVALID_ARGUMENT (-2)  // null pointer, bad purpose, bad handle, size out of range
#define FP_E_BAD_SAMPLE (-3)        // sample bytes malformed (header, length, limits)
#define FP_E_BUFFER_SIZE (-4)       // the caller's buffer size differs from the fixed size
#define FP_E_BAD_FEATURES (-5)      // feature set or template malformed, corrupt or of another kind
#define FP_E_NO_MEMORY (-6)         // allocation failed
#define FP_E_INTERNAL (-7)          // unexpected failure inside the engine
