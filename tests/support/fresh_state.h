// Bringing a World back to its initial contents in place, so tests and
// fuzz targets keep one state (and its store) and reset it between cases.
#pragma once

#include "world/world.h"

namespace quorv::testing {

// Every field back to its initial value except the online table: clearing
// all of its entries costs more than a fuzz input, so the caller clears the
// entries it used (or all of them). A field added to World needs its
// line here.
void reset_all_but_online(World& s);

}  // namespace quorv::testing
