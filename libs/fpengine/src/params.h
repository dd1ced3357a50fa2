#pragma once
// Every tuning number of the engine, with its unit and the reason for its value.
// Distances are in pixels of the working image (kWorkingPpi); angles in radians.

namespace fpengine {

struct ExtractionParams {
  // --- Input ---
  int working_ppi = 500;        // ppi; public sets and most readers are 500 ppi
  int min_input_ppi = 300;      // ppi; below this ridges (about 0.45 mm apart) are under 6 px
  int max_input_ppi = 1000;     // ppi; above this the resampling would drop half the data
  int min_working_side = 64;    // px; smaller than about 3 mm holds no usable minutiae
  int max_working_side = 2048;  // px; 4 inches at 500 ppi: larger pictures are refused, so that
                                // one sample cannot ask for gigabytes of working planes
  // Reductions to below this share of the input's size (inputs over about 714 ppi) average it
  // over 2x2 first, else thin ridges alias; milder ones are only sampled (0.9 took 569-ppi
  // inputs too, blurring their ridges: fvc2002_db2_b's EER 3.22 -> 3.57 %).
  float reduce_average_scale = 0.7f;

  // --- Blocks ---
  int block = 8;  // px; the grid of orientation, segmentation and frequency

  // --- Segmentation mask ---
  float seg_rel_threshold = 0.18f;  // of the 95th percentile block deviation: foreground above
  float seg_abs_threshold = 5.0f;   // grey levels; a block below this deviation is background
  float seg_noise_factor = 1.5f;    // of the picture's pixel noise (std-dev): blocks varying no
                                    // more than the sensor's noise are background
  float seg_min_coherence = 0.18f;  // below: no ridge flow to follow (smudge, noise); 0.2: mean
                                    // EER 4.49 %, 0.18: 4.44 %, 0.15: 00db3 worse
  int seg_shading_radius = 0;       // px; the foreground's deviation is taken after removing
                                    // the local mean over this radius (0: on the picture). 8:
                                    // mean EER 4.44 -> 4.42 %, but a heavier impostor tail
                                    // (FNMR at 1e-5 after a refit worse on every set)
  int seg_close_blocks = 2;         // blocks; holes up to this size in the print are filled
  int seg_erode_blocks = 0;         // blocks; the rim of the print is unreliable
  float seg_min_component = 0.1f;   // of the largest component; smaller specks are dropped
  // Ridge pattern test (ridge_pattern.h): a block is print only where one sinusoid across its
  // flow, at a ridge period, explains seg_ridge_share of the grey variance (less the noise) in
  // a Gaussian window around it, or seg_ridge_profile_share of the variance of the profile
  // across the ridges (dotted, broken ridges); mean over the candidate blocks within
  // seg_ridge_smooth. fvc2000_db3_b's frame and textured background fail it. 0: no test (off:
  // at 0.2 / 0.4 the mean EER falls 3.740 -> 3.375 %, fvc2000_db3_b 6.07 -> 3.93 %, but
  // fvc2002_db3_b's 110_7 keeps 10 minutiae and an impostor pair reaches 0.2075, over 1e-5;
  // see the README's subsection on this mask).
  float seg_ridge_share = 0.0f;
  float seg_ridge_profile_share = 0.4f;
  float seg_ridge_smooth = 1.0f;   // blocks; sigma
  int seg_ridge_radius = 12;       // px; the window's Gaussian sigma is half of it: 1.6-5 periods
  int seg_ridge_frequencies = 11;  // tried, evenly from 1 / max_period to 1 / min_period

  // --- Creases (folds of dry or aged skin: light lines across the ridges) ---
  int crease_length = 0;              // px; a line this long (25: about three periods) must be
                                      // light along all of it: a valley's piece between two ridges
                                      // is not (0: off; see the README's tries)
  int crease_cell = 4;                // px; grid of the search (a crease is 3-8 px wide)
  float crease_contrast = 1.3f;       // local deviations above the local mean, on average along
                                      // the line (0.7-0.9 took true minutiae on every set)
  float crease_distance = 4.0f;       // px; minutiae this close to a crease cell are dropped
  int crease_window = 16;             // px; half the window of the local mean and deviation
  float crease_min_deviation = 4.0f;  // grey levels; flatter windows are not amplified (also
                                      // for orient_normalise_radius)

