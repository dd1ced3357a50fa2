#include "app_session.h"

#include "app_state.h"

CEstacion& CAppSession::Estacion() {
  return *App().Estacion;
}

double CAppSession::SecLevel() const {
  return App().SecLevel;
}
