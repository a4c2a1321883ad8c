#include "equiv/unfold.hpp"

#include <utility>
#include <vector>

#include "output/channel.hpp"
#include "store/string_block.hpp"

namespace mivo {

namespace {

// The stored term a FUN node names, or null: a function by cases or a name not yet defined
// stays itself.
const Image* definition_of(const Node* n, const FunctTable* functs) {
  if (n->kind != FUN || n->right < 1 || n->right > functs->count) return nullptr;
  const FunctEntry& entry = entry_at(functs, EntryNumber{n->right});
  if (entry.kind != kFunctLambda || entry.image.nodes == nullptr) return nullptr;
  return &entry.image;
}

// Copies the term at root onto ns, children first, names of stored terms replaced by their
// terms when unfold is set (the copies of those are not unfolded again); returns the index of
// the copy's root.
std::int32_t copy_term(const Node* root, const FunctTable* functs, NodeStack* ns) {
  struct Frame {
    const Node* node;
    bool children_done;
    bool unfold;
  };
  std::vector<Frame> frames{{root, false, true}};
  std::vector<std::int32_t> done;
  auto take = [&done]() {
    std::int32_t i = done.back();
    done.pop_back();
    return i;
  };
  while (!frames.empty()) {
    Frame f = frames.back();
    frames.pop_back();
    const Node* n = f.node;
    const Image* definition = f.unfold ? definition_of(n, functs) : nullptr;
    if (definition != nullptr) {
      frames.push_back({image_root(definition), false, false});
      continue;
    }
    bool compound = n->kind == APP || n->kind == LMB || n->kind == BOP;
    if (compound && !f.children_done) {
      frames.push_back({n, true, f.unfold});
      if (n->right != 0) frames.push_back({node_right(n), false, f.unfold});
      if (n->kind != LMB && n->left != 0) frames.push_back({node_left(n), false, f.unfold});
      continue;
    }
    switch (n->kind) {
      case APP: {
        std::int32_t argument = take();
        done.push_back(push_app_node(ns, take(), argument));
        break;
      }
      case LMB: done.push_back(push_lmb_node(ns, n->left, take())); break;
      case BOP: {
        std::int32_t second = n->right != 0 ? take() : kNoOperand;
        std::int32_t first = n->left != 0 ? take() : kNoOperand;
        done.push_back(push_bop_node(ns, n->op, first, second));
        break;
      }
      case STR: {
        char* payload = node_string(n);
        retain_block(payload);
        done.push_back(push_str_node(ns, payload));
        break;
      }
      default: done.push_back(push_whole_node(ns, *n)); break;
    }
  }
  return done.back();
}

}  // namespace

bool unfold_names(Image* image, const FunctTable* functs) {
  bool names = false;
  for (std::int32_t i = 0; i < image->count && !names; ++i) {
    names = definition_of(image->nodes + i, functs) != nullptr;
  }
  if (!names) return false;
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  Image unfolded{copy_term(image_root(image), functs, &ns), 0, nullptr};
  unfolded.count = build_image(&ns, &unfolded.nodes);
  if (unfolded.nodes == nullptr) out_of_memory();
  free_image(image);
  *image = unfolded;
  return true;
}

}  // namespace mivo
