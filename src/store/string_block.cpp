#include "store/string_block.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "store/env_frame.hpp"
#include "store/memory_reserve.hpp"
#include "store/node.hpp"
#include "store/work_stack.hpp"

#ifdef __SANITIZE_ADDRESS__
// String payloads are held by STR nodes, whose pointer words are packed 4-byte aligned, so the
// leak checker cannot see them and would call every string alive at exit a leak. The block
// account (live_string_blocks) is what the tests check instead.
extern "C" const char* __lsan_default_suppressions() { return "leak:mivo::allocate_block\n"; }
#endif

namespace mivo {

EnvFrame constant_markers[2]{};

namespace {

std::int64_t live_count = 0;

// The listed blocks, sorted by start (the refs word); end is one past the payload. lowest and
// highest bound them all, so that a position outside is told at once.
struct ListedBlock {
  char* start;
  char* end;
  char* text_end;  // a joined block's NUL (join_strings), which may have room after it; or null
};
ListedBlock* listed = nullptr;
std::size_t listed_count = 0;
std::size_t listed_room = 0;
char* lowest = nullptr;
char* highest = nullptr;

// The index of the first listed block whose start lies above p.
std::size_t listed_after(const char* p) {
  std::size_t lo = 0;
  std::size_t hi = listed_count;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (listed[mid].start <= p) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The record of the listed block holding position p, or null.
ListedBlock* listed_record(const char* p) {
  if (p < lowest || p >= highest) return nullptr;
  std::size_t i = listed_after(p);
  return i > 0 && p < listed[i - 1].end ? &listed[i - 1] : nullptr;
}

// The listed block holding position p, or null.
char* listed_block(const char* p) {
  ListedBlock* record = listed_record(p);
  return record != nullptr ? record->start : nullptr;
}

// The blocks are separate allocations sorted by start, so their ends are sorted too.
void reset_bounds() {
  lowest = listed_count > 0 ? listed[0].start : nullptr;
  highest = listed_count > 0 ? listed[listed_count - 1].end : nullptr;
}

// Lists a block; false (the block stays unlisted, its rests are copied) when the list cannot
// grow.
bool list_block(char* start, char* end) {
  if (listed_count == listed_room) {
    std::size_t room = listed_room == 0 ? 16 : 2 * listed_room;
    auto* grown = static_cast<ListedBlock*>(std::realloc(listed, room * sizeof(ListedBlock)));
    if (grown == nullptr) return false;
    listed = grown;
    listed_room = room;
  }
  std::size_t i = listed_after(start);
  std::memmove(listed + i + 1, listed + i, (listed_count - i) * sizeof(ListedBlock));
  listed[i] = ListedBlock{start, end, nullptr};
  ++listed_count;
  reset_bounds();
  return true;
}

void unlist_block(char* start) {
  std::size_t i = listed_after(start) - 1;
  std::memmove(listed + i, listed + i + 1, (listed_count - i - 1) * sizeof(ListedBlock));
  --listed_count;
  reset_bounds();
}

// The block's start (its refs word): from the list for a listed block, else found by walking
// back over the filler bytes.
char* block_start(char* payload) {
  if (char* start = listed_block(payload)) return start;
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

char* allocate_block(std::uint32_t length) {
  auto* start = static_cast<char*>(reserve_malloc(sizeof(std::int32_t) + std::size_t{length}));
  if (start == nullptr) return nullptr;
  store_refs(start, 1);
  ++live_count;
  char* payload = start + sizeof(std::int32_t);
  if (length >= kListedBytes) list_block(start, payload + length);
  return payload;
}

namespace {

// A joined block: listed, with its text's end known.
ListedBlock* joined_record(const char* s) {
  ListedBlock* record = listed_record(s);
  return record != nullptr && record->text_end != nullptr ? record : nullptr;
}

std::size_t text_length(const char* s, const ListedBlock* joined) {
  return joined != nullptr ? static_cast<std::size_t>(joined->text_end - s) : std::strlen(s);
}

// Whether the caller's reference to the block of record is the only one.
bool held_alone(const ListedBlock* record) { return load_refs(record->start) == 1; }

// A new block for a joined text of n bytes with about as much room again, half of it before
// the text and half after, so that further joins at either end go in place: the position to
// write the text at (its NUL included), or null when memory is out. An unlisted block (the
// list could not grow) gets its text at the payload's start and is not joined to.
char* allocate_joined(std::size_t n, bool with_room) {
  std::size_t room = with_room ? n : 0;
  std::size_t front = room / 2;
  if (n + 1 + room > std::numeric_limits<std::uint32_t>::max()) front = room = 0;
  char* payload = allocate_block(static_cast<std::uint32_t>(n + 1 + room));
  if (payload == nullptr && room != 0) {
    front = room = 0;  // no room for the room: the text alone
    payload = allocate_block(static_cast<std::uint32_t>(n + 1));
  }
  if (payload == nullptr) return nullptr;
  ListedBlock* record = listed_record(payload);
  if (record == nullptr) return payload;
  std::memset(payload, kFillerByte, front);
  record->text_end = payload + front + n;
  return payload + front;
}

}  // namespace

char* join_strings(char* s1, bool s1_held, char* s2) {
  ListedBlock* joined1 = joined_record(s1);
  ListedBlock* joined2 = joined_record(s2);
  std::size_t n1 = text_length(s1, joined1);
  std::size_t n2 = text_length(s2, joined2);
  if (joined2 != nullptr && held_alone(joined2) &&
      static_cast<std::size_t>(s2 - joined2->start) - sizeof(std::int32_t) >= n1) {
    std::memcpy(s2 - n1, s1, n1);  // s2's reference becomes the result's
    return s2 - n1;
  }
  if (s1_held && joined1 != nullptr && held_alone(joined1) &&
      static_cast<std::size_t>(joined1->end - joined1->text_end) > n2) {
    std::memcpy(joined1->text_end, s2, n2 + 1);
    joined1->text_end += n2;
    release_block(s2);
    retain_block(s1);
    return s1;
  }
  char* result = nullptr;
  if (n1 + n2 < std::numeric_limits<std::uint32_t>::max()) {
    if (n1 + n2 + 1 < kListedBytes) {
      result = allocate_block(static_cast<std::uint32_t>(n1 + n2 + 1));
    } else {
      result = allocate_joined(n1 + n2, joined1 != nullptr || joined2 != nullptr);
    }
  }
  if (result != nullptr) {
    std::memcpy(result, s1, n1);
    std::memcpy(result + n1, s2, n2 + 1);
  }
  release_block(s2);
  return result;
}

char* rest_in_place(char* s) {
  if (listed_block(s) != nullptr) return s + 1;
  if (block_refs(s) == 1) return write_filler(s);
  return nullptr;
}

char* permanent_empty_string() {
  // refs kPermanentRefs (all bits set), then the payload: the NUL alone.
  alignas(std::int32_t) static char block[sizeof(std::int32_t) + 1] = {'\xff', '\xff', '\xff',
                                                                       '\xff', '\0'};
  return block + sizeof(std::int32_t);
}

char* write_filler(char* position) {
  *position = static_cast<char>(kFillerByte);
  return position + 1;
}

std::int32_t* block_refs_position(char* payload) {
  // refs may lie unaligned once filler bytes move the payload; callers read it by value.
  return reinterpret_cast<std::int32_t*>(block_start(payload));
}

std::int32_t block_refs(char* payload) { return load_refs(block_start(payload)); }

std::int32_t retain_block(char* payload) {
  char* start = block_start(payload);
  std::int32_t refs = load_refs(start);
  if (refs == kPermanentRefs) return kPermanentRefs;
  assert(refs > 0);
  store_refs(start, refs + 1);
  return refs + 1;
}

void release_block(char* payload) {
  char* start = block_start(payload);
  std::int32_t refs = load_refs(start);
  if (refs == kPermanentRefs) return;
  assert(refs > 0);
  if (refs == 1) {
    --live_count;
    if (listed_block(start) == start) unlist_block(start);
    std::free(start);
    return;
  }
  store_refs(start, refs - 1);
}

void release_env_strings(StackBlock* block, char* limit) {
  char* frame = block->top;
  while (frame < limit) {
    if (is_merged_binders(frame)) frame += sizeof(MergedBinders);
    auto* header = reinterpret_cast<EnvFrame*>(frame);
    std::int32_t n = header->bound;
    EnvEntry* entry = env_entries(header);
    char* position = reinterpret_cast<char*>(entry);
    for (std::int32_t i = 0; i < n && position < limit; ++i) {
      if (entry_is_string(entry)) release_block(entry->value.string);
      ++entry;
      position = reinterpret_cast<char*>(entry);
    }
    frame = position;
  }
}

void release_image_strings(const Image* image) {
  if (image->nodes == nullptr) return;
  for (std::int32_t i = 0; i < image->count; ++i) {
    const Node* n = image->nodes + i;
    if (n->kind == STR) release_block(node_string(n));
  }
}

std::int64_t live_string_blocks() { return live_count; }

}  // namespace mivo
