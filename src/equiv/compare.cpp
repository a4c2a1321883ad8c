/*
 * Finds where two terms first differ and puts that place and the subterms there into words.
 * first_difference advances two TermWalkers in lockstep and, at the first unequal pair of items,
 * records the path as text and each subterm with the abstractions open around it. subterm_text
 * later copies such a subterm under one wrapping abstraction, which stands for everything bound
 * outside it, and has the writer print the copy. A Subterm only points into its term, so the
 * compared terms must outlive the TermDifference.
 */
#include "equiv/compare.hpp"

#include <cstdio>
#include <cstdlib>

#include "output/channel.hpp"
#include "store/string_block.hpp"
#include "writer/writer.hpp"

namespace mivo {

namespace {

// The scope must hold only abstractions outside the node. When the node is itself an abstraction,
// its own variables before item.binder are accounted for by binder instead.
Subterm subterm_at(const TermWalker& walker, const ViewItem& item) {
  Subterm sub{item.node, item.binder, walker.open_binders()};
  bool opened_here = item.kind == ViewKind::kLambda || item.kind == ViewKind::kStrictLambda;
  if (opened_here) sub.scope.pop_back();  // the walker opens a node at its first item
  return sub;
}

// The number of arguments of the application spine whose top is node.
std::int32_t spine_arguments(const Node* node) {
  // For f a b, stored as APP(APP(f, a), b), the left links are followed twice, which gives 2.
  std::int32_t count = 0;
  for (; node->kind == APP; node = node_left(node)) ++count;
  return count;
}

// Copies a subterm into a node stack, children first, its variables bound outside it
// redirected to one abstraction around it that binds, in order, every variable the whole
// term binds around it; so the writer numbers them as it does in the whole term. Returns the
// root's index.
class SubtermCopy {
 public:
  SubtermCopy(const Subterm& sub, NodeStack* ns) : sub_(sub), ns_(ns) {
    // bound_before_[i] is the number of variables bound by the scope entries before i, and its
    // last element is their total. A scope binding 2 and then 1 variables gives 0, 2, 3.
    bound_before_.push_back(0);
    for (const OpenBinder& b : sub.scope)
      bound_before_.push_back(bound_before_.back() + b.variables);
  }

  std::int32_t wrapper_variables() const {
    return static_cast<std::int32_t>(bound_before_.back()) + sub_.binder;
  }

  // Each node is visited twice: first to queue its children, then to copy it once their new
  // indexes are on done. The explicit stack keeps deep terms off the native stack.
  std::int32_t copy() {
    std::vector<Frame> frames{{sub_.node, false}};
    std::vector<std::int32_t> done;
    while (!frames.empty()) {
      Frame f = frames.back();
      frames.pop_back();
      const Node* n = f.node;
      if (!f.children_done) {
        frames.push_back({n, true});
        // Raised before the body is visited and lowered when the abstraction itself is copied, so
        // that each variable sees the number of abstractions open around it within the subterm.
        if (n->kind == LMB) inner_ += 1;
        if (n->kind == APP || n->kind == LMB || n->kind == BOP) {
          // The right child is queued first, so the left one is copied first and lies deeper on
          // done. For an LMB node left is a number of variables, not a child.
          if (n->right != 0) frames.push_back({node_right(n), false});
          if (n->kind != LMB && n->left != 0) frames.push_back({node_left(n), false});
        }
        continue;
      }
      done.push_back(push_copy(n, &done));
    }
    return done.back();
  }

 private:
  struct Frame {
    const Node* node;
    bool children_done;
  };

