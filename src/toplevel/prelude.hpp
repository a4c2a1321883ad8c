#pragma once
// The built-in prelude: the algebras of truth values, integers, lists and strings, compiled
// into empty tables so that their constructor numbers are fixed, and the comparison results
// K and O, moved into lambdaexptable slots 0 and 1.

namespace mivo {

// Empties the tables and compiles the prelude. Ends the program with exit code 1 if the
// prelude does not compile as expected.
void init();

}  // namespace mivo
