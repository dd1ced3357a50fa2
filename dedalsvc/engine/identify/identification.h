#pragma once
// Identification in a class: the first fingerprint record, in load order, whose template the
// probe matches, and how many records a walk in that order compares up to it.

#include "blob.h"
#include "clases.h"
#include "gallery_search.h"

struct Identification {
  CHuella* Huella = nullptr;  // the matching record, null when none matches
  // Records with a template object up to and including the match; all of the class's when none
  // matches. Records without one are skipped, an empty template counts and never matches.
  int nVerify = 0;
  double Score = 0.0;  // the match's score; 0 when none matches
};

// Compares `probe` (the sample's verification feature set) with the class's records at the
// security level. With no probe nothing is handed to the matcher: every record with a template
// object counts as compared and none matches. The matched record's template object gets the
// score and its match mark (fOk).
Identification Identify(CClase& clase, CGallerySearch& search, const CBlob* probe, double level);