  std::int32_t push_copy(const Node* n, std::vector<std::int32_t>* done) {
    auto take = [done]() {
      std::int32_t i = done->back();
      done->pop_back();
      return i;
    };
    switch (n->kind) {
      case APP: {
        // Taken in the reverse of the order they were copied: last child first.
        std::int32_t argument = take();
        std::int32_t function = take();
        return push_app_node(ns_, function, argument);
      }
      case BOP: {
        std::int32_t second = n->right != 0 ? take() : kNoOperand;
        std::int32_t first = n->left != 0 ? take() : kNoOperand;
        return push_bop_node(ns_, n->op, first, second);
      }
      case LMB: {
        std::int32_t body = take();
        inner_ -= 1;
        // Variables of the root before sub_.binder move to the wrapper. For a root binding 3
        // variables with binder 1, the copy binds 2.
        std::int32_t binders = n == sub_.node ? n->left - sub_.binder : n->left;
        return push_lmb_node(ns_, binders, body);
      }
      case BV: return push_variable(n);
      case STR: {
        char* payload = node_string(n);
        // The copy shares the string with the original term and needs its own reference, which
        // free_image gives back in subterm_text.
        retain_block(payload);
        return push_str_node(ns_, payload);
      }
      default: return push_whole_node(ns_, *n);
    }
  }

  // inner_ abstractions of the subterm are open around the variable.
  std::int32_t push_variable(const Node* n) {
    std::int32_t distance = n->left;
    std::int32_t position = n->right;
    bool root_is_open = sub_.node->kind == LMB;  // counted in inner_ while inside it
    if (distance < inner_) {
      // The root is the outermost of the inner_ open abstractions, so a variable bound there has
      // distance inner_ - 1.
      bool binds_at_root = root_is_open && distance == inner_ - 1 && sub_.binder > 0;
      if (!binds_at_root) return push_bv_node(ns_, distance, position);
      // The root copy has lost its first sub_.binder variables, so the remaining ones shift down
      // by that many.
      if (position >= sub_.binder) return push_bv_node(ns_, distance, position - sub_.binder);
      // The root's split-off variables come last in the wrapper, after all those of the scope. The
      // wrapper lies just outside the inner_ open abstractions, so its distance is inner_.
      return push_bv_node(ns_, inner_, static_cast<std::int32_t>(bound_before_.back()) + position);
    }
    auto outer = static_cast<std::int64_t>(sub_.scope.size());
    std::int64_t e = distance - inner_;                            // outer binders passed
    if (e >= outer) return push_bv_node(ns_, distance, position);  // bound nowhere: left as it is
    // The scope is ordered outermost first while e counts outward, hence the reversed index. With
    // scope sizes 2 and 1, e = 0 gives first 2 and e = 1 gives first 0.
    std::int64_t first = bound_before_[static_cast<std::size_t>(outer - 1 - e)];
    return push_bv_node(ns_, inner_, static_cast<std::int32_t>(first + position));
  }

