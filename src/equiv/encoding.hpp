#pragma once
// Naming the value a normal form encodes: a Church numeral (lmb: f x . f (f x) is 2), a
// Church boolean (lmb: x y . x is true; lmb: x y . y is both false and 0), a Church pair of
// such values (lmb: f . f a b), a list of Church pairs ending in false (two pairs at least),
// and a list of the prelude's cons and nil whose elements are such values. Numbers, strings
// and the prelude's true and false count as values inside them. The walk is iterative and
// linear in the size of the term.

#include <string>

#include "store/node.hpp"

namespace mivo {

// The words for the value at root ("Church numeral 2", "list [1, true]"), or an empty text
// when it is no encoding, or a prelude list of numbers, strings and constructors only (its
// printed form says as much). With eta, lmb: f . f is also the numeral 1, which it is up to η.
std::string encoding_text(const Node* root, bool eta);

}  // namespace mivo
