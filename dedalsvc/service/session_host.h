#pragma once
// What the session, authenticate and processing requests read and write of the program. The
// program implements it over its process-wide state and hands it to the service at start-up;
// the service never reaches that state itself. Everything here is used on the window thread.

class CEstacion;
class CClases;

namespace service {

class CSessionHost {
 public:
  virtual ~CSessionHost() = default;

  // The station record.
  virtual CEstacion& Estacion() = 0;
  // The class table of persons and fingerprint records loaded by clients.
  virtual CClases& Clases() = 0;
  // The program's security level, used when a request asks for level 0.
  virtual double SecLevel() const = 0;
};

}  // namespace service
