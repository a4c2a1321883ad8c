#include "store/node.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "output/channel.hpp"
#include "store/mapped_memory.hpp"
#include "store/memory_reserve.hpp"
#include "store/string_block.hpp"

namespace mivo {
namespace {

std::int64_t live_arrays = 0;

// 1 for each kind byte that no node can have (5, and everything above STR), read as unsigned.
constexpr std::array<std::uint8_t, 256> kImpossibleKind = [] {
  std::array<std::uint8_t, 256> impossible{};
  impossible.fill(1);
  for (std::int8_t kind : {APP, LMB, BV, CON, FUN, NUM, BOP, STR}) {
    impossible[static_cast<std::uint8_t>(kind)] = 0;
  }
  return impossible;
}();

// A node array in a mapping of its own starts after this header, which links it into the list
// of such arrays: free_nodes finds it there. The header keeps the nodes 8-byte aligned.
struct MappedArray {
  MappedArray* prev;
  MappedArray* next;
  std::size_t bytes;    // the mapping's size as asked for: header and nodes
  std::size_t padding;  // keeps the header a multiple of 8 bytes where words are 4 (wasm32)
};
constexpr std::size_t kHeader = sizeof(MappedArray);
static_assert(kHeader % 8 == 0, "nodes after the header stay aligned");

MappedArray* mapped_arrays = nullptr;

// A node stack without a block: no room at all, so that a push finds by its one compare that
// it must allocate.
void forget_block(NodeStack* ns) {
  ns->whole = SIZE_MAX;
  ns->stack.first = nullptr;
  ns->stack.current = nullptr;
  ns->block = StackBlock{};
  ns->room_end = nullptr;
}

MappedArray* header_of(char* nodes) { return reinterpret_cast<MappedArray*>(nodes - kHeader); }

std::uintptr_t unit_of(const char* p) {
  return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t{kHugePageBytes} - 1);
}

// Where the pushes stop: at the end of the block, and in a mapped block also where the next
// node would reach into the next 2 MiB unit, so that grow_node_stack can fill that unit with
// pages the pool holds before the first byte is written to it. A push goes on while top is
// below room_end, that is while the node after the newest ends inside the bound.
void set_room_end(NodeStack* ns) {
  char* end = ns->block.end;
  ns->room_end = end - sizeof(Node);
  if (!ns->mapped) return;
  char* top = ns->block.top;
  char* unit_end = top + (unit_of(top + sizeof(Node) - 1) + kHugePageBytes -
                          reinterpret_cast<std::uintptr_t>(top));
  if (unit_end < end) ns->room_end = unit_end - (2 * sizeof(Node) - 1);
}

// The node at node is the first to reach into a unit of the mapped block: a unit no byte was
// written to gets the pages of a block the pool holds, if it has one (else its pages are faulted
// in fresh as the nodes fill it).
void enter_unit(NodeStack* ns, char* node) {
  std::uintptr_t unit = unit_of(node + sizeof(Node) - 1);
  if (unit < reinterpret_cast<std::uintptr_t>(node)) return;
  if (!fill_unit(reinterpret_cast<void*>(unit))) return;
  auto mapping = reinterpret_cast<std::uintptr_t>(header_of(ns->block.base));
  auto at = static_cast<std::size_t>(unit - mapping);
  if (at < ns->whole) ns->whole = at;
}

// The block's bounds, after it was allocated or moved.
void set_block(NodeStack* ns, char* base, char* top, char* end) {
  ns->block = StackBlock{nullptr, nullptr, end, base, top, base};
  ns->stack.first = &ns->block;
  ns->stack.current = &ns->block;
  set_room_end(ns);
}

// The smallest growth of a block: one the memory reserve covers once it is given back.
constexpr std::size_t kLeastGrowth = std::size_t{1} << 20;

// The block's memory moved to size bytes of room for nodes (used bytes of it kept), or null.
char* resize_block(NodeStack* ns, char* base, std::size_t used, std::size_t old_size,
                   std::size_t size) {
  if (ns->mapped) {
    auto* mapping = static_cast<char*>(
        remap_memory(header_of(base), kHeader + old_size, kHeader + size, ns->whole));
    return mapping != nullptr ? mapping + kHeader : nullptr;
  }
  if (size < kMappedNodeBytes) return static_cast<char*>(reserve_realloc(base, size));
  auto* mapping = static_cast<char*>(map_memory(kHeader + size));
  if (mapping == nullptr) return nullptr;
  std::memcpy(mapping + kHeader, base, used);
  std::free(base);
  ns->mapped = true;
  ns->whole = SIZE_MAX;
  return mapping + kHeader;
}

void free_block_memory(NodeStack* ns, char* base, std::size_t size) {
  if (ns->mapped) {
    unmap_memory(header_of(base), kHeader + size);
  } else {
    std::free(base);
  }
}

}  // namespace

Stack* init_node_stack(NodeStack* ns, std::int32_t n) {
  ns->count = 0;
  ns->mapped = false;
  Stack* s = init_stack(&ns->stack, static_cast<std::uint32_t>(n) * sizeof(Node));
  forget_block(ns);
  return s;
}

