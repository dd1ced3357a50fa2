/*
 * SetParam changes one field of `p` from a text assignment: the text before the first '=' is
 * looked up in two tables of pointers into the extraction, cylinder, match and enrolment sections
 * (floats first, then ints), and the number after it is written through the pointer found. All
 * four sections share one flat set of names, so a name picks exactly one field. It returns true
 * when a field was written. It returns false with no message when there is no '=', and false with
 * a message on stderr when the name is unknown; in both cases `p` is unchanged.
 */
#pragma once
// --set NAME=VALUE on the bench command lines: tries a parameter value without rebuilding.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "params.h"

namespace fpengine {

// `p` is changed in place, so callers can apply several assignments in turn; a later one for the
// same name wins.
inline bool SetParam(Params& p, const std::string& assignment) {
  // Only the first '=' splits, so "a=b=c" looks up "a" with the value text "b=c".
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = assignment.substr(0, eq);
  // atof reads a leading number and ignores what follows it ("1.5e-2x" gives 0.015). Text that
  // does not start with a number gives 0, and the field is still set, so "radius=abc" writes 0 and
  // returns true.
  const double v = std::atof(assignment.c_str() + eq + 1);
  // These short references only shorten the table entries. The pointers taken from them are used
  // within this call alone, while `p` is still alive.
  ExtractionParams& e = p.extraction;
  CylinderParams& c = p.cylinder;
  MatchParams& m = p.match;
  // The table is built anew on every call. Some names differ from the field they reach, as
  // "flow_agreement" does for an enrolment field; "template_minutiae" below reaches
  // enrolment.max_minutiae, while "max_minutiae" reaches the extraction field.
  const std::map<std::string, float*> floats = {
      {"reduce_average_scale", &e.reduce_average_scale},
      {"seg_rel_threshold", &e.seg_rel_threshold},
      {"seg_min_coherence", &e.seg_min_coherence},
      {"seg_abs_threshold", &e.seg_abs_threshold},
      {"seg_noise_factor", &e.seg_noise_factor},
      {"reliability_strength", &e.reliability_strength},
      {"min_ridge_strength", &e.min_ridge_strength},
      {"wet_level", &e.wet_level},
      {"wet_min_ridge_strength", &e.wet_min_ridge_strength},
      {"bridge_length", &e.bridge_length},
      {"bridge_angle", &e.bridge_angle},
      {"orient_sigma_blocks", &e.orient_sigma_blocks},
      {"along_step", &e.along_step},
      {"along_sigma", &e.along_sigma},
      {"across_sigma_periods", &e.across_sigma_periods},
      {"border_distance", &e.border_distance},
      {"short_ridge", &e.short_ridge},
      {"broken_ridge_distance", &e.broken_ridge_distance},
      {"broken_ridge_angle", &e.broken_ridge_angle},
      {"cluster_radius", &e.cluster_radius},
      {"crease_contrast", &e.crease_contrast},
      {"crease_distance", &e.crease_distance},
      {"crease_min_deviation", &e.crease_min_deviation},
      {"radius", &c.radius},
      {"sigma_s", &c.sigma_s},
      {"sigma_d", &c.sigma_d},
      {"contribution_threshold", &c.contribution_threshold},
      {"hull_margin", &c.hull_margin},
      {"min_valid_cells", &c.min_valid_cells},
      {"max_direction_difference", &m.max_direction_difference},
      {"min_common_cells", &m.min_common_cells},
      {"pairs_mu", &m.pairs_mu},
      {"relaxation_weight", &m.relaxation_weight},
      {"rho_distance_mu", &m.rho_distance_mu},
      {"rho_distance_tau", &m.rho_distance_tau},
      {"rho_angle_mu", &m.rho_angle_mu},
      {"rho_angle_tau", &m.rho_angle_tau},
      {"pair_distance", &m.pair_distance},
      {"pair_distance_growth", &m.pair_distance_growth},
      {"pair_angle", &m.pair_angle},
      {"period_rms", &m.period_rms},
      {"period_slope", &m.period_slope},
      {"period_low", &m.period_low},
      {"period_high", &m.period_high},
      {"overlap_radius", &m.overlap_radius},
      {"local_weight", &m.local_weight},
      {"prefilter_score", &m.prefilter_score},
      {"local_full", &m.local_full},
      {"flow_floor", &m.flow_floor},
      {"sparse_flow_floor", &m.sparse_flow_floor},
      {"flow_candidates", &m.flow_candidates},
      {"flow_search_below", &m.flow_search_below},
      {"flow_search_relaxation", &m.flow_search_relaxation},
      {"flow_search_angle", &m.flow_search_angle},
      {"flow_search_step", &m.flow_search_step},
      {"flow_search_reach", &m.flow_search_reach},
      {"flow_search_margin", &m.flow_search_margin},
      {"local_radius", &m.local_radius},
      {"local_prior", &m.local_prior},
      {"local_tolerance", &m.local_tolerance},
      {"same_alignment_angle", &m.same_alignment_angle},
      {"same_alignment_distance", &m.same_alignment_distance},
      {"flow_min_coherence", &e.flow_min_coherence},
      {"seg_ridge_share", &e.seg_ridge_share},
      {"seg_ridge_profile_share", &e.seg_ridge_profile_share},
      {"seg_ridge_smooth", &e.seg_ridge_smooth},
      {"flow_agreement", &p.enrolment.flow_agreement},
      {"merge_distance", &p.enrolment.merge_distance},
      {"merge_angle", &p.enrolment.merge_angle},
      {"bend_radius", &p.enrolment.bend_radius},
      {"bend_prior", &p.enrolment.bend_prior},
      {"anchor_distance", &p.enrolment.anchor_distance}};
  // Values for these fields are truncated toward zero by static_cast<int>: "3.9" gives 3 and
  // "-2.5" gives -2.
  const std::map<std::string, int*> ints = {
      {"along_taps", &e.along_taps},
      {"flow_search_alignments", &m.flow_search_alignments},
      {"flow_search_cells", &m.flow_search_cells},
      {"period_cells", &m.period_cells},
      {"trace_length", &e.trace_length},
      {"max_minutiae", &e.max_minutiae},
      {"speck_area", &e.speck_area},
      {"seg_shading_radius", &e.seg_shading_radius},
      {"seg_ridge_radius", &e.seg_ridge_radius},
      {"seg_ridge_frequencies", &e.seg_ridge_frequencies},
      {"crease_length", &e.crease_length},
      {"orient_normalise_radius", &e.orient_normalise_radius},
      {"orient_normalise_passes", &e.orient_normalise_passes},
      {"orient_blend", &e.orient_blend},
      {"crease_cell", &e.crease_cell},
      {"crease_window", &e.crease_window},
      {"min_pairs", &m.min_pairs},
      {"max_pairs", &m.max_pairs},
      {"first_look_max_pairs", &m.first_look_max_pairs},
      {"relaxation_iterations", &m.relaxation_iterations},
      {"relaxation_candidates", &m.relaxation_candidates},
      {"first_look_candidates", &m.first_look_candidates},
      {"seg_erode_blocks", &e.seg_erode_blocks},
      {"hypotheses", &m.hypotheses},
      {"min_overlap", &m.min_overlap},
      {"consolidation", &m.consolidation},
      {"hypotheses_by_relaxation", &m.hypotheses_by_relaxation},
      {"flow_cell", &e.flow_cell},
      {"refine_passes", &m.refine_passes},
      {"local_passes", &m.local_passes},
      {"local_min_pairs", &m.local_min_pairs},
      {"sparse_cylinders", &m.sparse_cylinders},
      {"symmetry", &m.symmetry},
      {"pass_over", &m.pass_over},
      {"template_minutiae", &p.enrolment.max_minutiae},
      {"min_anchors", &p.enrolment.min_anchors}};
  // Each name appears in only one table, so searching the float table first decides nothing.
  if (auto f = floats.find(name); f != floats.end()) {
    *f->second = static_cast<float>(v);
    return true;
  }
  if (auto i = ints.find(name); i != ints.end()) {
    *i->second = static_cast<int>(v);
    return true;
  }
  // Only the name is reported; the value text is ignored.
  std::fprintf(stderr, "unknown parameter %s\n", name.c_str());
  return false;
}

}  // namespace fpengine
