#pragma once
// Terms seen one binder per variable, the view every comparison of this folder works on: an
// "lmb:" abstraction of n variables is n nested single binders, so that lmb: x y . M and
// lmb: x . lmb: y . M are one term, and a variable is its de Bruijn index (0: the variable
// bound innermost). A "#lmb:" abstraction waits for all its arguments at once and stays one
// binder of n variables. TermWalker yields the items of a term in pre-order without native
// recursion; since every item's number of children follows from the item alone, two terms
// are the same exactly when their item sequences are.

#include <cstdint>
#include <vector>

#include "store/node.hpp"

namespace mivo {

enum class ViewKind : std::uint8_t {
  kLambda,        // one variable of an "lmb:" abstraction; child: the rest of it
  kStrictLambda,  // a "#lmb:" abstraction; child: its body
  kApply,         // children: function part, argument
  kVariable,      // a bound variable
  kConstructor,
  kName,  // a function or named term (FUN)
  kNumber,
  kString,
  kOperator,  // children: the operands it has
};

// How an item hangs under its parent. An operator's operands are told apart by the word that
// holds them, not by the node: one variable node may be both (x + x in a normal form).
enum class ViewStep : std::uint8_t {
  kTop,
  kBody,
  kFunction,
  kArgument,
  kLeftOperand,
  kRightOperand
};

struct ViewItem {
  ViewKind kind;
  ViewStep step;        // how it hangs under its parent
  const Node* node;     // the image node it comes from
  std::int32_t binder;  // kLambda: which variable of node's abstraction it is (0: the first)
  std::int64_t index;   // kVariable: the de Bruijn index; kStrictLambda: variables it binds
};

// Whether two items are the same item (their children aside): strings by content, reals by
// their bits, names and constructors by entry.
bool same_item(const ViewItem& a, const ViewItem& b);

// One abstraction node open around the current item and its variable count.
struct OpenBinder {
  const Node* node;
  std::int32_t variables;
};

class TermWalker {
 public:
  explicit TermWalker(const Node* root);

  // The next item in pre-order; false once the term is done.
  bool next(ViewItem* item);

  // The abstraction nodes open around the item last returned, outermost first. An "lmb:"
  // node is open from its first variable's item on, so at the item of its variable k > 0 it
  // is the last one here.
  const std::vector<OpenBinder>& open_binders() const { return open_; }

  // The items from the top down to the item last returned (that one last).
  const std::vector<ViewItem>& path() const { return path_; }

 private:
  struct Frame {
    const Node* node;     // null: close the innermost open binder
    std::int32_t binder;  // the variable of an "lmb:" node to yield next
    std::int32_t level;   // the item's depth in the path
    ViewStep step;
  };
  void push(const Node* node, std::int32_t binder, std::int32_t level, ViewStep step);
  void open(const Node* node, std::int32_t variables);
  std::int64_t variable_index(const Node* bv) const;

  std::vector<Frame> frames_;
  std::vector<OpenBinder> open_;
  std::vector<std::int64_t> bound_before_;  // entry k: variables of the k outermost open nodes
  std::vector<ViewItem> path_;
};

}  // namespace mivo
