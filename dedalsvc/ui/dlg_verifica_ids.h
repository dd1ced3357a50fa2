#pragma once
// Control ids of the verification dialog (the object names of its Qt controls).

namespace verifica {

inline constexpr int kIdIdentity = 1000;  // identity label and number
inline constexpr int kIdName = 1007;      // form of address and name
inline constexpr int kIdMismatch = 1002;  // the mismatch message, in yellow
inline constexpr int kIdPlace = 1025;     // instruction lines
inline constexpr int kIdWhichFinger = 1023;
inline constexpr int kIdOnReader = 1059;
inline constexpr int kIdTiming = 1043;       // duration of the server exchange
inline constexpr int kIdFingerprint = 1005;  // the live fingerprint picture
inline constexpr int kIdHands = 1018;        // the hands picture
inline constexpr int kIdLight1 = 1035;       // attempt lights
inline constexpr int kIdLight2 = 1037;
inline constexpr int kIdLight3 = 1039;
inline constexpr int kIdCancel = 2;  // the Cancelar button (the cancel command)

}  // namespace verifica
