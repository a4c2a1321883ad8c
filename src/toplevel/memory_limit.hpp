#pragma once
// A bound on the program's address space, so that a reduction that would take all memory
// meets a failed allocation, and its message, instead of the system's out-of-memory killer,
// which ends the process without a word.

#include <cstdint>

// Set in an AddressSanitizer build, whose shadow memory needs a vast address space: gcc
// defines __SANITIZE_ADDRESS__, clang answers __has_feature(address_sanitizer) instead.
#if defined(__SANITIZE_ADDRESS__)
#define MIVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVO_ADDRESS_SANITIZER 1
#endif
#endif

namespace mivo {

// Room a bound must leave above the address space in use at start-up: the memory reserve
// (64 MiB, store/memory_reserve.cpp), the machine's first stack blocks, the watch thread's
// stack and the first growth of a term. With it every reduction that outgrows the bound meets
// a failed allocation with the reserve still held, and is abandoned with its message.
inline constexpr std::uint64_t kSessionHeadroom = std::uint64_t{96} << 20;

// Lowers the address-space limit to bytes, or to three quarters of the physical memory when
// bytes is 0 (never raises it). A bound below what the session needs (the address space in
// use and kSessionHeadroom) is refused: false, with a line on standard error that names the
// least bound; one above the physical memory is lowered to it, with a one-line note there.
// Does nothing in a sanitizer build, whose shadow memory needs a vast address space.
bool limit_memory(std::uint64_t bytes);

// Reads a size for --max-memory: a whole number of bytes, or of KiB, MiB, GiB or TiB with
// the suffix K, M, G or T (either case). False for anything else, 0 included. (In
// memory_size.cpp: the WebAssembly build leaves out the rest of this module.)
bool parse_memory_size(const char* text, std::uint64_t* bytes);

// Gives the memory freed by an abandoned or interrupted reduction back to the system.
void give_back_free_memory();

// The address space the process uses now, in bytes (0 if the system does not say).
std::uint64_t address_space_in_use();

// Lowers the address-space limit to bytes; false if the system refused.
bool limit_address_space(std::uint64_t bytes);

}  // namespace mivo