  // --- Orientation field ---
  int orient_normalise_radius = 0;  // px; the field is taken on the picture normalised over a
                                    // window this far each side (0: on the picture itself; 16:
                                    // FNMR at FMR 1 % lower on the hard sets, the mean EER not;
                                    // see the README's tries)
  int orient_normalise_passes = 1;  // box passes of the normalisation window (3: near Gaussian,
                                    // the centre weighing most; each box of radius / passes)
  int orient_blend = 0;  // with the normalised field: 0 it alone; 1 each block's doubled-angle
                         // vector of the two fields weighted by their coherences, the higher
                         // coherence kept; 2 its angles with the plain field's coherence;
                         // 3 the plain angles with its coherence
  float orient_sigma_blocks = 1.4f;  // blocks; smoothing of the doubled-angle vectors (~11 px):
                                     // more bends the field away from cores and deltas

  // --- Ridge frequency ---
  float min_period = 5.0f;         // px; 0.25 mm, below any adult ridge period at 500 ppi
  float max_period = 15.0f;        // px; 0.76 mm, above any adult ridge period
  float default_period = 9.0f;     // px; median adult ridge period at 500 ppi (~0.46 mm)
  int freq_block = 16;             // px; grid of the period estimate
  int freq_profile_length = 32;    // px; across the ridges, holds 2 to 6 periods
  int freq_profile_width = 13;     // px; along the ridges, averaged to remove noise
  float freq_smooth_sigma = 1.5f;  // freq blocks; the period changes slowly

  // --- Enhancement (oriented separable filter) ---
  int orientation_bins = 24;           // 7.5 degrees a bin: below the field's own error
  int along_taps = 7;                  // samples along the ridge
  float along_step = 1.5f;             // px between them: smooths over about 10 px of ridge
  float along_sigma = 3.5f;            // px; Gaussian weight along the ridge
  int across_half_taps = 7;            // samples each side across the ridge (1 px apart)
  float across_sigma_periods = 0.55f;  // periods; width of the Gabor envelope across ridges

  float min_ridge_strength = 0.2f;      // of the median block response; weaker blocks have no
                                        // ridges worth following (edge of contact, smudge)
  float wet_min_ridge_strength = 0.2f;  // the same in wet blocks (wet_level), where the narrow
                                        // valleys weaken the response (0.2: as elsewhere; 0.15:
                                        // mean EER 4.042 -> 4.001 %, FNMR at 1e-5 lower on three
                                        // sets, but fvc2004_db1's templates a pair worse; see
                                        // the README's tries)

  // --- Minutiae ---
  float border_distance = 7.0f;  // px from the mask edge; ridge ends there are cut-offs
  int trace_length = 12;         // px of skeleton followed from a minutia to take directions
                                 // (about 1.3 periods; 10 px: db1 EER 3.22 -> 2.85 %, others same)
  float short_ridge = 6.0f;      // px (0.3 mm, under a ridge period); a branch meeting another
                             // minutia sooner is a spur, bridge, lake or speck: both are dropped.
                             // 10 px (the walk's length) removed more true minutiae on all sets
  float wet_level = 0.2f;       // share of the way from the print's ridge grey to its valley grey;
                                // blocks darker on average are wet: the valleys there are thin and
                                // broken, the ridges joined across them (0: no wet blocks)
  float bridge_length = 14.0f;  // px (1.5 periods); in wet blocks two forks joined by a branch
                                // shorter than this, turned more than bridge_angle from the flow,
                                // are a bridge over a closed valley: both dropped (0: off).
                                // Mean EER of the seven sets 4.115 -> 4.042 %; everywhere
                                // instead of in wet blocks only: 4.157 %, fvc2000_db3 worse
  float bridge_angle = 0.785f;  // rad (45 degrees; 35 or 60: mean EER 4.145 / 4.075 %)
  float broken_ridge_distance = 12.0f;  // px; two facing endings this close are one broken ridge
                                        // (16: mean EER of the seven sets 4.81 %, 12: 4.63 %)
  float broken_ridge_angle = 0.6f;      // rad; tolerance of "facing" (about 35 degrees)
  float cluster_radius = 0.0f;        // px; minutiae this close to two others are dropped as noise;
                                      // 0 (off): at 10 px it cost true minutiae on every sample set
  float reliability_strength = 1.5f;  // relative ridge strength (1: the print's median block)
                                      // from which a minutia's reliability is not lowered;
                                      // 0: reliability from the flow's coherence alone (1.0:
                                      // more minutiae kept from weak areas, mean EER 4.63 %)
  int max_minutiae = 48;              // count kept in a feature set, best reliability first
  int speck_area = 24;                // px; ridge or valley specks below this are noise (16: mean
                                      // EER of the seven sets 5.25 %, 24: 4.85 %, 32: 5.15 %)

