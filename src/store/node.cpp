#include "store/node.hpp"

#include <cstdlib>

#include "output/channel.hpp"
#include "store/gc_block.hpp"

namespace mivo {
namespace {

Node* push_node(NodeStack* ns, std::int8_t kind) {
  auto* n = static_cast<Node*>(push2(&ns->stack, sizeof(Node)));
  if (n == nullptr) out_of_memory();
  *n = Node{};  // fields a kind does not use are zero, so images compare and hash alike
  n->kind = kind;
  return n;
}

std::int32_t pushed(NodeStack* ns) { return ns->count++; }

// Converts a push index into the distance from element i (0: none).
std::int32_t to_distance(std::int32_t target, std::int32_t i) {
  return target < 0 ? 0 : target - i;
}

}  // namespace

Stack* init_node_stack(NodeStack* ns, std::int32_t n) {
  ns->count = 0;
  return init_stack(&ns->stack, static_cast<std::uint32_t>(n) * sizeof(Node));
}

std::int32_t pushnd_APP(NodeStack* ns, std::int32_t function, std::int32_t argument) {
  Node* n = push_node(ns, APP);
  n->left = function;
  n->right = argument;
  return pushed(ns);
}

std::int32_t pushnd_LMB(NodeStack* ns, std::int32_t binders, std::int32_t body) {
  Node* n = push_node(ns, LMB);
  n->left = binders;
  n->right = body;
  return pushed(ns);
}

std::int32_t pushnd_BV(NodeStack* ns, std::int32_t distance, std::int32_t position) {
  Node* n = push_node(ns, BV);
  n->left = distance;
  n->right = position;
  return pushed(ns);
}

std::int32_t pushnd_CON(NodeStack* ns, std::int32_t constructor) {
  Node* n = push_node(ns, CON);
  n->left = constructor;
  return pushed(ns);
}

std::int32_t pushnd_FUN(NodeStack* ns, std::int32_t table, std::int32_t entry) {
  Node* n = push_node(ns, FUN);
  n->left = table;
  n->right = entry;
  return pushed(ns);
}

std::int32_t pushnd_NUM(NodeStack* ns, std::int32_t integer_flag, std::int32_t low,
                        std::int32_t high) {
  Node* n = push_node(ns, NUM);
  n->flags = static_cast<std::uint8_t>(integer_flag & 1);
  n->left = low;
  n->right = high;
  return pushed(ns);
}

std::int32_t pushnd_INT(NodeStack* ns, std::int32_t value) {
  Node* n = push_node(ns, NUM);
  n->flags = kNumIsInteger;
  n->left = value;
  n->right = 0;
  return pushed(ns);
}

std::int32_t pushnd_REAL(NodeStack* ns, double value) {
  Node* n = push_node(ns, NUM);
  n->flags = 0;
  std::memcpy(&n->left, &value, sizeof value);
  return pushed(ns);
}

std::int32_t pushnd_STR(NodeStack* ns, char* payload) {
  Node* n = push_node(ns, STR);
  std::memcpy(&n->left, &payload, sizeof payload);
  return pushed(ns);
}

std::int32_t pushnd_BOP(NodeStack* ns, std::int32_t op, std::int32_t first, std::int32_t second) {
  Node* n = push_node(ns, BOP);
  n->op = static_cast<std::int8_t>(op);
  n->left = first;
  n->right = second;
  return pushed(ns);
}

std::int32_t build_image(NodeStack* ns, Node** out) {
  std::int32_t count = ns->count;
  auto* nodes = static_cast<Node*>(std::malloc(sizeof(Node) * static_cast<std::size_t>(count)));
  if (nodes == nullptr && count != 0) {
    *out = nullptr;
    return 0;
  }
  for (std::int32_t i = count - 1; i >= 0; --i) {
    Node* n = nodes + i;
    pop(&ns->stack, n, sizeof(Node));
    switch (n->kind) {
      case APP:
        n->left = to_distance(n->left, i);
        n->right = to_distance(n->right, i);
        break;
      case LMB: n->right = to_distance(n->right, i); break;
      case BOP:
        n->left = to_distance(n->left, i);
        n->right = to_distance(n->right, i);
        break;
      case BV:
      case CON:
      case FUN:
      case NUM:
      case STR: break;
      default: fatal(-1, "Generic error!\n");
    }
  }
  ns->count = 0;
  *out = nodes;
  return count;
}

void drop_node_stack(NodeStack* ns) {
  Node n;
  while (pop(&ns->stack, &n, sizeof(Node)) != nullptr) {
    if (n.kind == STR) GCdec(node_string(&n));
  }
  ns->count = 0;
}

void free_image(Image* image) {
  GCimage(image);
  std::free(image->nodes);
  image->nodes = nullptr;
  image->count = 0;
  image->root = 0;
}

}  // namespace mivo
