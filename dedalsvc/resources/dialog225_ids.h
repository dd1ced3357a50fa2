#pragma once
// Control ids of dialog layout 225 (the object names of its Qt controls).

namespace dialogs {

inline constexpr int kIdMessage = 1025;
inline constexpr int kIdWait = 1002;
inline constexpr int kIdCancelar = 1045;
inline constexpr int kIdCounter = 1041;

}  // namespace dialogs