  const Subterm& sub_;
  NodeStack* ns_;
  std::vector<std::int64_t> bound_before_;
  std::int32_t inner_ = 0;
};

// What write_exp prints for root, as a string.
std::string written(const Node* root, const ConstrTable* constrs, const FunctTable* functs,
                    std::int32_t omit) {
  std::string text = channel_text([&] { write_exp(root, constrs, functs, omit); });
  if (text.empty()) out_of_memory();  // every term writes something: no memory stream was had
  return text;
}

// In UTF-8 the bytes after the first of a character have the top bits 10. For α, CE B1, this is
// true of B1 and false of CE.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

TermDifference first_difference(const Node* a, const Node* b) {
  TermWalker left(a);
  TermWalker right(b);
  ViewItem x{};
  ViewItem y{};
  for (;;) {
    bool more_left = left.next(&x);
    bool more_right = right.next(&y);
    if (!more_left && !more_right) return TermDifference{};
    if (more_left && more_right && same_item(x, y)) continue;
    TermDifference d;
    d.equal = false;
    // All earlier items matched, so both walkers stand at the same place and either path would do;
    // the right one serves when the left term has ended. The subterm of a term that has ended
    // keeps its null node, which subterm_text prints as empty text.
    d.position = position_text(more_left ? left.path() : right.path());
    if (more_left) d.first = subterm_at(left, x);
    if (more_right) d.second = subterm_at(right, y);
    return d;
  }
}

// For unequal terms this also builds the position text and both scopes, only to drop them.
bool alpha_equal(const Node* a, const Node* b) { return first_difference(a, b).equal; }

std::string position_text(const std::vector<ViewItem>& path) {
  std::string text;
  auto add = [&text](const std::string& step) {
    if (!text.empty()) text += ", ";
    text += step;
  };
  bool last_was_body = false;
  // Starts at 1 because path[0] is the top itself, which has no parent and adds no words.
  for (std::size_t i = 1; i < path.size(); ++i) {
    const ViewItem& item = path[i];
    const Node* parent = path[i - 1].node;
    switch (item.step) {
      case ViewStep::kTop: break;
      case ViewStep::kBody:
        // Directly nested abstractions give a single "the body", as lmb: x y . M and lmb: x . lmb:
        // y . M must be described alike. The continue skips the reset of last_was_body at the end
        // of the loop.
        if (!last_was_body) add("the body");
        last_was_body = true;
        continue;
      case ViewStep::kLeftOperand: add("operand 1"); break;
      case ViewStep::kRightOperand:  // the only operand of a unary operator
        add(parent->left == 0 ? "operand 1" : "operand 2");
        break;
      case ViewStep::kFunction:
      case ViewStep::kArgument: {
        // A run of function parts ends at an argument of the spine whose top is parent, or
        // at its head.
        std::size_t run = i;
        while (run < path.size() && path[run].step == ViewStep::kFunction) ++run;
        if (run < path.size() && path[run].step == ViewStep::kArgument) {
          // Each function step leaves out one argument from the end. In f a b c the path to a is
          // function, function, argument, so k is 3 - 2 = 1.
          auto k = spine_arguments(parent) - static_cast<std::int32_t>(run - i);
          add("argument " + std::to_string(k));
          i = run;
        } else {
          add("the head");
          // The step at run is of another kind and still has to be described, so i stops one short
          // of it and the loop's increment reaches it.
          i = run - 1;
        }
        break;
      }
    }
    last_was_body = false;
  }
  return text.empty() ? "the top" : text;
}

std::string subterm_text(const Subterm& sub, const ConstrTable* constrs, const FunctTable* functs,
                         std::size_t max_chars) {
  if (sub.node == nullptr) return "";
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  SubtermCopy copy(sub, &ns);
  std::int32_t root = copy.copy();
  std::int32_t wrapper = copy.wrapper_variables();
  // Without outside variables no wrapper is added. A leading abstraction then belongs to the
  // subterm, so its header must be printed and the omit flag below stays 0.
  if (wrapper > 0) root = push_lmb_node(&ns, wrapper, root);
  Image image{root, 0, nullptr};
  image.count = build_image(&ns, &image.nodes);
  if (image.nodes == nullptr) out_of_memory();
  std::string text =
      written(image_root(&image), constrs, functs, wrapper > 0 ? kWriteOmitHeader : 0);
  free_image(&image);
  return shorten_text(text, max_chars);
}

std::string term_text(const Node* root, const ConstrTable* constrs, const FunctTable* functs,
                      std::size_t max_chars) {
  return shorten_text(written(root, constrs, functs, 0), max_chars);
}

std::string shorten_text(const std::string& text, std::size_t max_chars) {
  if (text.size() <= max_chars) return text;
  // The limit counts bytes, and " ... " comes on top of it: for 30, up to 20 bytes of the start
  // and 10 of the end make at most 35. Both cuts move away from the middle, dropping a split
  // character instead of keeping half of it.
  std::size_t head = max_chars * 2 / 3;
  std::size_t tail = max_chars - head;
  while (head > 0 && is_continuation_byte(text[head])) --head;
  std::size_t from = text.size() - tail;
  while (from < text.size() && is_continuation_byte(text[from])) ++from;
  return text.substr(0, head) + " ... " + text.substr(from);
}

}  // namespace mivo
