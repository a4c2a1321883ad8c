#pragma once
// Environment frames of the reduction machine, as they lie on its environment stack: a header
// (parent, depth, bound: 16 bytes on a 64-bit platform) followed by `bound` entries, one record
// per frame. A frame whose abstraction's binders were merged behind those of an enclosing
// output abstraction has a MergedBinders word just before its header, so that the other
// frames (nearly all) need no room for that count. The release walk (release_env_strings) reads
// this layout too: an entry whose environment word is the string marker owns one reference to the
// string in value. The flag "value is a string" lives in the environment word (two constant
// markers instead of one marker and a flag), so that an entry is two words.

#include <cstdint>
#include <cstring>

namespace mivo {

struct Node;

struct EnvFrame {
  EnvFrame* parent;    // the environment the abstraction was met in; the root frame's own
  std::int32_t depth;  // the machine's output depth when the frame was made; ~depth (< 0)
                       // when a MergedBinders word lies before the frame
  std::int32_t bound;  // number of entries that follow
};

// The word before a merged frame: the binders of the enclosing output abstraction that come
// before the frame's own, as binders * 2 + 1. The release walk meets this word before the
// header and tells the two apart by the low bit: a frame begins with its parent pointer, which
// is aligned and so even.
struct MergedBinders {
  std::uintptr_t tagged;
};
inline MergedBinders merged_binders_word(std::int32_t binders) {
  return MergedBinders{(static_cast<std::uintptr_t>(binders) << 1) | 1};
}
inline bool is_merged_binders(const char* position) {
  std::uintptr_t word;
  std::memcpy(&word, position, sizeof word);
  return (word & 1) != 0;
}

// A frame's output depth, and the binders merged in front of its own (0 for most frames).
inline std::int32_t frame_depth(const EnvFrame* f) { return f->depth >= 0 ? f->depth : ~f->depth; }
inline std::int32_t frame_offset(const EnvFrame* f) {
  if (f->depth >= 0) return 0;
  return static_cast<std::int32_t>(reinterpret_cast<const MergedBinders*>(f)[-1].tagged >> 1);
}

// The constant markers: the environment word of an entry that holds a constant instead of a
// closure. Distinct addresses, never frames on a stack, side by side in one array so that
// telling a constant from a closure is one range test.
extern EnvFrame constant_markers[2];
inline EnvFrame& number_constant = constant_markers[0];
inline EnvFrame& string_constant = constant_markers[1];

union EnvValue {
  const Node* node;     // a closure's argument node
  std::int32_t number;  // a constant integer
  char* string;         // a constant string payload
};

struct EnvEntry {
  EnvFrame* env;   // a closure's environment, or &number_constant, or &string_constant
  EnvValue value;  // with &string_constant: a string payload, one reference owned by the entry
};
static_assert(sizeof(EnvEntry) == 2 * sizeof(void*), "an entry is two words");

inline bool entry_is_string(const EnvEntry* e) { return e->env == &string_constant; }
inline bool entry_is_constant(const EnvEntry* e) {
  return reinterpret_cast<std::uintptr_t>(e->env) -
             reinterpret_cast<std::uintptr_t>(constant_markers) <
         sizeof constant_markers;
}

inline EnvEntry* env_entries(EnvFrame* f) { return reinterpret_cast<EnvEntry*>(f + 1); }
inline std::uint32_t env_frame_size(std::int32_t bound) {
  return static_cast<std::uint32_t>(sizeof(EnvFrame) +
                                    static_cast<std::uint32_t>(bound) * sizeof(EnvEntry));
}

}  // namespace mivo
