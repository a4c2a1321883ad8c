#include "equiv/eta.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "equiv/compare.hpp"
#include "equiv/term_view.hpp"
#include "output/channel.hpp"
#include "store/string_block.hpp"

namespace mivo {

namespace {

constexpr std::int32_t kNone = -1;

// How the nodes of an image hang together, seen from its root.
enum class Shape : std::uint8_t {
  kTree,          // every node is reached once
  kSharedLeaves,  // some BV node is reached from several parents (the machine's output)
  kSharedInner,   // some other node is: nothing builds one
};

// One walk from the root that stops at each node met before, so that it is linear in the
// image however much is shared.
Shape shape_of(const Image* image) {
  std::vector<bool> seen(static_cast<std::size_t>(image->count), false);
  std::vector<const Node*> pending{image_root(image)};
  Shape shape = Shape::kTree;
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    auto index = static_cast<std::size_t>(n - image->nodes);
    if (seen[index]) {
      if (n->kind != BV) return Shape::kSharedInner;
      shape = Shape::kSharedLeaves;
      continue;
    }
    seen[index] = true;
    if (n->kind == APP || n->kind == BOP) {
      if (n->right != 0) pending.push_back(node_right(n));
      if (n->left != 0) pending.push_back(node_left(n));
    } else if (n->kind == LMB) {
      pending.push_back(node_right(n));
    }
  }
  return shape;
}

// A copy of the term in which every node is reached once: a shared BV node is copied at each
// place it occurs (the other nodes are reached once already, so the copy is at most as many
// nodes again as the image has references). Its strings are retained anew.
Image tree_copy(const Image* image) {
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::vector<std::pair<const Node*, bool>> frames{{image_root(image), false}};
  std::vector<std::int32_t> done;  // pushed indices of the finished children
  auto take = [&done]() {
    std::int32_t top = done.back();
    done.pop_back();
    return top;
  };
  while (!frames.empty()) {
    auto [n, children_done] = frames.back();
    frames.pop_back();
    bool compound = n->kind == APP || n->kind == BOP || n->kind == LMB;
    if (compound && !children_done) {
      frames.emplace_back(n, true);
      if (n->right != 0) frames.emplace_back(node_right(n), false);
      if (n->kind != LMB && n->left != 0) frames.emplace_back(node_left(n), false);
      continue;
    }
    switch (n->kind) {
      case APP: {
        std::int32_t argument = take();
        done.push_back(push_app_node(&ns, take(), argument));
        break;
      }
      case BOP: {
        std::int32_t second = n->right != 0 ? take() : kNoOperand;
        std::int32_t first = n->left != 0 ? take() : kNoOperand;
        done.push_back(push_bop_node(&ns, n->op, first, second));
        break;
      }
      case LMB: done.push_back(push_lmb_node(&ns, n->left, take())); break;
      case STR: {
        char* payload = node_string(n);
        retain_block(payload);
        done.push_back(push_str_node(&ns, payload));
        break;
      }
      default: done.push_back(push_whole_node(&ns, *n)); break;
    }
  }
  Image copy{done.back(), 0, nullptr};
  copy.count = build_image(&ns, &copy.nodes);
  if (copy.nodes == nullptr) out_of_memory();
  return copy;
}

// The image an η pass reads, which must be a tree since the pass keeps its facts by node: the
// image itself, or the tree copy of one whose variable nodes are shared (the machine outputs
// one BV node for a run of equal variables, and the same BV node can then stand under
// different binders). An image with a shared inner node, which nothing builds, is read as it
// is and is_tree() says so: no η step is planned in it.
class TreeImage {
 public:
  explicit TreeImage(const Image* image) : image_(image) {
    switch (shape_of(image)) {
      case Shape::kTree: break;
      case Shape::kSharedLeaves:
        copy_ = tree_copy(image);
        image_ = &copy_;
        break;
      case Shape::kSharedInner: tree_ = false; break;
    }
  }
  ~TreeImage() { free_image(&copy_); }
  TreeImage(const TreeImage&) = delete;
  TreeImage& operator=(const TreeImage&) = delete;

