#pragma once
// Names in a normal form unfolded into their definitions. The machine leaves a named term
// folded unless it is applied to all the arguments its abstraction takes, so the normal form
// of "two" alone is the name two; a comparison of values must see its definition instead.

#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

// Replaces every name of a stored lambda term in *image by a copy of that term (the old node
// array and its strings released); false, the image as it was, when it names none.
bool unfold_names(Image* image, const FunctTable* functs);

}  // namespace mivo
