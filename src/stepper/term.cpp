/*
 * Converts lambda terms between an image of store nodes and a flat Term whose nodes refer to their
 * children by index, and also measures, hashes, compares and prints such Terms. Reading splits a
 * header of several binders into a chain of one-binder nodes and turns the image's variable
 * addresses (abstraction distance, position) into single de Bruijn indices; writing groups the
 * binders again and restores the addresses. Names and strings sit in side lists of the Term and
 * nodes hold their numbers. The walks keep explicit stacks, so deep terms use heap memory rather
 * than call stack, and the order of pushes decides the order of the results.
 */
#include "stepper/term.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "store/string_block.hpp"
#include "tables/operators.hpp"
#include "writer/shortest_real.hpp"

namespace mivo {

// Joins fields a and b, in memory order, back into the double that real_node split. It fits only
// number nodes without kTermInteger, since an integer node keeps its value in a alone.
double term_real(const TermNode& n) {
  double d;
  std::int32_t words[2] = {n.a, n.b};
  std::memcpy(&d, words, sizeof d);
  return d;
}

// The flags stay 0, and a missing kTermInteger is what marks the node as a real. Copying the bytes
// keeps the exact bit pattern, including the sign of zero and NaN payloads.
TermNode real_node(double value) {
  std::int32_t words[2];
  std::memcpy(words, &value, sizeof value);
  return TermNode{TermKind::kNum, 0, 0, 0, words[0], words[1], 0};
}

bool is_table_name(const StepTables& tables, const std::string& text) {
  return !search_funct_name(tables.functs, text.c_str()).absent() ||
         !search_constr_name(tables.constrs, text.c_str()).absent();
}

// Gives each depth its own name: the letter repeats every 25 levels and the quotient is appended
// from level 25 on. Level 0 is "a", 23 is "y", 25 is "a1" and 52 is "c2" (52 % 25 = 2, 52 / 25 =
// 2). The level must not be negative, as it indexes the letters.
std::string depth_name(std::int32_t level) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwyz";  // no x: x1 is not a name
  constexpr std::int32_t kCount = sizeof kLetters - 1;
  std::string name(1, kLetters[level % kCount]);
  if (level >= kCount) name += std::to_string(level / kCount);
  return name;
}

namespace {

// Interns the names of one term: the number of a name already there, or a new one.
class NameNumbers {
 public:
  explicit NameNumbers(Term* term) : term_(term) {
    for (std::size_t i = 0; i < term->names.size(); ++i) {
      // emplace keeps the first entry, so if the term holds a name twice, lookups give the lower
      // number.
      numbers_.emplace(term->names[i], static_cast<std::int32_t>(i));
    }
  }
  // The map mirrors term_->names, so while this object is in use new names must be added through
  // it; a name pushed elsewhere would be missed and entered a second time.
  std::int32_t number(const std::string& name) {
    auto found = numbers_.find(name);
    if (found != numbers_.end()) return found->second;
    auto n = static_cast<std::int32_t>(term_->names.size());
    term_->names.push_back(name);
    numbers_.emplace(name, n);
    return n;
  }

 private:
  Term* term_;
  std::unordered_map<std::string, std::int32_t> numbers_;
};

// Returns an index because push_back may move the node array; a reference to a node taken before
// this call must not be used after it.
std::int32_t add_node(Term* t, const TermNode& n) {
  t->nodes.push_back(n);
  return static_cast<std::int32_t>(t->nodes.size() - 1);
}

// Where a built node is to be linked: field a or b of node owner, or nowhere (the top).
struct Slot {
  std::int32_t owner;  // -1: the top of what is built
  bool second;
};

// Parents are added before their children, so a parent starts with kNoChild and is patched here
// once the child has an index. An owner of -1 means there is no parent, and the index goes to *top
// instead.
void link(Term* t, Slot slot, std::int32_t child, std::int32_t* top) {
  if (slot.owner < 0) {
    *top = child;
  } else if (slot.second) {
    t->nodes[static_cast<std::size_t>(slot.owner)].b = child;
  } else {
    t->nodes[static_cast<std::size_t>(slot.owner)].a = child;
  }
}

// Copies an image into a term, top-down with an explicit stack: a task writes one image node,
// or (node null) leaves an abstraction header of `leave` binders.
class ImageReader {
 public:
  ImageReader(Term* to, const std::vector<std::string>* names, const StepTables& tables)
      : to_(to), names_(names), tables_(tables), numbers_(to) {}

