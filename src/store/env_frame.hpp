#pragma once
// Environment frames of the reduction machine, as they lie on its environment stack: a header
// followed by `bound` entries, one record per frame. The release walk (GCenv_walk) reads this
// layout too: an entry whose is_string is set owns one reference to the string in value.

#include <cstdint>

namespace mivo {

struct Node;

struct EnvFrame {
  EnvFrame* parent;      // the environment the abstraction was met in
  std::int32_t depth;    // the machine's output depth when the frame was made
  std::int32_t bound;    // number of entries that follow
  std::int32_t offset;   // binders of an enclosing output abstraction merged in front
};

union EnvValue {
  const Node* node;      // a closure's argument node
  std::int32_t number;   // a constant integer
  char* string;          // a constant string payload
};

struct EnvEntry {
  EnvFrame* env;           // a closure's environment, or the machine's constant marker
  EnvValue value;
  std::int32_t is_string;  // 1: value is a string payload and the entry owns a reference
};

inline EnvEntry* env_entries(EnvFrame* f) { return reinterpret_cast<EnvEntry*>(f + 1); }
inline std::uint32_t env_frame_size(std::int32_t bound) {
  return static_cast<std::uint32_t>(sizeof(EnvFrame) +
                                    static_cast<std::uint32_t>(bound) * sizeof(EnvEntry));
}

}  // namespace mivo
