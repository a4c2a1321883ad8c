#include "toplevel/same_definition.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "equiv/compare.hpp"
#include "equiv/eta.hpp"
#include "output/channel.hpp"

namespace mivo {

namespace {

constexpr int kMaxNamesShown = 4;

// Whether two nodes agree in everything but the nodes they refer to.
bool same_node(const Node* a, const Node* b) {
  if (a->kind != b->kind || a->op != b->op || a->flags != b->flags) return false;
  switch (a->kind) {
    case APP:
    case BOP: return true;
    case LMB: return a->left == b->left;
    case STR: return std::strcmp(node_string(a), node_string(b)) == 0;
    default: return a->left == b->left && a->right == b->right;
  }
}

// The references a node of this kind holds in its left and right words.
bool refers_left(const Node* n) { return n->kind == APP || n->kind == BOP; }
bool refers_right(const Node* n) { return n->kind == APP || n->kind == LMB || n->kind == BOP; }

}  // namespace

bool same_term(const Node* a, const Node* b) {
  // An explicit stack: normal forms can nest far deeper than the native stack reaches.
  std::vector<std::pair<const Node*, const Node*>> pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    if (!same_node(x, y)) return false;
    if (refers_left(x)) pending.emplace_back(node_left(x), node_left(y));
    if (refers_right(x)) pending.emplace_back(node_right(x), node_right(y));
  }
  return true;
}

namespace {

// Whether the stored term is image once η-reduced.
bool same_up_to_eta(const Image* image, const Image* stored) {
  if (!may_have_eta_redex(stored)) return alpha_equal(image_root(image), image_root(stored));
  Image reduced = eta_reduced_copy(stored);
  bool same = alpha_equal(image_root(image), image_root(&reduced));
  free_image(&reduced);
  return same;
}

}  // namespace

void print_same_definitions(const Image* image, const FunctTable* functs, bool up_to_eta) {
  int shown = 0;
  for (std::int32_t i = 0; i < functs->count; ++i) {
    const FunctEntry& entry = functs->entries[i];
    if (entry.kind != kFunctLambda || entry.image.nodes == nullptr) continue;
    bool same = same_term(image_root(image), image_root(&entry.image)) ||
                (up_to_eta && same_up_to_eta(image, &entry.image));
    if (!same) continue;
    if (shown == kMaxNamesShown) {
      channel_printf(", ...");
      break;
    }
    channel_printf(shown == 0 ? "= %s" : ", %s", entry.name);
    ++shown;
  }
  if (shown > 0) channel_printf("\n");
}

}  // namespace mivo
