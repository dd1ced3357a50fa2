#pragma once
// CAutentica: an authenticate request's command. Every sample is shown to the client as a
// picture and looked for among the fingerprint records of one class of the class table; the
// "11" result names the first record that matches, with its person.

#include <cstdint>
#include <string_view>

#include "clases.h"
#include "command.h"
#include "gallery_search.h"
#include "identification.h"
#include "sample.h"

class CAutentica : public CCommand {
 public:
  // Starts the selected reader's capture on hWnd. `clases`: the class table, which outlives
  // the command. `threads`: how many threads a search may use.
  CAutentica(CCommandLink& link, platform::HWND hWnd, CClases& clases,
             int threads = CGallerySearch::kMaxThreads);

  // Stores the request's fields and looks the class up by its exact name. When the table has
  // no such class the no-match result (quality 0, nVerify 0) is sent at once.
  void SetParams(double level, int width, int height, std::string_view clase,
                 std::uint8_t inTSSesion);
  // Replies "02" (or "15") with the picture, then "11" with the identification's result.
  // Without a class nothing is compared: the result is the no-match one with nVerify 0.
  void OnSample(const CSampleRecord& record) override;

  CClase* Clase = nullptr;  // not owned; null when the request named no loaded class

 private:
  // The "11" result: 17 bytes without a match; with one, the quality, score, mark, nVerify and
  // the record's person (RUT, Datos), finger and Info.
  int XmtResult(int quality, const Identification& found);

  CClases& clases_;
  CSample sample_;
  CGallerySearch search_;
};
