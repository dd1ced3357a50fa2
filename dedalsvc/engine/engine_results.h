#pragma once
// Result codes of the program's own fingerprint operations. The libraries' codes (FP_E_* of the
// engine, RDR_E_* of the reader library) pass through unchanged; these are added by the program.

// A refused pattern or template-list operation (full list, no feature set, no template).
inline constexpr int E_FAIL = static_cast<int>(0x80004005u);
// The matching library reported a number of pre-registration sets outside 1..kMaxPreTemps.
inline constexpr int E_UNEXPECTED = static_cast<int>(0x8000FFFFu);