  // Runs tasks until the stack is empty. The root must not be null, because a null node is what
  // marks a leaving task. On false the term holds the nodes built so far, some still with unfilled
  // children, and the reader has tasks left over, so neither should be used further.
  bool read(const Node* root, std::int32_t* top) {
    tasks_.push_back({root, {-1, false}, 0});
    while (!tasks_.empty()) {
      Task task = tasks_.back();
      tasks_.pop_back();
      if (task.node == nullptr) {
        // Undoes what the LMB case opened. The task lay beneath the body on the stack, so the
        // whole body has been read by now.
        binders_ -= task.leave;
        groups_.pop_back();
        continue;
      }
      if (!read_node(task, top)) return false;
    }
    return true;
  }

 private:
  struct Task {
    const Node* node;
    Slot slot;
    std::int32_t leave;
  };

  // Takes the supplied names in the order binders are met, which is left to right and outermost
  // first, and does not check them against the tables. Once they run out, or when there are none,
  // the name comes from the binder's depth. Binders of equal name share one number.
  std::int32_t name_of_next_binder() {
    if (names_ != nullptr && next_name_ < names_->size()) {
      return numbers_.number((*names_)[next_name_++]);
    }
    // Primes are added until the name is no function or constructor: if "a" is in a table, the
    // binder at depth 0 becomes "a'". Otherwise a bound variable would print just like that table
    // entry.
    std::string name = depth_name(binders_);
    while (is_table_name(tables_, name)) name += '\'';
    return numbers_.number(name);
  }

  void push(const Node* n, std::int32_t owner, bool second) {
    tasks_.push_back({n, {owner, second}, 0});
  }

  bool read_node(const Task& task, std::int32_t* top) {
    const Node* n = task.node;
    switch (n->kind) {
      case APP: {
        std::int32_t i = add_node(to_, {TermKind::kApp, 0, 0, 0, kNoChild, kNoChild, 0});
        link(to_, task.slot, i, top);
        // The right child is pushed first so that the left one is read first; this keeps supplied
        // names and string numbers in left-to-right order.
        push(node_right(n), i, true);
        push(node_left(n), i, false);
        // A null child has already been pushed here and would be taken for a leaving task, but
        // returning false ends the walk before it is popped.
        return node_left(n) != nullptr && node_right(n) != nullptr;
      }
      case LMB: {
        // The size of left is the number of binders and its sign tells the kind: -3 is a strict
        // header of three binders, 3 a plain one. Zero binders or a missing body is refused.
        std::int32_t count = n->left < 0 ? -n->left : n->left;
        if (count <= 0 || node_right(n) == nullptr) return false;
        bool strict = n->left < 0;
        Slot slot = task.slot;
        // Must come before the loop raises binders_, as the entry records the depth of this
        // header's first binder.
        groups_.push_back(binders_);
        std::int32_t last = -1;
        for (std::int32_t k = 0; k < count; ++k) {
          std::uint8_t flags =
              static_cast<std::uint8_t>((k > 0 ? kTermJoined : 0) | (strict ? kTermStrict : 0));
          // Only the first binder of a strict header carries the header's size in c; later ones
          // and all plain binders have 0. opens_group relies on this to find where a strict header
          // begins.
          std::int32_t c = strict && k == 0 ? count : 0;
          std::int32_t name = name_of_next_binder();
          last = add_node(to_, {TermKind::kLam, flags, 0, 0, name, kNoChild, c});
          link(to_, slot, last, top);
          // The next binder, and after the loop the body, hangs on field b of the binder just
          // made. A header of two binders so becomes Lam(b: Lam(b: body)).
          slot = {last, true};
          ++binders_;
        }
        // Pushed before the body so that it runs after it; the other way round, variables in the
        // body would find their binders already closed.
        tasks_.push_back({nullptr, {-1, false}, count});
        push(node_right(n), last, true);
        return true;
      }
      case BV: {
        auto d = static_cast<std::size_t>(n->left);
        if (n->left < 0 || d >= groups_.size() || n->right < 0) return false;
        // left counts abstractions outwards and right is the position in that header. With a
        // header of two binders around one of a single binder, groups_ is {0, 2} and binders_ is
        // 3. The address (1, 0) gives start 0, group_end 2 and binder 0, hence de Bruijn index 3 -
        // 1 - 0 = 2.
        std::int32_t start = groups_[groups_.size() - 1 - d];
        std::int32_t group_end = d == 0 ? binders_ : groups_[groups_.size() - d];
        std::int32_t binder = start + n->right;
        // A position past the end of its header would otherwise land on a binder of the next
        // header inward and bind the variable wrongly.
        if (binder >= group_end) return false;
        link(to_, task.slot, add_node(to_, {TermKind::kVar, 0, 0, 0, binders_ - 1 - binder, 0, 0}),
             top);
        return true;
      }
      case CON:
        link(to_, task.slot, add_node(to_, {TermKind::kCon, 0, 0, 0, n->left, 0, 0}), top);
        return true;
      case FUN:
        link(to_, task.slot, add_node(to_, {TermKind::kFun, 0, 0, 0, n->right, 0, 0}), top);
        return true;
      case NUM: {
        std::uint8_t flags = num_is_integer(n) ? kTermInteger : 0;
        link(to_, task.slot,
             add_node(to_, {TermKind::kNum, flags, 0, 0, n->left, flags ? 0 : n->right, 0}), top);
        return true;
      }
      case STR: {
        auto s = static_cast<std::int32_t>(to_->strings.size());
        to_->strings.emplace_back(node_string(n));
        link(to_, task.slot, add_node(to_, {TermKind::kStr, 0, 0, 0, s, 0, 0}), top);
        return true;
      }
      case BOP: {
        std::int32_t i = add_node(to_, {TermKind::kOp, 0, n->op, 0, kNoChild, kNoChild, 0});
        link(to_, task.slot, i, top);
        // An absent operand is legal, unlike an absent side of an application: the field keeps
        // kNoChild and nothing is pushed.
        if (node_right(n) != nullptr) push(node_right(n), i, true);
        if (node_left(n) != nullptr) push(node_left(n), i, false);
        return true;
      }
      default: return false;
    }
  }

