/*
 * Holds the process's single CAppState, which is built on App()'s first call.
 */
#include "app_state.h"

#include "app_ui.h"

// These are defaulted here, where app_ui.h makes CAppUi complete, so that unique_ptr<CAppUi> can
// be destroyed.
CAppState::CAppState() = default;
CAppState::~CAppState() = default;

CAppState& App() {
  static CAppState state;
  return state;
}
