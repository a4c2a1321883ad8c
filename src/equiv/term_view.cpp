/*
 * Walks a term with a stack of pending frames: each call of next pops frames until one yields an
 * item, after pushing that item's children for later calls. Open abstractions are kept on a second
 * stack with running variable totals, from which a variable's distance and position become one
 * index. Frames and items point into the term's nodes, so these must outlive the walk.
 */
#include "equiv/term_view.hpp"

#include <cstring>

namespace mivo {

bool same_item(const ViewItem& a, const ViewItem& b) {
  if (a.kind != b.kind) return false;
  const Node* x = a.node;
  const Node* y = b.node;
  switch (a.kind) {
    case ViewKind::kLambda:
    case ViewKind::kApply: return true;
    case ViewKind::kStrictLambda:
    case ViewKind::kVariable: return a.index == b.index;
    case ViewKind::kConstructor: return x->left == y->left;
    case ViewKind::kName: return x->right == y->right;
    case ViewKind::kNumber:
      if (num_is_integer(x) != num_is_integer(y)) return false;
      return num_is_integer(x) ? x->left == y->left : x->left == y->left && x->right == y->right;
    case ViewKind::kString: return std::strcmp(node_string(x), node_string(y)) == 0;
    case ViewKind::kOperator:
      // Which operands are present must match too, since that decides how many child items follow.
      return x->op == y->op && (x->left == 0) == (y->left == 0) &&
             (x->right == 0) == (y->right == 0);
  }
  return false;
}

TermWalker::TermWalker(const Node* root) {
  // The total for no open binder, so back() is valid at the top and this vector stays one entry
  // longer than open_.
  bound_before_.push_back(0);
  push(root, 0, 0, ViewStep::kTop);
}

void TermWalker::push(const Node* node, std::int32_t binder, std::int32_t level, ViewStep step) {
  frames_.push_back(Frame{node, binder, level, step});
}

void TermWalker::open(const Node* node, std::int32_t variables) {
  open_.push_back(OpenBinder{node, variables});
  bound_before_.push_back(bound_before_.back() + variables);
  // Must be pushed before the body, so that it lies beneath it and pops only after the whole body
  // is done.
  push(nullptr, 0, 0, ViewStep::kTop);  // closes it once its body is done
}

std::int64_t TermWalker::variable_index(const Node* bv) const {
  auto open_count = static_cast<std::int64_t>(open_.size());
  std::int64_t distance = bv->left;
  std::int64_t position = bv->right;
  // Subtracting the open count gives an outside variable the same number at whatever depth it
  // occurs.
  if (distance < 0 || distance >= open_count) {  // bound outside the term: kept apart
    return -1 - (distance - open_count) * (std::int64_t{1} << 32) - position;
  }
  const OpenBinder& binder = open_[static_cast<std::size_t>(open_count - 1 - distance)];
  if (position < 0 || position >= binder.variables) return -(std::int64_t{1} << 62) - position;
  // Counts the variables of the nodes opened inside the binder. In lmb: x . lmb: y z . x the
  // totals are 0, 1, 3 and the distance is 1, so inner is 3 - 1 = 2 and the index 2.
  std::int64_t inner =
      bound_before_.back() - bound_before_[static_cast<std::size_t>(open_count - distance)];
  return inner + (binder.variables - 1 - position);
}

bool TermWalker::next(ViewItem* item) {
  while (!frames_.empty()) {
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.node == nullptr) {
      open_.pop_back();
      bound_before_.pop_back();
      continue;
    }
    const Node* n = f.node;
    ViewItem it{ViewKind::kApply, f.step, n, 0, 0};
    std::int32_t child = f.level + 1;
    switch (n->kind) {
      case LMB:
        if (n->left < 0) {
          it.kind = ViewKind::kStrictLambda;
          it.index = -n->left;
          open(n, -n->left);
          push(node_right(n), 0, child, ViewStep::kBody);
        } else {
          it.kind = ViewKind::kLambda;
          it.binder = f.binder;
          if (f.binder == 0) open(n, n->left);
          // The same node goes back with its next variable, one level deeper; it was opened at
          // variable 0 and must not be opened again.
          if (f.binder + 1 < n->left) {
            push(n, f.binder + 1, child, ViewStep::kBody);
          } else {
            push(node_right(n), 0, child, ViewStep::kBody);
          }
        }
        break;
      case APP:
        // Pushed first so that the function part pops first.
        push(node_right(n), 0, child, ViewStep::kArgument);
        push(node_left(n), 0, child, ViewStep::kFunction);
        break;
      case BOP:
        it.kind = ViewKind::kOperator;
        if (n->right != 0) push(node_right(n), 0, child, ViewStep::kRightOperand);
        if (n->left != 0) push(node_left(n), 0, child, ViewStep::kLeftOperand);
        break;
      case BV:
        it.kind = ViewKind::kVariable;
        it.index = variable_index(n);
        break;
      case CON: it.kind = ViewKind::kConstructor; break;
      case FUN: it.kind = ViewKind::kName; break;
      case NUM: it.kind = ViewKind::kNumber; break;
      case STR: it.kind = ViewKind::kString; break;
      default: continue;  // no other kind reaches an image
    }
    // Cuts the path back to the parent, dropping finished siblings and their descendants.
    path_.resize(static_cast<std::size_t>(f.level));
    path_.push_back(it);
    *item = it;
    return true;
  }
  return false;
}

}  // namespace mivo
