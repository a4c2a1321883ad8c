#pragma once
// η-reduction: lmb: x . M x becomes M when x does not occur in M. Only "lmb:" abstractions
// take part; a "#lmb:" abstraction waits for all its arguments at once, which its body alone
// does not, so it is never reduced. An abstraction of several variables loses them from the
// last: lmb: x y . f x y is f after two steps. Reductions are made innermost first, so one
// pass over a term leaves no η-redex (lmb: x . f (lmb: y . x y) becomes f).
// Invariant: an η step in a β-normal form leaves it β-normal, but for one case: a function by
// cases whose first argument becomes a constructor with exactly its arguments
// (F (lmb: x . succ n x) becomes F (succ n)); has_case_redex finds it.

#include <cstdint>

#include "store/node.hpp"
#include "tables/tables.hpp"

namespace mivo {

// Replaces *image by its η-normal form (the old node array and its strings released) and
// returns the number of η steps made; with none the image is left as it was. Memory
// exhaustion ends the program with a message, as any node push does.
std::int64_t eta_reduce(Image* image);

// Whether the term may hold an η-redex: false says it holds none, after one pass over its node
// array that allocates nothing.
bool may_have_eta_redex(const Image* image);

// A copy of the image's term in η-normal form; the image stays as it is.
Image eta_reduced_copy(const Image* image);

// Whether to is from after exactly one η step, at any position, up to the names of bound
// variables.
bool is_one_eta_step(const Image* from, const Image* to);

// Whether the term holds a function by cases applied to a constructor with exactly its
// arguments, for which the function has a case: a β-redex that the machine would reduce.
bool has_case_redex(const Image* image, const FunctTable* functs, const ConstrTable* constrs,
                    const LambdaExpTable* lambdas);

}  // namespace mivo