  const Image* image() const { return image_; }
  bool is_tree() const { return tree_; }

 private:
  const Image* image_;
  Image copy_{0, 0, nullptr};
  bool tree_ = true;
};

// One image read for η: which abstraction binds each variable node and how often each
// variable occurs, then a plan of the variables each abstraction loses, and the image
// rebuilt by the plan. Nodes are named by their index in the image's array; children have
// lower indices than their parents, so a pass in index order meets them first. The image is a
// tree (TreeImage): a fact kept by node is then a fact of the one place where it occurs.
class EtaPass {
 public:
  explicit EtaPass(const Image* image)
      : image_(image),
        count_(static_cast<std::size_t>(image->count)),
        binder_(count_, kNone),
        first_variable_(count_, kNone),
        replaced_by_(count_, kNone),
        kept_(count_, 0),
        body_(count_, kNone) {
    read_binders();
  }

  // Plans every η step, innermost first; returns their number.
  std::int64_t plan_all() {
    std::int64_t steps = 0;
    for (std::int32_t i = 0; i < image_->count; ++i) {
      const Node* n = node(i);
      if (n->kind != LMB || n->left <= 0 || first_variable_[idx(i)] == kNone) continue;
      std::int32_t kept = n->left;
      std::int32_t body = effective(index_of(node_right(n)));
      while (kept > 0) {
        std::int32_t function = peel(i, kept - 1, body);
        if (function == kNone) break;
        body = function;
        --kept;
        ++steps;
      }
      plan(i, kept, body);
    }
    return steps;
  }

  // Plans the one step that takes the last variable of abstraction i; false if it is no
  // η-redex.
  bool plan_one(std::int32_t i) {
    const Node* n = node(i);
    if (n->kind != LMB || n->left <= 0 || first_variable_[idx(i)] == kNone) return false;
    std::int32_t function = peel(i, n->left - 1, index_of(node_right(n)));
    if (function == kNone) return false;
    plan(i, n->left - 1, function);
    return true;
  }

  // The image the plan gives, its strings retained anew.
  Image rebuild() {
    NodeStack ns;
    init_node_stack(&ns, kNodesPerBlock);
    std::vector<std::int32_t> depth_of(count_, 0);  // open abstractions around each one
    std::vector<std::int32_t> done;
    std::vector<std::pair<std::int32_t, bool>> frames{{effective(image_->root), false}};
    std::int32_t depth = 0;
    while (!frames.empty()) {
      auto [i, children_done] = frames.back();
      frames.pop_back();
      const Node* n = node(i);
      if (!children_done) {
        frames.emplace_back(i, true);
        if (n->kind == LMB) {
          depth_of[idx(i)] = depth++;
          frames.emplace_back(body_of(i), false);
        } else if (n->kind == APP || n->kind == BOP) {
          if (n->right != 0) frames.emplace_back(effective(index_of(node_right(n))), false);
          if (n->left != 0) frames.emplace_back(effective(index_of(node_left(n))), false);
        }
        continue;
      }
      if (n->kind == LMB) --depth;
      done.push_back(push_rebuilt(&ns, i, depth, depth_of, &done));
    }
    Image rebuilt{done.back(), 0, nullptr};
    rebuilt.count = build_image(&ns, &rebuilt.nodes);
    if (rebuilt.nodes == nullptr) out_of_memory();
    return rebuilt;
  }

 private:
  const Node* node(std::int32_t i) const { return image_->nodes + i; }
  std::int32_t index_of(const Node* n) const {
    return static_cast<std::int32_t>(n - image_->nodes);
  }
  static std::size_t idx(std::int32_t i) { return static_cast<std::size_t>(i); }

  // The node that stands for node i once the planned steps are made.
  std::int32_t effective(std::int32_t i) const {
    std::int32_t r = replaced_by_[idx(i)];
    return r == kNone ? i : r;
  }

  std::int32_t body_of(std::int32_t lmb) const {
    std::int32_t b = body_[idx(lmb)];
    return b == kNone ? effective(index_of(node_right(node(lmb)))) : b;
  }

