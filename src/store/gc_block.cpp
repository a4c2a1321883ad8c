#include "store/gc_block.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "store/env_frame.hpp"
#include "store/memory_reserve.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

#ifdef __SANITIZE_ADDRESS__
// String payloads are held by STR nodes, whose pointer words are packed 4-byte aligned, so the
// leak checker cannot see them and would call every string alive at exit a leak. The block
// account (gc_live_blocks) is what the tests check instead.
extern "C" const char* __lsan_default_suppressions() { return "leak:mivo::GCalloc\n"; }
#endif

namespace mivo {

EnvFrame number_constant{};
EnvFrame string_constant{};

namespace {

std::int64_t live_blocks = 0;

// The block's start (its refs word), found by walking back over the filler bytes.
char* block_start(char* payload) {
  char* p = payload - 1;
  while (static_cast<unsigned char>(*p) == kFillerByte) --p;
  return p - (sizeof(std::int32_t) - 1);
}

std::int32_t load_refs(const char* start) {
  std::int32_t refs;
  std::memcpy(&refs, start, sizeof refs);
  return refs;
}

void store_refs(char* start, std::int32_t refs) { std::memcpy(start, &refs, sizeof refs); }

}  // namespace

char* GCalloc(std::uint32_t length) {
  auto* start = static_cast<char*>(reserve_malloc(sizeof(std::int32_t) + std::size_t{length}));
  if (start == nullptr) return nullptr;
  store_refs(start, 1);
  ++live_blocks;
  return start + sizeof(std::int32_t);
}

char* GCempty() {
  // refs -1 (permanent), then the payload: the NUL alone.
  alignas(std::int32_t) static char block[sizeof(std::int32_t) + 1] = {-1, -1, -1, -1, 0};
  return block + sizeof(std::int32_t);
}

char* GCmark(char* position) {
  *position = static_cast<char>(kFillerByte);
  return position + 1;
}

std::int32_t* GCrif(char* payload) {
  // refs may lie unaligned once filler bytes move the payload; callers read it by value.
  return reinterpret_cast<std::int32_t*>(block_start(payload));
}

std::int32_t GCrefs(char* payload) { return load_refs(block_start(payload)); }

std::int32_t GCinc(char* payload) {
  char* start = block_start(payload);
  std::int32_t refs = load_refs(start);
  if (refs == -1) return -1;
  assert(refs > 0);
  store_refs(start, refs + 1);
  return refs + 1;
}

void GCdec(char* payload) {
  char* start = block_start(payload);
  std::int32_t refs = load_refs(start);
  if (refs == -1) return;
  assert(refs > 0);
  if (refs == 1) {
    --live_blocks;
    std::free(start);
    return;
  }
  store_refs(start, refs - 1);
}

void GCenv_walk(StackBlock* block, char* limit) {
  char* frame = block->top;
  while (frame < limit) {
    auto* header = reinterpret_cast<EnvFrame*>(frame);
    std::int32_t n = header->bound;
    EnvEntry* entry = env_entries(header);
    char* position = reinterpret_cast<char*>(entry);
    for (std::int32_t i = 0; i < n && position < limit; ++i) {
      if (entry_is_string(entry)) GCdec(entry->value.string);
      ++entry;
      position = reinterpret_cast<char*>(entry);
    }
    frame = position;
  }
}

void GCimage(const Image* image) {
  if (image->nodes == nullptr) return;
  for (std::int32_t i = 0; i < image->count; ++i) {
    const Node* n = image->nodes + i;
    if (n->kind == STR) GCdec(node_string(n));
  }
}

std::int64_t gc_live_blocks() { return live_blocks; }

}  // namespace mivo
