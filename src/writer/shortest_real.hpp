#pragma once
// The shortest text of a double that reads back to the same value, as
// std::to_chars(first, last, value) writes it: the fewest significant digits, in fixed or in
// scientific notation, whichever is shorter (fixed on a tie). The C++ library of the
// WebAssembly build has no floating-point to_chars, so both builds write reals with this.

namespace mivo {

inline constexpr int kShortestRealRoom = 32;  // characters a finite double may need

// Writes the text of a finite value at out (kShortestRealRoom characters of room) and
// returns the end of it (no NUL is written).
char* write_shortest_real(double value, char* out);

}  // namespace mivo