  void plan(std::int32_t lmb, std::int32_t kept, std::int32_t body) {
    if (kept == 0) {
      replaced_by_[idx(lmb)] = body;
    } else {
      kept_[idx(lmb)] = kept;
      body_[idx(lmb)] = body;
    }
  }

  // If body is M v, v being variable `position` of abstraction lmb and occurring nowhere
  // else, returns M (as it stands after the steps planned so far); kNone otherwise.
  std::int32_t peel(std::int32_t lmb, std::int32_t position, std::int32_t body) const {
    const Node* b = node(body);
    if (b->kind != APP) return kNone;
    std::int32_t argument = effective(index_of(node_right(b)));
    const Node* v = node(argument);
    if (v->kind != BV || binder_[idx(argument)] != lmb || v->right != position) return kNone;
    if (occurrences_[idx(first_variable_[idx(lmb)] + position)] != 1) return kNone;
    return effective(index_of(node_left(b)));
  }

  // One top-down walk: the binder of every variable node and the occurrences of every
  // variable.
  void read_binders() {
    std::vector<std::int32_t> open;  // abstraction nodes around the walk, innermost last
    std::vector<std::int32_t> frames{image_->root};
    constexpr std::int32_t kClose = -1;
    std::int32_t variables = 0;
    while (!frames.empty()) {
      std::int32_t i = frames.back();
      frames.pop_back();
      if (i == kClose) {
        open.pop_back();
        continue;
      }
      const Node* n = node(i);
      switch (n->kind) {
        case LMB: {
          first_variable_[idx(i)] = variables;
          variables += n->left < 0 ? -n->left : n->left;
          open.push_back(i);
          frames.push_back(kClose);
          frames.push_back(index_of(node_right(n)));
          break;
        }
        case APP:
        case BOP:
          if (n->right != 0) frames.push_back(index_of(node_right(n)));
          if (n->left != 0) frames.push_back(index_of(node_left(n)));
          break;
        case BV: {
          auto open_count = static_cast<std::int32_t>(open.size());
          if (n->left < 0 || n->left >= open_count) break;  // bound outside: never peeled
          binder_[idx(i)] = open[idx(open_count - 1 - n->left)];
          break;
        }
        default: break;
      }
    }
    occurrences_.assign(static_cast<std::size_t>(variables), 0);
    for (std::int32_t i = 0; i < image_->count; ++i) {
      std::int32_t b = binder_[idx(i)];
      if (b != kNone) ++occurrences_[idx(first_variable_[idx(b)] + node(i)->right)];
    }
  }

  // Pushes the rebuilt node i, its children's rebuilt indices on top of done; depth
  // abstractions are open around it.
  std::int32_t push_rebuilt(NodeStack* ns, std::int32_t i, std::int32_t depth,
                            const std::vector<std::int32_t>& depth_of,
                            std::vector<std::int32_t>* done) {
    auto take = [done]() {
      std::int32_t top = done->back();
      done->pop_back();
      return top;
    };
    const Node* n = node(i);
    switch (n->kind) {
      case LMB: {
        std::int32_t body = take();
        std::int32_t kept = kept_[idx(i)] != 0 ? kept_[idx(i)] : n->left;
        return push_lmb_node(ns, kept, body);
      }
      case APP: {
        std::int32_t argument = take();
        return push_app_node(ns, take(), argument);
      }
      case BOP: {
        std::int32_t second = n->right != 0 ? take() : kNoOperand;
        std::int32_t first = n->left != 0 ? take() : kNoOperand;
        return push_bop_node(ns, n->op, first, second);
      }
      case BV: {
        std::int32_t b = binder_[idx(i)];
        if (b == kNone) return push_whole_node(ns, *n);
        // Its distance counts the abstractions left between it and its binder.
        return push_bv_node(ns, depth - depth_of[idx(b)] - 1, n->right);
      }
      case STR: {
        char* payload = node_string(n);
        retain_block(payload);
        return push_str_node(ns, payload);
      }
      default: return push_whole_node(ns, *n);
    }
  }

