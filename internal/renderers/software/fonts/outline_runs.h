// The coverage runs of several parts of a glyph outline from one walk of it: the
// rasteriser behind large glyphs, whose parts (the tiles a window shows) would each cost a
// walk of every edge, and, with FreeType's rasteriser, a walk of every edge's whole length
// for every band of a few dozen rows it works in.
//
// Its cells are FreeType's smooth rasteriser's: the same cover and area for each cell an
// edge crosses, the same flattening of curves, the same coverage from them, so that a part
// has the pixels FreeType gives the outline clipped to it. Edges are walked only across the
// rows the parts reach (an edge's cells on a row do not depend on where it was entered),
// and cells left of the parts are folded into one column, as FreeType clips.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "renderers/software/draw_functions/coverage_runs.h"

struct FT_Outline_;

namespace i_tarno_renderer_software {

// The largest outline, in pixels from its origin on either axis, that is rasterised; its
// cells' arithmetic stays within 64 bits.
inline constexpr std::int64_t kLargestOutline = std::int64_t{1} << 22;

// The runs of each of `parts` (whole pixels of the outline, 26.6, y up) in one walk of
// `outline`: rows from the part's top, as wide and high as the part; null for an empty
// part, one wider or higher than 32767 pixels, or an outline reaching past
// `kLargestOutline`. The outline's points should not be negative: FreeType's decomposer
// halves sums of coordinates towards zero, so only there is a glyph's coverage the same
// wherever its origin lies.
std::vector<std::shared_ptr<const CoverageRuns>> rasterise_outline_parts(const FT_Outline_& outline,
                                                                         std::span<const GlyphWindow> parts);

}  // namespace i_tarno_renderer_software
