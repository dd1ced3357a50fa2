#pragma once
// The program's side of the session requests: the process-wide state they read and write.

#include "clases.h"
#include "session_host.h"

class CAppSession final : public service::CSessionHost {
 public:
  CEstacion& Estacion() override;
  CClases& Clases() override { return clases_; }
  double SecLevel() const override;

 private:
  CClases clases_;  // lives as long as the program's loop
};
