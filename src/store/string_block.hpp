#pragma once
// Reference-counted blocks: the storage of every string value. A block is one allocation
// laid out as `refs` (a signed 32-bit count), zero or more filler bytes of value 127, and the
// payload handed out to holders. Holders keep the payload's position; `refs` is found by
// walking back over the filler bytes. A count of kPermanentRefs marks a permanent block.
// A block of kListedBytes or more is listed by address, and holders may keep a position
// inside its payload, the rest of the string after characters were taken off its front
// (rest_in_place): its refs is found in the list. Such a block is written after it was made
// only by join_strings, in its room and only while one holder has it, so a string walk by
// cases shares one block instead of copying the rest at every character.
// Invariant: the most significant byte of refs is never 127 (counts stay below 0x7F000000).

#include <cstdint>

namespace mivo {

struct Image;
struct EnvFrame;
struct StackBlock;

inline constexpr unsigned char kFillerByte = 127;

// The count of a block that is never freed: retaining or releasing it changes nothing.
inline constexpr std::int32_t kPermanentRefs = -1;

// A new block with refs 1 and a payload of length bytes (no filler); null if memory is out.
char* allocate_block(std::uint32_t length);

// A permanent empty string: the stand-in for a string whose block cannot be allocated.
char* permanent_empty_string();

inline constexpr std::uint32_t kListedBytes = 256;

// The rest of string s (not empty) without its first character, taking over the caller's
// reference: for a listed block, the position of the next character; for another block held
// only by the caller, s cut in place with a filler byte; null when the rest must be copied.
char* rest_in_place(char* s);

// s1 followed by s2 (the string operator "$+"): the caller gives up its reference to s2 and
// gets one to the result, null when memory is out (s2 is released all the same). s1 is only
// read, unless s1_held: the caller holds a reference to it, which it keeps.
// A result of kListedBytes or more is a joined block, whose text's end is listed with it; one
// that grows from another joined block gets as much room again, half before its text and
// half after. A joined block that the caller holds alone (s2, or s1 when held) with room for
// the other string is joined to in place, so that a chain of concatenations adding a little
// at either end copies each character a bounded number of times, not once per link.
char* join_strings(char* s1, bool s1_held, char* s2);

// Writes one filler byte at position and returns the next position.
char* write_filler(char* position);

// The position of the block's refs for a payload. Filler bytes can leave it unaligned: read
// it with std::memcpy, or use block_refs.
std::int32_t* block_refs_position(char* payload);

// The block's reference count (kPermanentRefs for a permanent block).
std::int32_t block_refs(char* payload);

// Takes a reference; returns the new count (kPermanentRefs for a permanent block).
std::int32_t retain_block(char* payload);

// Releases a reference; frees the whole block when the last one goes.
void release_block(char* payload);

// Releases the references held by the environment frames stored from block->top up to limit
// (block->end or the position of a frame).
void release_env_strings(StackBlock* block, char* limit);

// Releases the reference held by every STR node of the image (the node array stays).
void release_image_strings(const Image* image);

// Number of reference-counted blocks allocated and not yet freed (for the block account).
std::int64_t live_string_blocks();

}  // namespace mivo