Node* grow_node_stack(NodeStack* ns) {
  Stack* s = &ns->stack;
  if (s->first == nullptr) {
    std::size_t size = s->block_size >= sizeof(Node) ? s->block_size : sizeof(Node);
    auto* memory = static_cast<char*>(reserve_malloc(size));
    if (memory == nullptr) out_of_memory();
    set_block(ns, memory, memory, memory + size);
    ns->mapped = false;
    return reinterpret_cast<Node*>(memory);
  }
  StackBlock* b = &ns->block;
  char* next = b->top + sizeof(Node);
  if (ns->mapped && b->end - next >= static_cast<std::ptrdiff_t>(sizeof(Node))) {
    enter_unit(ns, next);  // the push stopped at a unit, not at the end
    b->top = next;
    set_room_end(ns);
    return reinterpret_cast<Node*>(next);
  }
  // Doubling keeps the copies a growing stack costs to one per node in all; a large block is
  // moved by remapping its pages, not by copying them. When memory is out, the reserve given
  // back (the machine then stops at its next turn) covers the least growth instead.
  std::size_t used = static_cast<std::size_t>(b->top - b->base) + sizeof(Node);
  std::size_t size = static_cast<std::size_t>(b->end - b->base);
  std::size_t grown = size * 2;
  if (grown / sizeof(Node) > static_cast<std::size_t>(INT32_MAX)) {
    grown = static_cast<std::size_t>(INT32_MAX) * sizeof(Node);
    if (grown <= size) out_of_memory();
  }
  char* memory = resize_block(ns, b->base, used, size, grown);
  if (memory == nullptr) {
    grown = size + kLeastGrowth / sizeof(Node) * sizeof(Node);
    memory = resize_block(ns, b->base, used, size, grown);
  }
  if (memory == nullptr) out_of_memory();
  set_block(ns, memory, memory + used, memory + grown);
  if (ns->mapped) enter_unit(ns, memory + used);
  return reinterpret_cast<Node*>(memory + used);
}

std::int32_t build_image(NodeStack* ns, Node** out) {
  std::int32_t count = ns->count;
  const StackBlock* b = &ns->block;
  if (ns->stack.first == nullptr) {
    auto* nodes = static_cast<Node*>(std::malloc(0));
    if (nodes != nullptr) ++live_arrays;
    *out = nodes;
    return 0;
  }
  auto* nodes = reinterpret_cast<Node*>(b->base);
  // One pass that ORs a table entry per node, branching once at its end: a branch per node was
  // a tenth of the time of a reduction with a large normal form. Unrolled, since the loop's own
  // count and test were then as dear as the OR.
  std::uint8_t impossible = 0;
#pragma GCC unroll 4
  for (std::int32_t i = 0; i < count; ++i) {
    impossible |= kImpossibleKind[static_cast<std::uint8_t>(nodes[i].kind)];
  }
  if (impossible != 0) fatal(-1, "Generic error!\n");
  // Trimming gives back the room of the last doubling; if it fails, the array stays larger.
  std::size_t bytes = sizeof(Node) * static_cast<std::size_t>(count);
  if (ns->mapped) {
    std::size_t size = static_cast<std::size_t>(b->end - b->base);
    auto* array = static_cast<MappedArray*>(header_of(b->base));
    if (auto* trimmed =
            static_cast<MappedArray*>(remap_memory(array, kHeader + size, kHeader + bytes))) {
      array = trimmed;
    } else {
      bytes = size;
    }
    discard_unused_tail(array, kHeader + sizeof(Node) * static_cast<std::size_t>(count),
                        kHeader + bytes);
    *array = MappedArray{nullptr, mapped_arrays, kHeader + bytes, 0};
    if (mapped_arrays != nullptr) mapped_arrays->prev = array;
    mapped_arrays = array;
    nodes = reinterpret_cast<Node*>(reinterpret_cast<char*>(array) + kHeader);
  } else if (auto* trimmed = static_cast<Node*>(std::realloc(nodes, bytes))) {
    nodes = trimmed;
  }
  forget_block(ns);
  ns->count = 0;
  ns->mapped = false;
  ++live_arrays;
  *out = nodes;
  return count;
}

void drop_node_stack(NodeStack* ns) {
  const StackBlock* b = &ns->block;
  if (ns->stack.first != nullptr) {
    const auto* nodes = reinterpret_cast<const Node*>(b->base);
    for (std::int32_t i = 0; i < ns->count; ++i) {
      if (nodes[i].kind == STR) release_block(node_string(nodes + i));
    }
    free_block_memory(ns, b->base, static_cast<std::size_t>(b->end - b->base));
    forget_block(ns);
  }
  ns->count = 0;
  ns->mapped = false;
}

void free_nodes(Node* nodes) {
  if (nodes == nullptr) return;
  --live_arrays;
  for (MappedArray* a = mapped_arrays; a != nullptr; a = a->next) {
    if (reinterpret_cast<char*>(a) + kHeader != reinterpret_cast<char*>(nodes)) continue;
    if (a->prev != nullptr) a->prev->next = a->next;
    if (a->next != nullptr) a->next->prev = a->prev;
    if (mapped_arrays == a) mapped_arrays = a->next;
    unmap_memory(a, a->bytes);
    return;
  }
  std::free(nodes);
}

void free_image(Image* image) {
  release_image_strings(image);
  free_nodes(image->nodes);
  image->nodes = nullptr;
  image->count = 0;
  image->root = 0;
}

std::int64_t live_node_arrays() { return live_arrays; }

}  // namespace mivo