  // --- Quality (thresholds chosen on the three sample sets; see README) ---
  float q_min_foreground = 0.06f;      // of the image area; less is "no image"
  float q_min_foreground_mm2 = 20.0f;  // mm^2; less foreground is "no image"
  float q_light_level = 220.0f;        // grey level; ridges lighter than this: too light
  float q_dark_level = 50.0f;          // grey level; valleys (or a whole picture) darker: too dark
  float q_min_contrast = 12.0f;        // grey levels (std-dev of the print); below: low contrast
  float q_min_coherence = 0.28f;       // mean orientation coherence in the print; below: noisy
  float q_min_central_fraction = 0.25f;  // of the central window covered by the print
  float q_central_window = 0.5f;         // of width and height; the window around the image centre
  int q_min_minutiae = 12;               // below this, "too few minutiae"
  int min_minutiae_created = 6;          // below this no feature set is made at all

  // --- Ridge flow summary (kept in feature sets: the matcher compares flow in the overlap) ---
  int flow_cell = 16;               // px; two blocks, about 1.5 ridge periods
  float flow_min_coherence = 0.3f;  // below: the angle is too uncertain to compare
};

struct CylinderParams {
  float radius = 70.0f;   // px; neighbourhood of a minutia (about 3.5 mm, 7 ridges)
  float sigma_s = 7.0f;   // px; spatial spread of a neighbour's contribution
  float sigma_d = 0.45f;  // rad; directional spread (a 60-degree bin holds +-1.2 sigma)
  float contribution_threshold = 0.010f;  // a cell's bit is set above this summed contribution
  float hull_margin = 30.0f;     // px; cells farther than this outside the minutiae hull invalid
                                 // (45: fvc2004_db1 and fvc2000_db3 worse; 20: worse on five sets)
  float min_valid_cells = 0.6f;  // of the cells in the circle; fewer: the cylinder is unusable
  int min_neighbours = 2;        // contributing neighbours; fewer: the cylinder is unusable
};

struct MatchParams {
  float max_direction_difference = 1.5708f;  // rad; pairs turned more than this are not compared
  float min_common_cells = 0.6f;             // of the cells in the circle valid in both cylinders
  int min_pairs =
      6;  // pairs averaged for the score with few minutiae (4: mean EER 4.53 %, 6: 4.49)
  int max_pairs = 12;  // pairs averaged with many minutiae (12: mean EER 4.115 %, 14: 4.084, 16:
                       // 4.153, 20: 4.080, but 14-20 lose 1-3 genuine pairs a set at 1e-5)
  int first_look_max_pairs = 12;  // the same for the first look: its floor is set in its scale
  float pairs_mu = 20.0f;         // minutiae; midpoint of the sigmoid from min to max pairs
  float pairs_tau = 0.4f;         // 1/minutiae; its steepness
  int relaxation_iterations = 5;
  float relaxation_weight = 0.5f;  // share of its own similarity a pair keeps per iteration
  int relaxation_candidates = 24;  // pairs taken into relaxation (cost grows with its square)
  int first_look_candidates = 12;  // pairs relaxed by an identification's first look: fewer
                                   // than the full relaxation, and no weaker evidence (the
                                   // best pairs of a true match are its most consistent)
  // Compatibility of two pairs: distances and angles that two impressions of one finger keep.
  // 7 px (5 before): distorted prints keep their pairs consistent (mean EER 4.55 -> 4.53 %).
  float rho_distance_mu = 7.0f, rho_distance_tau = -1.6f;  // px, 1/px
  float rho_angle_mu = 0.2618f, rho_angle_tau = -24.0f;    // rad (15 deg), 1/rad
  float prefilter_score = 0.0f;  // mean best local similarity below which the sets are taken
                                 // as different without consolidation (0: never)
  // Global consolidation: the best pairs are alignment hypotheses; under each, minutiae of the
  // two sets that land on each other are paired.
  int hypotheses = 18;  // alignments tried (8: distorted prints' right one often missed; 16
                        // before the local pairing: mean EER 4.15 -> 4.12 %, 20 alike, 24 worse)
  // An alignment within this turn of one tried before, placing its anchor pair within this many
  // px of where that one does, pairs alike and is not tried again.
  float same_alignment_angle = 0.05f;    // rad (3 deg)
  float same_alignment_distance = 4.0f;  // px
  float pair_distance = 12.0f;           // px; tolerance near the anchor pair
  float pair_distance_growth = 0.08f;    // px per px from the anchor: skin stretches
  float pair_angle = 0.38f;      // rad (21.8 deg; 25 before the local pairing: 4.24 -> 4.15 %)
  float overlap_radius = 40.0f;  // px; a minutia with a counterpart this close is in the overlap
  int min_overlap = 13;          // minutiae; smaller overlaps count as this many (12 before the
                                 // local pairing; 13 with flow_candidates 0.7: mean EER 4.30 ->
                                 // 4.24 %)
  int hypotheses_by_relaxation = 1;  // 1: anchors in order of relaxed similarity, 0: local
  float local_weight = 0.0f;  // share of a paired minutia's weight set by its local similarity
  float local_full = 0.6f;    // local similarity that counts in full
  int consolidation = 2;      // 0 relaxation only, 1 pairing only, 2 geometric mean
  int refine_passes = 1;      // least-squares refits of the best alignment to its pairs (a second
                              // moved the rates by a pair either way and costs a pairing)
  // Ridge flow under an alignment: the minutia score is multiplied by the mean agreement of
  // the two orientation fields in the overlap (cos of twice the angle difference, 1 parallel),
  // rescaled so that `flow_floor` and below count as 0.
  float flow_floor = 0.3f;  // mean agreement that counts as none (1: flow not used)
  // A sparse print (fewer usable cylinders than this in either set: under twice min_pairs)
  // leaves the relaxation too few pairs to choose from and its right pair often among none of
  // them: every pair of minutiae within max_direction_difference is then an alignment
  // hypothesis, and the ridge flow takes the relaxation's place as the second evidence.
  int sparse_cylinders = 8;
  float sparse_flow_floor = 0.8f;  // mean flow agreement that counts as none in that case:
                                   // above the impostor medians (0.51-0.72), under the
                                   // genuine ones (0.93-0.97)
  // Which set a comparison takes first: 0 as given; 1 the first in an order of their contents
  // (the score is the same either way round, at no cost); 2 the mean of both ways (twice the
  // cost; for measuring).
  int symmetry = 1;
  // Pairing under local alignments (PairLocally): after the rigid alignment, each minutia is
  // moved by the displacement its paired neighbours within `local_radius` need (mean EER
  // 4.44 -> 4.30 %; see README).
  int local_passes = 1;          // 0: off; a second pass moved single pairs either way
  float local_radius = 75.0f;    // px; neighbours farther away do not count (60, 90: worse)
  float local_prior = 0.2f;      // weight of no displacement (a neighbour on the spot weighs 1)
  int local_min_pairs = 6;       // pairs needed to estimate displacements (4-5 and 7-8 worse)
  float local_tolerance = 1.0f;  // pairing tolerance scale once displaced (0.8, 1.15 worse)
  float flow_candidates = 0.7f;  // alignments whose pairing reaches this share of the best
                                 // are compared by their flow too (1: the best one only;
                                 // 0.5-0.7 alike, 0.8 worse)
  // 1: an alignment whose bound on the pairing cannot count is passed over before its pairs
  // are chosen, and the flow is compared in order of the bound while it can still give the
  // best; a pairing's candidates are sorted as integer keys and its choice stops once every
  // row is taken; an anchor's turn is taken once. 0: every alignment paired whole, the flow
  // compared under each, the candidates sorted as before and walked to the end. The scores are
  // the same to the bit either way (0 is for tests and measurements).
  int pass_over = 1;
  // Where no alignment of the minutiae gets a flow agreement of `flow_search_below` and the
  // relaxation is under `flow_search_relaxation`, the flow grids are searched for alignments of
  // their own (SearchFlowAlignments; 0: never). Mean EER 4.115 -> 3.969 %; flow 0.75, 0.85 and
  // 0.9 lower it less; the relaxation gate keeps the cost off most comparisons that pass an
  // identification's first look (0.016 and under lose a pair on fvc2000_db3_b).
  float flow_search_below = 0.8f;
  float flow_search_relaxation = 0.017f;
  int flow_search_alignments = 1;    // alignments taken from the search (at most 4; 2-3 alike)
  float flow_search_angle = 0.52f;   // rad; turns searched either way (30 deg)
  float flow_search_step = 0.105f;   // rad; between turns on the coarse grids (6 deg)
  float flow_search_reach = 160.0f;  // px; shifts searched around laying the centres together
  float flow_search_margin = 0.6f;   // agreement a cell must pass to add to an overlap's worth
  int flow_search_cells = 24;        // cells the overlap must hold
  // The ridge periods kept on the flow grids, compared cell by cell under the chosen alignment
  // (root mean square difference), put a factor on the score: 1 + period_slope x (period_rms -
  // the difference), within period_low..period_high, where at least period_cells cells hold a
  // period in both (0: never). Evidence that does not rest on the minutiae: two impressions of a
  // finger keep their periods within about 0.6 px, different fingers differ by 1.1-1.5 px
  // (medians). Mean EER 3.929 -> see README.
  int period_cells = 20;
  float period_rms = 0.5f;    // px
  float period_slope = 0.5f;  // 1/px
  float period_low = 0.8f;
  float period_high = 1.1f;
};

struct EnrolmentParams {
  double agreement_level = 1e-2;  // false-match rate at which each impression must match
  double pair_level = 1e-3;       // the same when only one impression agrees with the reference
  double template_level = 1e-4;   // the same against the template of two or more members
  float merge_distance = 12.0f;   // px; aligned minutiae closer than this are one minutia
  float merge_angle = 0.5236f;    // rad (30 deg)
  int max_minutiae = 64;          // count kept in a template
  float flow_agreement = 0.5f;    // length of the impressions' mean doubled-angle vector under
                                  // which their ridge flow disagrees (cell left empty)
  float bend_radius = 100.0f;     // px; anchors farther from a minutia do not move it (0: rigid)
  float bend_prior = 0.2f;        // weight of no displacement (an anchor on the spot weighs 1)
  float anchor_distance =
      20.0f;            // px; a placed minutia and a merged one farther apart are no anchor
  int min_anchors = 6;  // anchors needed to bend an impression
};

struct Params {
  ExtractionParams extraction;
  CylinderParams cylinder;
  MatchParams match;
  EnrolmentParams enrolment;
};

// The engine's parameters (compile-time defaults; no global mutable state).
inline const Params& DefaultParams() {
  static const Params params{};
  return params;
}

}  // namespace fpengine