  Term* to_;
  const std::vector<std::string>* names_;
  const StepTables& tables_;
  NameNumbers numbers_;
  std::size_t next_name_ = 0;
  std::vector<Task> tasks_;
  std::vector<std::int32_t> groups_;  // the binder depth at which each open header starts
  std::int32_t binders_ = 0;          // binders open
};

}  // namespace

bool term_from_image(const Node* root, const std::vector<std::string>* names,
                     const StepTables& tables, Term* out) {
  *out = Term{};
  // Created only after *out has been reset, because its constructor indexes the names found in the
  // term at that moment.
  ImageReader reader(out, names, tables);
  return reader.read(root, &out->root);
}

// Adds the nodes behind those already in the term, so existing indices stay valid. The term's root
// is left alone and the caller has to link the returned index. Binder names are invented from
// depth 0 of the appended piece, not from the place where it will be linked.
std::int32_t append_image(Term* to, const Node* root, const StepTables& tables) {
  std::int32_t top = kNoChild;
  ImageReader reader(to, nullptr, tables);
  reader.read(root, &top);
  return top;
}

// Counts each binder as one node, so "lmb: a b . a" has size 3. An operator counts as one node
// plus whichever operands it has. A node reachable by two paths is counted on both.
std::int32_t subterm_size(const Term& term, std::int32_t i) {
  std::int32_t size = 0;
  std::vector<std::int32_t> todo{i};
  while (!todo.empty()) {
    const TermNode& n = term.nodes[static_cast<std::size_t>(todo.back())];
    todo.pop_back();
    ++size;
    switch (n.kind) {
      case TermKind::kApp:
        todo.push_back(n.a);
        todo.push_back(n.b);
        break;
      case TermKind::kLam: todo.push_back(n.b); break;
      case TermKind::kOp:
        if (n.a != kNoChild) todo.push_back(n.a);
        if (n.b != kNoChild) todo.push_back(n.b);
        break;
      default: break;
    }
  }
  return size;
}

// ---------------------------------------------------------------------------------------------
// To an image: children are pushed before parents, so the walk visits a node twice, going down
// and coming back up, with the pushed indices of finished children on a second stack.

namespace {

struct OutTask {
  std::int32_t node;
  bool up;
};

// Whether Lam node n opens an abstraction of the image: it is no "lmb:" binder directly under
// another (those merge), and no later binder of a "#lmb:" header.
bool opens_group(const Term& t, std::int32_t n, std::int32_t parent) {
  const TermNode& lam = t.nodes[static_cast<std::size_t>(n)];
  if ((lam.flags & kTermStrict) != 0) return lam.c > 0;
  if (parent < 0) return true;
  const TermNode& above = t.nodes[static_cast<std::size_t>(parent)];
  return above.kind != TermKind::kLam || above.b != n || (above.flags & kTermStrict) != 0;
}

}  // namespace

