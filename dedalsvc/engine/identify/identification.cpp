/*
 * Maps a gallery search result back to the class's record and its load-order count, and marks that
 * record's template as matched.
 */
#include "identification.h"

Identification Identify(CClase& clase, CGallerySearch& search, const CBlob* probe, double level) {
  Identification result;
  result.nVerify = clase.Compared();
  if (!probe) return result;
  const GalleryMatch match = search.FirstMatch(clase.Gallery(), probe->Bytes(), level);
  if (match.Position < 0) return result;
  CHuella& huella = clase.AtGalleryPos(match.Position);
  result.Huella = &huella;
  result.nVerify = clase.ComparedUpTo(match.Position);
  result.Score = match.Score;
  huella.Template->Score = match.Score;
  huella.Template->fOk = true;
  return result;
}
