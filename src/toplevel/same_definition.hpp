#pragma once
// Finding the stored definitions whose term is a given normal form. The printer names bound
// variables by their binders, so two terms print alike exactly when their images have the
// same shape: the comparison walks the two images, never their text.

#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

// Whether the terms at the two roots are the same term node for node (strings by content).
bool same_term(const Node* a, const Node* b);

// Prints "= name" (with up to a few names, comma-separated) when some lambda definition of
// functtable holds the same term as image; prints nothing otherwise. With up_to_eta (image
// being η-normal) a definition counts when its term is image once η-reduced.
void print_same_definitions(const Image* image, const FunctTable* functs, bool up_to_eta);

}  // namespace mivo