  const Image* image_;
  std::size_t count_;
  std::vector<std::int32_t> binder_;          // a variable node: its abstraction node
  std::vector<std::int32_t> first_variable_;  // an abstraction: its first variable's number
  std::vector<std::int32_t> occurrences_;     // by variable number
  std::vector<std::int32_t> replaced_by_;     // an abstraction that loses every variable: M
  std::vector<std::int32_t> kept_;            // one that loses some: the variables it keeps
  std::vector<std::int32_t> body_;            // and its body after the steps
};

// A function by cases at the head of f a: whether a, a constructor with exactly its
// arguments, would enter one of its cases.
bool enters_case(const Node* app, const FunctTable* functs, const ConstrTable* constrs,
                 const LambdaExpTable* lambdas) {
  const Node* head = node_left(app);
  if (head->kind != FUN || head->right < 1 || head->right > functs->count) return false;
  const FunctEntry* entry = &entry_at(functs, EntryNumber{head->right});
  if (entry->kind != kFunctCases) return false;
  const Node* argument = node_right(app);
  std::int32_t arguments = 0;
  for (; argument->kind == APP; argument = node_left(argument)) ++arguments;
  if (argument->kind != CON || argument->left < 0 || argument->left >= constrs->count) return false;
  if (constrs->entries[argument->left].arity != arguments) return false;
  return case_slot(entry, lambdas, argument->left) != kNoCaseSlot;
}

// Whether some abstraction's body is M v, v its last variable: the innermost η-redex of a
// term has that form (a redex made by an inner step has an inner redex below it), so a term
// without one has none, which a pass over the node array tells without a walk.
bool may_have_redex_in(const Image* image) {
  for (std::int32_t i = 0; i < image->count; ++i) {
    const Node* n = image->nodes + i;
    if (n->kind != LMB || n->left <= 0) continue;
    const Node* body = node_right(n);
    if (body->kind != APP) continue;
    const Node* v = node_right(body);
    if (v->kind == BV && v->left == 0 && v->right == n->left - 1) return true;
  }
  return false;
}

}  // namespace

std::int64_t eta_reduce(Image* image) {
  if (image->nodes == nullptr || image->count == 0 || !may_have_redex_in(image)) return 0;
  TreeImage tree(image);
  if (!tree.is_tree()) return 0;
  EtaPass pass(tree.image());
  std::int64_t steps = pass.plan_all();
  if (steps == 0) return 0;
  Image reduced = pass.rebuild();
  free_image(image);
  *image = reduced;
  return steps;
}

bool may_have_eta_redex(const Image* image) { return may_have_redex_in(image); }

Image eta_reduced_copy(const Image* image) {
  TreeImage tree(image);
  EtaPass pass(tree.image());
  if (tree.is_tree()) pass.plan_all();
  return pass.rebuild();
}

bool is_one_eta_step(const Image* from_image, const Image* to) {
  TreeImage tree(from_image);
  if (!tree.is_tree()) return false;
  const Image* from = tree.image();
  // The items before the first difference are the same in both terms, so the step's
  // abstraction is where the difference lies or encloses it: one of the items on its path.
  TermWalker walker(image_root(from));
  TermWalker walker_to(image_root(to));
  ViewItem item{};
  ViewItem other{};
  std::vector<ViewItem> path;
  while (walker.next(&item)) {
    if (!walker_to.next(&other) || !same_item(item, other)) {
      path = walker.path();
      break;
    }
  }
  for (const ViewItem& candidate : path) {
    if (candidate.kind != ViewKind::kLambda || candidate.binder != candidate.node->left - 1) {
      continue;
    }
    EtaPass pass(from);
    if (!pass.plan_one(static_cast<std::int32_t>(candidate.node - from->nodes))) continue;
    Image contracted = pass.rebuild();
    bool same = alpha_equal(image_root(&contracted), image_root(to));
    free_image(&contracted);
    if (same) return true;
  }
  return false;
}

bool has_case_redex(const Image* image, const FunctTable* functs, const ConstrTable* constrs,
                    const LambdaExpTable* lambdas) {
  for (std::int32_t i = 0; i < image->count; ++i) {
    const Node* n = image->nodes + i;
    if (n->kind == APP && enters_case(n, functs, constrs, lambdas)) return true;
  }
  return false;
}

}  // namespace mivo
