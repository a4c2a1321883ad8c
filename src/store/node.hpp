#pragma once
// The term graph. Every term is a graph of fixed-size Node records, built bottom-up on a
// NodeStack (nodes refer to each other by push index) and turned by build_image into one
// contiguous array, an Image (nodes refer to each other directly).
// Invariants:
// (1) Children are pushed before their parents, so every reference points to a lower index.
// (2) In an image a reference is the signed distance from the referring node to the node it
//     names (always negative); 0 is the null reference. References are thus 32-bit on a 64-bit
//     platform and an image can be moved or copied without rewriting it.
// (3) Every STR node owns one reference to its string block.
// (4) A node stack keeps its nodes in push order in one block that grows by doubling: since
//     pushed nodes are named by index, never by address, they may move when it grows, and
//     build_image hands the block over as the image's array (no copy, and an image costs no
//     memory beyond its node stack). A push stores a reference given by index as the distance
//     from the new node's index, which is what it is in the image, so that the block needs no
//     conversion.
// (5) An image is a tree but for BV nodes, which may hang under several parents: the machine
//     outputs one node for a run of equal variables (machine/machine_state.hpp,
//     SharedVariable). No other node is shared.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/work_stack.hpp"

namespace mivo {

// Node kinds. Kind 5 belongs to no node.
enum : std::int8_t {
  APP = 0,  // left: function part, right: argument
  LMB = 1,  // left: +n ("lmb:") or -n ("#lmb:") variables, right: body
  BV = 2,   // left: binder distance, right: position in the binder's variable list
  CON = 3,  // left: constructor number (0-based entry of constrtable)
  FUN = 4,  // right: 1-based functtable entry (left unused, 0)
  NUM = 6,  // integer: left = value; real: left and right hold the 64-bit double
  BOP = 7,  // op: operator code; left, right: operands or null
  STR = 8,  // left and right hold the string payload (one reference owned by the node)
};

inline constexpr std::uint8_t kNumIsInteger = 1;  // bit 0 of flags on NUM nodes

struct Node {
  std::int8_t kind;
  std::int8_t op;      // operator code of a BOP node
  std::uint8_t flags;  // bit 0 on NUM nodes: 1 integer, 0 real
  std::uint8_t spare;  // always 0, so that every byte of a node is defined
  std::int32_t left;   // first payload word
  std::int32_t right;  // second payload word; with left, room for a double or a pointer
};
static_assert(sizeof(Node) == 12, "nodes are packed three words wide");

// Payload accessors. A reference word holds the distance to the node it names (0: none).
inline const Node* node_left(const Node* n) { return n->left != 0 ? n + n->left : nullptr; }
inline const Node* node_right(const Node* n) { return n->right != 0 ? n + n->right : nullptr; }
inline bool num_is_integer(const Node* n) { return (n->flags & kNumIsInteger) != 0; }
inline double node_real(const Node* n) {
  double d;
  std::memcpy(&d, &n->left, sizeof d);
  return d;
}
inline char* node_string(const Node* n) {
  char* s;
  std::memcpy(&s, &n->left, sizeof s);
  return s;
}

// A compiled term. `nodes` is owned by whoever holds the image.
struct Image {
  std::int32_t root;   // index of the top node within nodes
  std::int32_t count;  // number of nodes
  Node* nodes;         // the node array (std::malloc'ed), or null
};

inline const Node* image_root(const Image* image) { return image->nodes + image->root; }

// The stack's one block, once a node is pushed, fills upward: its nodes lie in push order from
// `base`, `top` is the newest node and `end` the end of the room allocated. The block's record
// lies inside the NodeStack (a push reads its bounds there, with no pointer to follow), so a
// NodeStack is never copied; its work stack's first and current point at it while there is a
// block, and are null otherwise. The work-stack operations are not used on it; stack_empty and
// stack_top read it as on any work stack. `room_end` is where the last node that fits begins:
// a push compares the newest node against it, and a stack without a block has both null.
// A block that grows to kMappedNodeBytes or more moves into a mapping of its own
// (store/mapped_memory.hpp), in huge pages, and grows from there by remapping; each 2 MiB unit
// it reaches into is first filled with the pages of a block the pool holds resident, if there is
// one (room_end stops the pushes there too). Its image keeps the mapping, its pages past the last
// node given back, and free_nodes unmaps it.
struct NodeStack {
  Stack stack;         // first and current: &block, or null when there is no block
  StackBlock block;    // the one block's bounds, valid while stack.first is set
  char* room_end;      // block.end - sizeof(Node), or null when there is no block
  std::int32_t count;  // nodes pushed since the stack was last empty; the next push index
  bool mapped;         // the block lies in a mapping of its own, not in malloc's memory
  std::size_t whole;   // mapped: bytes of the mapping before its first unit filled from the
                       // pool (store/mapped_memory.hpp), SIZE_MAX when none was

  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
};

inline constexpr std::size_t kMappedNodeBytes = std::size_t{2} << 20;

inline constexpr std::int32_t kNodesPerBlock = 512;

// Makes the node stack empty, its block starting at n nodes; returns its work stack.
Stack* init_node_stack(NodeStack* ns, std::int32_t n);

// Room for the next node when the block is missing or full: allocates or doubles the block.
// When doubling fails even after the memory reserve is given back (which asks the machine to
// stop), the block grows by a step the reserve covers; only if that fails too does memory
// exhaustion end the program with a message.
Node* grow_node_stack(NodeStack* ns);

// Pushes a node given whole, written in one store; returns its index. The words its kind does
// not use are 0, so that images compare and hash alike. Pushing is the machine's output step,
// hence inline.
inline std::int32_t push_whole_node(NodeStack* ns, const Node& node) {
  Node* n;
  if (ns->block.top < ns->room_end) {
    ns->block.top += sizeof(Node);
    n = reinterpret_cast<Node*>(ns->block.top);
  } else {
    n = grow_node_stack(ns);
  }
  *n = node;
  return ns->count++;
}

// A reference by push index (-1: none) as the node at index i holds it: its distance, 0 for none.
inline std::int32_t index_to_distance(std::int32_t target, std::int32_t i) {
  return target < 0 ? 0 : target - i;
}

// The pushes return the new node's index. Memory exhaustion ends the program with a message.
inline std::int32_t push_app_node(NodeStack* ns, std::int32_t function, std::int32_t argument) {
  std::int32_t i = ns->count;
  return push_whole_node(
      ns, Node{APP, 0, 0, 0, index_to_distance(function, i), index_to_distance(argument, i)});
}
// Both parts are nodes pushed before (never -1), as in the machine's output: no tests for none.
inline std::int32_t push_app_of_pushed(NodeStack* ns, std::int32_t function,
                                       std::int32_t argument) {
  std::int32_t i = ns->count;
  return push_whole_node(ns, Node{APP, 0, 0, 0, function - i, argument - i});
}
inline std::int32_t push_lmb_node(NodeStack* ns, std::int32_t binders, std::int32_t body) {
  return push_whole_node(ns, Node{LMB, 0, 0, 0, binders, index_to_distance(body, ns->count)});
}
inline std::int32_t push_bv_node(NodeStack* ns, std::int32_t distance, std::int32_t position) {
  return push_whole_node(ns, Node{BV, 0, 0, 0, distance, position});
}
inline std::int32_t push_con_node(NodeStack* ns, std::int32_t constructor) {
  return push_whole_node(ns, Node{CON, 0, 0, 0, constructor, 0});
}
inline std::int32_t push_fun_node(NodeStack* ns, std::int32_t entry) {
  return push_whole_node(ns, Node{FUN, 0, 0, 0, 0, entry});
}
// integer_flag: bit 0 set (1 or -1) for an integer; low and high are the payload words.
inline std::int32_t push_num_node(NodeStack* ns, std::int32_t integer_flag, std::int32_t low,
                                  std::int32_t high) {
  return push_whole_node(ns,
                         Node{NUM, 0, static_cast<std::uint8_t>(integer_flag & 1), 0, low, high});
}
inline std::int32_t push_int_node(NodeStack* ns, std::int32_t value) {
  return push_whole_node(ns, Node{NUM, 0, kNumIsInteger, 0, value, 0});
}
inline std::int32_t push_real_node(NodeStack* ns, double value) {
  Node n{NUM, 0, 0, 0, 0, 0};
  std::memcpy(&n.left, &value, sizeof value);
  return push_whole_node(ns, n);
}
// The node takes over the caller's reference to payload.
inline std::int32_t push_str_node(NodeStack* ns, char* payload) {
  Node n{STR, 0, 0, 0, 0, 0};
  std::memcpy(&n.left, &payload, sizeof payload);
  return push_whole_node(ns, n);
}
inline constexpr std::int32_t kNoOperand = -1;  // a BOP node's operand that is not there
// Operands are push indices or kNoOperand for none.
inline std::int32_t push_bop_node(NodeStack* ns, std::int32_t op, std::int32_t first,
                                  std::int32_t second) {
  std::int32_t i = ns->count;
  return push_whole_node(ns, Node{BOP, static_cast<std::int8_t>(op), 0, 0,
                                  index_to_distance(first, i), index_to_distance(second, i)});
}

// Turns the pushed nodes into the image's array (*out), in push order: the stack's block
// becomes the array, trimmed to size, and the stack is empty again. Returns the number of nodes. An
// empty stack gives a fresh array of no nodes; 0 with *out null only if that cannot be allocated.
// An impossible kind ends the program with "Generic error!\n", -1.
std::int32_t build_image(NodeStack* ns, Node** out);

// Empties the node stack without building an image, releasing the strings of its STR nodes.
void drop_node_stack(NodeStack* ns);

// Frees a node array made by build_image (null is allowed). Every node array is freed here,
// so that the count of live arrays stays exact.
void free_nodes(Node* nodes);

// Frees an image's node array after releasing its strings, and empties the image.
void free_image(Image* image);

// Number of node arrays made by build_image and not yet freed (for the block account).
std::int64_t live_node_arrays();

}  // namespace mivo
