/*
 * Holds one CPersona, built on first use, for the whole process.
 */
#include "persona.h"

CPersona& Persona() {
  static CPersona persona;
  return persona;
}
