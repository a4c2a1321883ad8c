#include "store/node.hpp"

#include <cstdint>
#include <cstdlib>

#include "output/channel.hpp"
#include "store/gc_block.hpp"
#include "store/memory_reserve.hpp"

namespace mivo {
namespace {

std::int64_t live_arrays = 0;

// Node kinds that a node can have: 0 to 4 and 6 to 8.
constexpr std::uint32_t kNodeKinds = (1u << APP) | (1u << LMB) | (1u << BV) | (1u << CON) |
                                     (1u << FUN) | (1u << NUM) | (1u << BOP) | (1u << STR);

}  // namespace

Stack* init_node_stack(NodeStack* ns, std::int32_t n) {
  ns->count = 0;
  return init_stack(&ns->stack, static_cast<std::uint32_t>(n) * sizeof(Node));
}

Node* grow_node_stack(NodeStack* ns) {
  Stack* s = &ns->stack;
  StackBlock* b = s->current;
  if (b == nullptr) {
    std::size_t size = s->block_size >= sizeof(Node) ? s->block_size : sizeof(Node);
    b = static_cast<StackBlock*>(reserve_malloc(sizeof(StackBlock)));
    auto* memory = static_cast<char*>(reserve_malloc(size));
    if (b == nullptr || memory == nullptr) out_of_memory();
    *b = StackBlock{nullptr, nullptr, memory + size, memory, memory};
    s->first = b;
    s->current = b;
    return reinterpret_cast<Node*>(memory);
  }
  // Doubling keeps the copies a growing stack costs to one per node in all; a large block is
  // moved by remapping its pages, not by copying them.
  std::size_t used = static_cast<std::size_t>(b->top - b->base) + sizeof(Node);
  std::size_t size = static_cast<std::size_t>(b->end - b->base);
  std::size_t grown = size * 2;
  if (grown / sizeof(Node) > static_cast<std::size_t>(INT32_MAX)) out_of_memory();
  auto* memory = static_cast<char*>(reserve_realloc(b->base, grown));
  if (memory == nullptr) out_of_memory();
  b->base = memory;
  b->end = memory + grown;
  b->top = memory + used;
  return reinterpret_cast<Node*>(b->top);
}

std::int32_t build_image(NodeStack* ns, Node** out) {
  std::int32_t count = ns->count;
  StackBlock* b = ns->stack.current;
  if (b == nullptr) {
    auto* nodes = static_cast<Node*>(std::malloc(0));
    if (nodes != nullptr) ++live_arrays;
    *out = nodes;
    return 0;
  }
  auto* nodes = reinterpret_cast<Node*>(b->base);
  for (std::int32_t i = 0; i < count; ++i) {
    auto kind = static_cast<std::uint8_t>(nodes[i].kind);
    if (kind > STR || ((kNodeKinds >> kind) & 1u) == 0) fatal(-1, "Generic error!\n");
  }
  // Trimming gives back the room of the last doubling; if it fails, the array stays larger.
  if (auto* trimmed =
          static_cast<Node*>(std::realloc(nodes, sizeof(Node) * static_cast<std::size_t>(count)))) {
    nodes = trimmed;
  }
  std::free(b);
  ns->stack.first = nullptr;
  ns->stack.current = nullptr;
  ns->count = 0;
  ++live_arrays;
  *out = nodes;
  return count;
}

void drop_node_stack(NodeStack* ns) {
  StackBlock* b = ns->stack.current;
  if (b != nullptr) {
    const auto* nodes = reinterpret_cast<const Node*>(b->base);
    for (std::int32_t i = 0; i < ns->count; ++i) {
      if (nodes[i].kind == STR) GCdec(node_string(nodes + i));
    }
    std::free(b->base);
    std::free(b);
    ns->stack.first = nullptr;
    ns->stack.current = nullptr;
  }
  ns->count = 0;
}

void free_nodes(Node* nodes) {
  if (nodes == nullptr) return;
  --live_arrays;
  std::free(nodes);
}

void free_image(Image* image) {
  GCimage(image);
  free_nodes(image->nodes);
  image->nodes = nullptr;
  image->count = 0;
  image->root = 0;
}

std::int64_t live_node_arrays() { return live_arrays; }

}  // namespace mivo