// Binder names are not written to the image, so a caller who wants them back must keep them
// separately. The result in *out counts only when true is returned.
bool image_from_term(const Term& term, Image* out) {
  *out = Image{0, 0, nullptr};
  if (term.nodes.empty()) return false;
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  // Only applications and binders record themselves as parents. The child of an operator keeps -1,
  // which opens_group reads as "starts an abstraction", the right answer there too.
  std::vector<std::int32_t> parents(term.nodes.size(), -1);
  std::vector<OutTask> tasks{{term.root, false}};
  std::vector<std::int32_t> built;
  // Per open binder: the abstraction it belongs to and its position there.
  std::vector<std::int32_t> binder_group;
  std::vector<std::int32_t> binder_position;
  std::vector<std::int32_t> group_size;  // binders of each open abstraction
  bool ok = true;
  while (!tasks.empty() && ok) {
    OutTask task = tasks.back();
    tasks.pop_back();
    const TermNode& n = term.nodes[static_cast<std::size_t>(task.node)];
    if (!task.up) {
      switch (n.kind) {
        case TermKind::kApp:
          parents[static_cast<std::size_t>(n.a)] = task.node;
          parents[static_cast<std::size_t>(n.b)] = task.node;
          tasks.push_back({task.node, true});
          tasks.push_back({n.b, false});
          tasks.push_back({n.a, false});
          continue;
        case TermKind::kLam: {
          parents[static_cast<std::size_t>(n.b)] = task.node;
          if (opens_group(term, task.node, parents[static_cast<std::size_t>(task.node)])) {
            group_size.push_back(0);
          }
          binder_group.push_back(static_cast<std::int32_t>(group_size.size() - 1));
          // The old count is the binder's position, so three merged binders get 0, 1 and 2 and
          // leave a size of 3 for the way up.
          binder_position.push_back(group_size.back()++);
          tasks.push_back({task.node, true});
          tasks.push_back({n.b, false});
          continue;
        }
        case TermKind::kOp:
          tasks.push_back({task.node, true});
          if (n.b != kNoChild) tasks.push_back({n.b, false});
          if (n.a != kNoChild) tasks.push_back({n.a, false});
          continue;
        case TermKind::kVar: {
          auto depth = static_cast<std::int32_t>(binder_group.size());
          // An index reaching past the open binders is a free variable. The image addresses
          // variables through their abstraction, so such a term cannot be written.
          if (n.a >= depth) {
            ok = false;
            continue;
          }
          // Reverses the reader's arithmetic. For two binders around one, binder_group is {0, 0,
          // 1}; index 2 at depth 3 is binder 0, its distance is 2 - 1 - 0 = 1 and its position 0,
          // which gives back the address (1, 0).
          auto binder = static_cast<std::size_t>(depth - 1 - n.a);
          std::int32_t distance =
              static_cast<std::int32_t>(group_size.size()) - 1 - binder_group[binder];
          built.push_back(push_bv_node(&ns, distance, binder_position[binder]));
          continue;
        }
        case TermKind::kCon: built.push_back(push_con_node(&ns, n.a)); continue;
        case TermKind::kFun: built.push_back(push_fun_node(&ns, n.a)); continue;
        case TermKind::kNum:
          built.push_back((n.flags & kTermInteger) != 0 ? push_int_node(&ns, n.a)
                                                        : push_real_node(&ns, term_real(n)));
          continue;
        case TermKind::kStr: {
          const std::string& s = term.strings[static_cast<std::size_t>(n.a)];
          // The extra byte holds the terminating zero, which the memcpy below copies along with
          // the text.
          char* payload = allocate_block(static_cast<std::uint32_t>(s.size() + 1));
          if (payload == nullptr) {
            ok = false;
            continue;
          }
          std::memcpy(payload, s.c_str(), s.size() + 1);
          built.push_back(push_str_node(&ns, payload));
          continue;
        }
      }
    }
    switch (n.kind) {
      case TermKind::kApp: {
        // The function side was visited first, so the argument lies on top. Each finished subterm
        // leaves exactly one index on built.
        std::int32_t arg = built.back();
        built.pop_back();
        std::int32_t fun = built.back();
        built.pop_back();
        built.push_back(push_app_of_pushed(&ns, fun, arg));
        break;
      }
      case TermKind::kLam: {
        binder_group.pop_back();
        binder_position.pop_back();
        bool opens = opens_group(term, task.node, parents[static_cast<std::size_t>(task.node)]);
        // Only the opening binder makes a node, and it comes up last, when the count is complete.
        // The later binders leave the body's index on built untouched.
        if (opens) {
          std::int32_t count = group_size.back();
          group_size.pop_back();
          std::int32_t body = built.back();
          built.pop_back();
          bool strict = (n.flags & kTermStrict) != 0;
          built.push_back(push_lmb_node(&ns, strict ? -count : count, body));
        }
        break;
      }
      case TermKind::kOp: {
        // The operands were built first, then second, so they are popped in reverse; an absent one
        // left nothing on built and must not pop.
        std::int32_t second = n.b != kNoChild ? built.back() : kNoOperand;
        if (n.b != kNoChild) built.pop_back();
        std::int32_t first = n.a != kNoChild ? built.back() : kNoOperand;
        if (n.a != kNoChild) built.pop_back();
        built.push_back(push_bop_node(&ns, n.op, first, second));
        break;
      }
      default: break;
    }
  }
  // A complete walk leaves just the root's index. On failure the node stack has to be dropped
  // here, as the caller never sees it.
  if (!ok || built.size() != 1) {
    drop_node_stack(&ns);
    return false;
  }
  out->root = built.back();
  out->count = build_image(&ns, &out->nodes);
  if (out->nodes == nullptr) {
    drop_node_stack(&ns);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Equality up to the names of bound variables: de Bruijn indices make it structural.

namespace {

// Depends on the order of its inputs, so the same keys in a different sequence normally give a
// different hash.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h * 0x100000001b3ULL;
}

std::uint64_t string_hash(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // The cast keeps bytes above 127 from being sign-extended, so the hash is the same whether char
  // is signed or not.
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

// What a node says for equality, apart from its children and names.
struct NodeKey {
  std::uint64_t kind_and_flags;
  std::int64_t payload;
};

// The kind takes the low 8 bits and flags sit above it. Names and kTermJoined are left out, so
// "lmb: a b . t" and "lmb: a . lmb: b . t" get equal keys, while for strict binders c keeps
// differently split headers apart.
NodeKey key_of(const Term& t, const TermNode& n) {
  std::uint64_t kind = static_cast<std::uint64_t>(n.kind);
  switch (n.kind) {
    case TermKind::kApp: return {kind, 0};
    case TermKind::kLam: return {kind | (std::uint64_t{(n.flags & kTermStrict) != 0} << 8), n.c};
    case TermKind::kVar:
    case TermKind::kCon:
    case TermKind::kFun: return {kind, n.a};
    case TermKind::kNum:
      // The extra bit separates an integer from a real whose words happen to match. Reals go by
      // bit pattern: 0.0 and -0.0 differ, and a NaN equals one with the same bits.
      if ((n.flags & kTermInteger) != 0) return {kind | 256, n.a};
      return {kind, (std::int64_t{n.b} << 32) | static_cast<std::uint32_t>(n.a)};
    case TermKind::kStr:
      return {kind,
              static_cast<std::int64_t>(string_hash(t.strings[static_cast<std::size_t>(n.a)]))};
    case TermKind::kOp:
      // Bits 16 and 17 tell which operands exist. Without them an operator with only a first
      // operand would look like one with only a second, because push_children pushes a single
      // child for both.
      return {kind | (static_cast<std::uint64_t>(static_cast<std::uint8_t>(n.op)) << 8) |
                  (std::uint64_t{n.a != kNoChild} << 16) | (std::uint64_t{n.b != kNoChild} << 17),
              0};
  }
  return {kind, 0};
}

void push_children(const TermNode& n, std::vector<std::int32_t>* todo) {
  switch (n.kind) {
    case TermKind::kApp:
      todo->push_back(n.b);
      todo->push_back(n.a);
      break;
    case TermKind::kLam: todo->push_back(n.b); break;
    case TermKind::kOp:
      if (n.b != kNoChild) todo->push_back(n.b);
      if (n.a != kNoChild) todo->push_back(n.a);
      break;
    default: break;
  }
}

}  // namespace

// Mixes the keys in preorder. Terms that alpha_equal accepts get the same hash, but equal hashes
// do not prove equality, so a match still needs alpha_equal.
std::uint64_t alpha_hash(const Term& term) {
  std::uint64_t h = 0x84222325cbf29ce4ULL;
  if (term.nodes.empty()) return h;
  std::vector<std::int32_t> todo{term.root};
  while (!todo.empty()) {
    const TermNode& n = term.nodes[static_cast<std::size_t>(todo.back())];
    todo.pop_back();
    NodeKey key = key_of(term, n);
    h = mix(mix(h, key.kind_and_flags), static_cast<std::uint64_t>(key.payload));
    push_children(n, &todo);
  }
  return h;
}

// Walks both terms in step and compares keys pair by pair. Indices of nodes may differ between the
// terms, since only the shape and the keys count. Two empty terms are equal; an empty and a
// non-empty one are not.
bool alpha_equal(const Term& a, const Term& b) {
  if (a.nodes.empty() || b.nodes.empty()) return a.nodes.empty() && b.nodes.empty();
  std::vector<std::int32_t> left{a.root};
  std::vector<std::int32_t> right{b.root};
  while (!left.empty()) {
    if (right.empty()) return false;
    const TermNode& m = a.nodes[static_cast<std::size_t>(left.back())];
    const TermNode& n = b.nodes[static_cast<std::size_t>(right.back())];
    left.pop_back();
    right.pop_back();
    NodeKey km = key_of(a, m);
    NodeKey kn = key_of(b, n);
    if (km.kind_and_flags != kn.kind_and_flags || km.payload != kn.payload) return false;
    // The key holds only a hash of the string, and two different strings can share one, so the
    // text itself decides.
    if (m.kind == TermKind::kStr &&
        a.strings[static_cast<std::size_t>(m.a)] != b.strings[static_cast<std::size_t>(n.a)]) {
      return false;
    }
    push_children(m, &left);
    push_children(n, &right);
  }
  return right.empty();
}

// ---------------------------------------------------------------------------------------------
// Printing, in the layout of the term writer: applications by juxtaposition with compound
// arguments in parentheses, lists in brackets, operators before their operands.

namespace {

enum class Place : std::uint8_t {
  kHead,      // the start of the term, a body, a list element: no space, no parentheses
  kArgument,  // after a space; a compound term in parentheses
  kTail,      // a list's tail after " | "
};

enum class PrintStep : std::uint8_t { kNode, kText, kLeave, kTail };

struct PrintTask {
  PrintStep step;
  Place place;
  std::int32_t node;  // kNode, kTail: the node; kLeave: binders to leave
  // Not copied: the characters must stay in place until the task is popped.
  const char* text;   // kText
};

class Printer {
 public:
  Printer(const Term& t, const StepTables& tables, std::int32_t marked, const RedexMark& mark,
          std::string* out)
      : t_(t), tables_(tables), marked_(marked), mark_(mark), out_(out) {}

  // Text that comes before an item is written at once, and text that follows it is pushed before
  // the item's own tasks, so it appears after them.
  void print() {
    if (t_.nodes.empty()) return;
    push_node(t_.root, Place::kHead);
    while (!tasks_.empty()) {
      PrintTask task = tasks_.back();
      tasks_.pop_back();
      switch (task.step) {
        case PrintStep::kNode: print_node(task.node, task.place); break;
        case PrintStep::kText: *out_ += task.text; break;
        case PrintStep::kLeave:
          binders_.resize(binders_.size() - static_cast<std::size_t>(task.node));
          break;
        case PrintStep::kTail: print_tail(task.node); break;
      }
    }
  }

 private:
  const TermNode& at(std::int32_t i) const { return t_.nodes[static_cast<std::size_t>(i)]; }

  void push_node(std::int32_t n, Place place) {
    tasks_.push_back({PrintStep::kNode, place, n, nullptr});
  }
  void push_text(const char* text) { tasks_.push_back({PrintStep::kText, Place::kHead, 0, text}); }

  // What goes in front of an item: a space for an argument, " | " for a tail. The mark of the
  // item opens after it.
  void lead_in(Place place, bool marked) {
    if (place == Place::kArgument) *out_ += ' ';
    if (place == Place::kTail) *out_ += " | ";
    if (marked) *out_ += mark_.open;
  }

  // Starts node n: its lead-in and, when it is the marked one, the mark around all of it.
  bool begin(std::int32_t n, Place place) {
    bool marked = n == marked_;
    lead_in(place, marked);
    // Pushed before any closing parenthesis of the same node, so it is printed after it and the
    // mark encloses the parentheses.
    if (marked) push_text(mark_.close);
    return marked;
  }

  void print_node(std::int32_t n, Place place) {
    const TermNode& node = at(n);
    switch (node.kind) {
      case TermKind::kApp: print_spine(n, place); return;
      case TermKind::kLam:
        begin(n, place);
        // The body of an abstraction runs on to the right without an end sign, so as an argument
        // it would swallow the arguments after it.
        if (place == Place::kArgument) {
          *out_ += '(';
          push_text(")");
        }
        print_lambda(n);
        return;
      case TermKind::kOp: print_operator(n, place, false); return;
      default:
        begin(n, place);
        print_atom(node);
        return;
    }
  }

  void print_atom(const TermNode& node) {
    switch (node.kind) {
      case TermKind::kVar: {
        auto depth = static_cast<std::int32_t>(binders_.size());
        // A variable with no open binder, as when a subterm is printed alone, shows how far it
        // reaches outside: index 3 under two binders prints as "?1".
        if (node.a >= depth) {
          *out_ += "?";
          *out_ += std::to_string(node.a - depth);
        } else {
          *out_ += t_.names[static_cast<std::size_t>(
              binders_[static_cast<std::size_t>(depth - 1 - node.a)])];
        }
        return;
      }
      case TermKind::kCon: *out_ += tables_.constrs->entries[node.a].name; return;
      case TermKind::kFun: *out_ += entry_at(tables_.functs, EntryNumber{node.a}).name; return;
      case TermKind::kNum: print_number(node); return;
      case TermKind::kStr: {
        *out_ += '"';
        for (char c : t_.strings[static_cast<std::size_t>(node.a)]) {
          *out_ += c;
          // A quote inside the string is doubled, so a"b is printed as "a""b".
          if (c == '"') *out_ += '"';
        }
        *out_ += '"';
        return;
      }
      default: return;
    }
  }

  void print_number(const TermNode& node) {
    if ((node.flags & kTermInteger) != 0) {
      *out_ += std::to_string(node.a);
      return;
    }
    double value = term_real(node);
    // Infinities and NaN have no digits to print, so each is written as a division that yields it.
    if (!std::isfinite(value)) {
      *out_ += std::isnan(value) ? "/ 0.0 0.0" : value < 0 ? "/ -1.0 0.0" : "/ 1.0 0.0";
      return;
    }
    char text[kShortestRealRoom];
    char* end = write_shortest_real(value, text);
    out_->append(text, end);
    // Keeps a real distinguishable from an integer: if the digits come out as "3", the text
    // becomes "3.0".
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
      *out_ += ".0";
    }
  }

  // The header of the abstraction at n and all binders joined to it, then its body at head
  // place.
  void print_lambda(std::int32_t n) {
    *out_ += (at(n).flags & kTermStrict) != 0 ? "#lmb:" : "lmb:";
    std::int32_t count = 0;
    std::int32_t lam = n;
    for (;;) {
      *out_ += ' ';
      *out_ += t_.names[static_cast<std::size_t>(at(lam).a)];
      binders_.push_back(at(lam).a);
      ++count;
      std::int32_t body = at(lam).b;
      // Only binders flagged as joined share a header, so separately written abstractions keep
      // their own here, although image_from_term merges plain ones.
      if (at(body).kind != TermKind::kLam || (at(body).flags & kTermJoined) == 0) break;
      lam = body;
    }
    *out_ += " . ";
    // The names must stay in binders_ while the body prints, and that happens only after this
    // method returns; hence the closing is a task beneath the body.
    tasks_.push_back({PrintStep::kLeave, Place::kHead, count, nullptr});
    push_node(at(lam).b, Place::kHead);
  }

  // Whether node n is cons applied to exactly two arguments.
  bool is_list_cell(std::int32_t n) const {
    const TermNode& node = at(n);
    if (node.kind != TermKind::kApp) return false;
    const TermNode& inner = at(node.a);
    return inner.kind == TermKind::kApp && at(inner.a).kind == TermKind::kCon &&
           at(inner.a).a == kConstrCons;
  }

  // An application spine f a1 ... ak. As an argument it is in parentheses, unless it is a list.
  void print_spine(std::int32_t n, Place place) {
    std::vector<std::int32_t> spine;  // the applications, outermost first
    std::int32_t head = n;
    while (at(head).kind == TermKind::kApp) {
      spine.push_back(head);
      head = at(head).a;
    }
    std::size_t args = spine.size();
    // A list cell stands for its head and first two arguments.
    bool list = at(head).kind == TermKind::kCon && at(head).a == kConstrCons && args >= 2;
    std::size_t first_arg = list ? 2 : 0;  // arguments the list shows inside its brackets
    bool whole_is_list = list && args == 2;
    begin(n, place);
    if (place == Place::kArgument && !whole_is_list) {
      *out_ += '(';
      push_text(")");
    }
    // The arguments go on the stack last first; an inner application that is marked closes its
    // mark after its own last argument and opens it before the head.
    bool inner_marked = false;
    // spine[0] is the outermost application and holds the last argument. For f a b with the inner
    // f a marked, b is pushed, then the closing mark, then a; the opening mark and f are written
    // next, giving the mark around "f a" with b outside.
    for (std::size_t k = 0; k + first_arg < args; ++k) {
      std::int32_t app = spine[k];
      if (app != n && app == marked_) {
        push_text(mark_.close);
        inner_marked = true;
      }
      push_node(at(app).b, Place::kArgument);
    }
    if (inner_marked) *out_ += mark_.open;
    if (list) {
      // This is cons with two arguments: b is the tail and the b of its inner application is the
      // first element. Cons applied to 1 and to the list of 2 prints as "[ 1, 2 ]".
      std::int32_t cell = spine[args - 2];
      *out_ += "[ ";
      push_text(" ]");
      tasks_.push_back({PrintStep::kTail, Place::kHead, at(cell).b, nullptr});
      push_node(at(at(cell).a).b, Place::kHead);
      return;
    }
    print_head(head, args > 0);
  }

  // The head of a spine with arguments: an abstraction in parentheses, an operator lacking an
  // operand too (its argument would read as that operand).
  void print_head(std::int32_t head, bool applied) {
    const TermNode& h = at(head);
    if (h.kind == TermKind::kLam) {
      bool marked = head == marked_;
      if (marked) *out_ += mark_.open;
      *out_ += '(';
      // Pushed ahead of the parenthesis, so the mark closes outside it, matching the opening mark
      // written before "(".
      if (marked) push_text(mark_.close);
      push_text(")");
      print_lambda(head);
      return;
    }
    if (h.kind == TermKind::kOp) {
      print_operator(head, Place::kHead, applied);
      return;
    }
    begin(head, Place::kHead);
    print_atom(h);
  }

  void print_tail(std::int32_t t) {
    // Nil ends a list silently and a further cell goes on after a comma; anything else follows " |
    // ", as in "[ 1 | y ]". A marked nil or cell also takes that last form, because its mark needs
    // an item of its own to enclose.
    if (at(t).kind == TermKind::kCon && at(t).a == kConstrNil && t != marked_) return;
    if (is_list_cell(t) && t != marked_) {
      *out_ += ", ";
      tasks_.push_back({PrintStep::kTail, Place::kHead, at(t).b, nullptr});
      push_node(at(at(t).a).b, Place::kHead);
      return;
    }
    push_node(t, Place::kTail);
  }

  void print_operator(std::int32_t n, Place place, bool applied) {
    const TermNode& node = at(n);
    bool unary = operator_facts(node.op).operands == 1;
    bool has_operand = node.a != kNoChild || (unary && node.b != kNoChild);
    // A unary operator has its operand in b. An operator that lacks one and stands at the head of
    // a spine needs parentheses, while a bare operator passed as an argument needs none.
    bool lacking = node.b == kNoChild || (!unary && node.a == kNoChild);
    begin(n, place);
    bool parens = (place == Place::kArgument && has_operand) || (applied && lacking);
    if (parens) {
      *out_ += '(';
      push_text(")");
    }
    *out_ += operator_facts(node.op).text;
    if (unary) {
      if (node.b != kNoChild) push_node(node.b, Place::kArgument);
      return;
    }
    if (node.a == kNoChild) return;
    // The second operand is pushed first so that the first is printed first, right after the
    // operator.
    if (node.b != kNoChild) push_node(node.b, Place::kArgument);
    push_node(node.a, Place::kArgument);
  }

  const Term& t_;
  const StepTables& tables_;
  std::int32_t marked_;
  RedexMark mark_;
  std::string* out_;
  std::vector<PrintTask> tasks_;
  std::vector<std::int32_t> binders_;  // the names of the binders open, outermost first
};

}  // namespace

// Appends to *out without clearing it. When marked is the index of no node, the term prints
// without marks.
void print_term(const Term& term, const StepTables& tables, std::int32_t marked,
                const RedexMark& mark, std::string* out) {
  Printer printer(term, tables, marked, mark, out);
  printer.print();
}

}  // namespace mivo
