#pragma once
// The term graph. Every term is a graph of fixed-size Node records, built bottom-up on a
// NodeStack (nodes refer to each other by push index) and moved by build_image into one
// contiguous array, an Image (nodes refer to each other directly).
// Invariants:
// (1) Children are pushed before their parents, so every reference points to a lower index.
// (2) In an image a reference is the signed distance from the referring node to the node it
//     names (always negative); 0 is the null reference. References are thus 32-bit on a 64-bit
//     platform and an image can be moved or copied without rewriting it.
// (3) Every STR node owns one reference to its string block.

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
  FUN = 4,  // left: function table (there is one: functtable, stored as 0), right: 1-based entry
  NUM = 6,  // integer: left = value; real: left and right hold the 64-bit double
  BOP = 7,  // op: operator code; left, right: operands or null
  STR = 8,  // left and right hold the string payload (one reference owned by the node)
};

inline constexpr std::uint8_t kNumIsInteger = 1;  // bit 0 of flags on NUM nodes

struct Node {
  std::int8_t kind;
  std::int8_t op;        // operator code of a BOP node
  std::uint8_t flags;    // bit 0 on NUM nodes: 1 integer, 0 real
  std::int32_t left;     // first payload word
  std::int32_t right;    // second payload word; with left, room for a double or a pointer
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
inline std::int64_t node_number_bits(const Node* n) {
  std::int64_t bits;
  std::memcpy(&bits, &n->left, sizeof bits);
  return bits;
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

struct NodeStack {
  Stack stack;         // blocks of a whole number of nodes
  std::int32_t count;  // nodes pushed since the stack was last empty; the next push index
};

inline constexpr std::int32_t kNodesPerBlock = 512;

// Makes the node stack empty with blocks of n nodes; returns its work stack.
Stack* init_node_stack(NodeStack* ns, std::int32_t n);

// The pushes return the new node's index. Memory exhaustion ends the program with a message.
std::int32_t pushnd_APP(NodeStack* ns, std::int32_t function, std::int32_t argument);
std::int32_t pushnd_LMB(NodeStack* ns, std::int32_t binders, std::int32_t body);
std::int32_t pushnd_BV(NodeStack* ns, std::int32_t distance, std::int32_t position);
std::int32_t pushnd_CON(NodeStack* ns, std::int32_t constructor);
std::int32_t pushnd_FUN(NodeStack* ns, std::int32_t table, std::int32_t entry);
// integer_flag: bit 0 set (1 or -1) for an integer; low and high are the payload words.
std::int32_t pushnd_NUM(NodeStack* ns, std::int32_t integer_flag, std::int32_t low,
                        std::int32_t high);
std::int32_t pushnd_INT(NodeStack* ns, std::int32_t value);
std::int32_t pushnd_REAL(NodeStack* ns, double value);
// The node takes over the caller's reference to payload.
std::int32_t pushnd_STR(NodeStack* ns, char* payload);
// Operands are push indices or -1 for none.
std::int32_t pushnd_BOP(NodeStack* ns, std::int32_t op, std::int32_t first, std::int32_t second);

// Moves the pushed nodes into a new array (*out) in push order, converting references.
// Returns the number of nodes; 0 with *out null if the array cannot be allocated (the nodes
// then stay on the stack). An impossible kind ends the program with "Generic error!\n", -1.
std::int32_t build_image(NodeStack* ns, Node** out);

// Empties the node stack without building an image, releasing the strings of its STR nodes.
void drop_node_stack(NodeStack* ns);

// Frees an image's node array after releasing its strings, and empties the image.
void free_image(Image* image);

}  // namespace mivo
