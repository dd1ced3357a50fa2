#pragma once
// CDriver: the reader, extraction and matching libraries behind one process-wide object. It
// starts and stops them, keeps the feature-set sizes and the default security level, holds the
// extraction and matching contexts, and lists the attached readers. Everything runs on the
// thread of the message loop.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "blob.h"
#include "fpengine/fx.h"
#include "fpengine/mc.h"
#include "fpreader/rdr.h"
#include "lectores.h"

class CDriver {
 public:
  // Most pre-registration sets one registration template may take; a library that asks for
  // more (or for none) fails Begin.
  static constexpr int kMaxPreTemps = 10;

  CDriver() = default;
  ~CDriver();
  CDriver(const CDriver&) = delete;
  CDriver& operator=(const CDriver&) = delete;

  // The reader settings Begin hands to the reader library before starting it.
  void Configure(const RdrSettings& settings);
  const RdrSettings& ReaderSettings() const { return settings_; }
  // Starts the three libraries and reads the sizes, nPreTemps and DefSecLevel. 0 on success;
  // otherwise the first failing library code, or E_UNEXPECTED when nPreTemps is outside
  // 1 .. kMaxPreTemps.
  int Begin();
  // Stops the libraries (McTerminate, FxTerminate, RdrTerm; the reader list goes first). 0, or
  // the first failing terminate's code (the later ones are not run).
  int End();
  // Opens the extraction and the matching context (closing any open ones first). 0, or the
  // first failing code with both contexts closed.
  int GetContext();
  // Closes both contexts.
  void FreeContext();
  // Lists the readers afresh (the old list and its readers are gone) and selects the first:
  // returns it, or null with Lector cleared when none is attached.
  CLector* GetLector();
  // Replaces the reader list; returns its size.
  int RefreshLectores();
  // Sets the matching context's security level; the library's result.
  int SetSecurityLevel(double level);

  // Matches an enrolled template against a verification set on the matching context: 0 when
  // they match, -1 when they do not or the matcher fails (traced apart). `score` gets the
  // matcher's score (smaller is better).
  int Verify(const CBlob* enrolled, const CBlob* verification, double& score);
  // Extracts a feature set of `purpose` (FX_PURPOSE_*) and `size` bytes from a sample. 0 with
  // `out` holding the set, or 0 with `out` null when the image gave none; otherwise the
  // library's code. `quality` gets the quality code (0 on failure).
  int ExtractFeatures(const CBlob* sample, int purpose, int size, std::unique_ptr<CBlob>& out,
                      int& quality);
  // Consolidates nPreTemps pre-registration sets (szPreTemp bytes each) into a registration
  // template: 0 with `out` holding it, or 0 with `out` null when the sets did not agree;
  // otherwise the library's code (E_FAIL when the list does not hold nPreTemps sets).
  int GetRegTemplate(std::span<const std::uint8_t* const> preTemps, std::unique_ptr<CBlob>& out);
  // The sample's display picture, width x height grey bytes with rows top first, into
  // `pixels`. 0, or the library's code (FP_E_INVALID_ARGUMENT for sizes outside
  // 1 .. FX_DISPLAY_MAX_SIDE) with `pixels` empty.
  int GetImage(const CBlob* sample, int width, int height, std::vector<std::uint8_t>& pixels);

  // Whether nPreTemps is one the pattern operations can use.
  bool PreTempCountValid() const { return nPreTemps >= 1 && nPreTemps <= kMaxPreTemps; }

  FxHandle hFx = nullptr;            // extraction context, null when none
  McHandle hMc = nullptr;            // matching context, null when none
  int szPreTemp = 0;                 // bytes of a pre-registration feature set
  int szRegTemp = 0;                 // bytes of a registration template
  int szVerTemp = 0;                 // bytes of a verification feature set
  std::unique_ptr<CLectores> Lects;  // the current reader list, or null
  double DefSecLevel = 0.0;          // the matcher's default security level
  int nPreTemps = 0;                 // pre-registration sets that make one template
  CLector* Lector = nullptr;         // the selected reader (in Lects), or null

 private:
  void CloseContexts();

  RdrSettings settings_;
};

// The one driver of the process.
CDriver& Driver();
