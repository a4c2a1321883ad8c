#include "stepper/step.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#include "tables/operators.hpp"

namespace mivo {

namespace {

// ---------------------------------------------------------------------------------------------
// Strategies. Each evaluates the function part of an application with `function_part`; when it
// shows an abstraction, evaluates the argument first with `argument` (by-value strategies) and
// contracts; otherwise goes on by `stuck`. `under_lambda` says whether an abstraction that is
// not applied has its body reduced.

enum class Stuck : std::uint8_t {
  kStop,      // the application stays as it is
  kArgument,  // the argument is reduced by the same strategy
  kBoth,      // the function part, then the argument, by the same strategy
};

struct StrategyRule {
  const char* word;
  const char* title;
  Strategy function_part;
  bool by_value;
  Strategy argument;  // when by_value
  bool under_lambda;
  Stuck stuck;
};

constexpr StrategyRule kRules[kStrategyCount] = {
    {"normal", "normal order", Strategy::kByName, false, Strategy::kNormal, true, Stuck::kBoth},
    {"applicative", "applicative order", Strategy::kApplicative, true, Strategy::kApplicative, true,
     Stuck::kArgument},
    {"by-name", "call-by-name", Strategy::kByName, false, Strategy::kByName, false, Stuck::kStop},
    {"by-value", "call-by-value", Strategy::kByValue, true, Strategy::kByValue, false,
     Stuck::kArgument},
    {"head-spine", "head spine", Strategy::kHeadSpine, false, Strategy::kHeadSpine, true,
     Stuck::kStop},
    {"hybrid-normal", "hybrid normal order", Strategy::kHeadSpine, false, Strategy::kHybridNormal,
     true, Stuck::kBoth},
    {"hybrid-applicative", "hybrid applicative order", Strategy::kByValue, true,
     Strategy::kHybridApplicative, true, Stuck::kBoth},
};

const StrategyRule& rule(Strategy s) { return kRules[static_cast<int>(s)]; }

// The strategy that makes a function's first argument show its constructor.
Strategy scrutinee_strategy(Strategy s) {
  const StrategyRule& r = rule(s);
  return r.by_value ? r.argument : r.function_part;
}

bool is_unary(std::int32_t op) { return operator_facts(op).operands == 1; }
bool is_string_op(std::int32_t op) { return operator_facts(op).takes == OperandKind::kStrings; }

const TermNode& node_at(const Term& t, std::int32_t i) {
  return t.nodes[static_cast<std::size_t>(i)];
}

// The head of the spine at n and the number of its arguments.
std::int32_t spine_head(const Term& t, std::int32_t n, std::int32_t* args) {
  *args = 0;
  while (node_at(t, n).kind == TermKind::kApp) {
    n = node_at(t, n).a;
    ++*args;
  }
  return n;
}

// The case slot of function entry f for the constructor term at n (a constructor with all its
// arguments), or kNoCaseSlot.
std::int32_t case_for(const Term& t, std::int32_t f, std::int32_t n, const StepTables& tables) {
  std::int32_t args = 0;
  const TermNode& head = node_at(t, spine_head(t, n, &args));
  if (head.kind != TermKind::kCon || head.a < 0 || head.a >= tables.constrs->count) {
    return kNoCaseSlot;
  }
  if (tables.constrs->entries[head.a].arity != args) return kNoCaseSlot;
  return case_slot(&entry_at(tables.functs, EntryNumber{f}), tables.lambdas, head.a);
}

bool is_case_function(const TermNode& n, const StepTables& tables) {
  return n.kind == TermKind::kFun && entry_at(tables.functs, EntryNumber{n.a}).kind == kFunctCases;
}

// Whether a stored name with `pending` arguments unfolds, as the machine decides it.
bool name_unfolds(const TermNode& n, std::int32_t pending, const StepTables& tables) {
  const FunctEntry& e = entry_at(tables.functs, EntryNumber{n.a});
  if (e.kind != kFunctLambda || e.image.nodes == nullptr) return false;
  const Node* root = image_root(&e.image);
  if (root->kind != LMB) return true;
  return pending > 0 && !(root->left < 0 && -root->left > pending);
}

// The constructor a number or string unfolds to, or -1 for none (a real, a character outside
// the printable ones, a constructor the tables lack).
std::int32_t unfolding_constructor(const Term& t, const TermNode& n, const StepTables& tables) {
  std::int32_t c = -1;
  if (n.kind == TermKind::kNum) {
    if ((n.flags & kTermInteger) == 0) return -1;
    c = n.a > 0 ? kConstrSucc : n.a == 0 ? kConstrZero : kConstrSuccMinus;
  } else {
    const std::string& s = t.strings[static_cast<std::size_t>(n.a)];
    if (s.empty()) {
      c = kConstrEmptyString;
    } else {
      auto first = static_cast<unsigned char>(s[0]);
      if (first < 32 || first > 126) return -1;
      c = first - kCharConstrOffset;
    }
  }
  return c < tables.constrs->count ? c : -1;
}

bool operand_suits(const TermNode& n, std::int32_t op) {
  return n.kind == (is_string_op(op) ? TermKind::kStr : TermKind::kNum);
}

// ---------------------------------------------------------------------------------------------
// Finding the next redex: a walk whose tasks are the strategies' rules, resumed in phases.

struct FindTask {
  std::int32_t node;
  Strategy strategy;
  std::int32_t pending;  // arguments the node is applied to
  std::uint8_t phase;
  bool scrutinee;  // a function by cases waits for this node's constructor
};

class RedexFinder {
 public:
  RedexFinder(const Term& t, const StepTables& tables) : t_(t), tables_(tables) {}

  std::optional<Redex> find(Strategy s) {
    if (t_.nodes.empty()) return std::nullopt;
    tasks_.push_back({t_.root, s, 0, 0, false});
    while (!tasks_.empty()) {
      FindTask task = tasks_.back();
      tasks_.pop_back();
      if (std::optional<Redex> found = run(task)) return found;
    }
    return std::nullopt;
  }

 private:
  void call(std::int32_t node, Strategy s, std::int32_t pending, bool scrutinee = false) {
    tasks_.push_back({node, s, pending, 0, scrutinee});
  }
  void resume(const FindTask& task, std::uint8_t phase) {
    tasks_.push_back({task.node, task.strategy, task.pending, phase, task.scrutinee});
  }

  std::optional<Redex> run(const FindTask& task) {
    const TermNode& n = node_at(t_, task.node);
    switch (n.kind) {
      case TermKind::kApp: return application(task, n);
      case TermKind::kLam:
        if (rule(task.strategy).under_lambda) call(n.b, task.strategy, 0);
        return std::nullopt;
      case TermKind::kFun:
        if (name_unfolds(n, task.pending, tables_)) return Redex{task.node, StepKind::kDelta};
        return std::nullopt;
      case TermKind::kNum:
      case TermKind::kStr:
        if ((task.pending > 0 || task.scrutinee) && unfolding_constructor(t_, n, tables_) >= 0) {
          return Redex{task.node, StepKind::kUnfold};
        }
        return std::nullopt;
      case TermKind::kOp: return operation(task, n);
      case TermKind::kVar:
      case TermKind::kCon: return std::nullopt;
    }
    return std::nullopt;
  }

  // e1 e2: phase 0 evaluates e1; 1 looks at what it shows; 2 after a by-value argument; 3
  // after a scrutinee; 4 is stuck.
  std::optional<Redex> application(const FindTask& task, const TermNode& n) {
    const StrategyRule& r = rule(task.strategy);
    std::uint8_t phase = task.phase;
    switch (phase) {
      case 0:
        resume(task, 1);
        call(n.a, r.function_part, task.pending + 1);
        return std::nullopt;
      case 1: {
        const TermNode& f = node_at(t_, n.a);
        if (f.kind == TermKind::kLam && task.pending + 1 >= f.c) {
          if (!r.by_value) return Redex{task.node, StepKind::kBeta};
          resume(task, 2);
          call(n.b, r.argument, 0);
          return std::nullopt;
        }
        if (is_case_function(f, tables_)) {
          resume(task, 3);
          call(n.b, scrutinee_strategy(task.strategy), 0, true);
          return std::nullopt;
        }
        break;
      }
      case 2: return Redex{task.node, StepKind::kBeta};
      case 3:
        if (case_for(t_, node_at(t_, n.a).a, n.b, tables_) != kNoCaseSlot) {
          return Redex{task.node, StepKind::kCase};
        }
        break;
      default: break;
    }
    if (r.stuck == Stuck::kStop) return std::nullopt;
    call(n.b, task.strategy, 0);
    if (r.stuck == Stuck::kBoth) call(n.a, task.strategy, task.pending + 1);
    return std::nullopt;
  }

  // An operator: phase 0 evaluates the first operand (or the only one), 1 the second, 2 applies;
  // 3 is stuck. Operands are evaluated as function parts are.
  std::optional<Redex> operation(const FindTask& task, const TermNode& n) {
    const StrategyRule& r = rule(task.strategy);
    bool unary = is_unary(n.op);
    if (n.b == kNoChild || (!unary && n.a == kNoChild)) {
      return Redex{task.node, StepKind::kMissingOperand};
    }
    std::uint8_t phase = task.phase;
    if (phase == 0 && unary) phase = 1;
    switch (phase) {
      case 0:
        resume(task, 1);
        call(n.a, r.function_part, 0);
        return std::nullopt;
      case 1:
        if (unary || operand_suits(node_at(t_, n.a), n.op)) {
          resume(task, 2);
          call(n.b, r.function_part, 0);
          return std::nullopt;
        }
        break;
      case 2:
        if (operand_suits(node_at(t_, n.b), n.op)) return Redex{task.node, StepKind::kOperator};
        break;
      default: break;
    }
    if (r.stuck == Stuck::kStop) return std::nullopt;
    call(n.b, task.strategy, 0);
    if (!unary) call(n.a, task.strategy, 0);
    return std::nullopt;
  }

  const Term& t_;
  const StepTables& tables_;
  std::vector<FindTask> tasks_;
};

// ---------------------------------------------------------------------------------------------
// Contraction: the next term is written whole, top-down, from the term before.

enum class Region : std::uint8_t {
  kContext,  // around the redex: copied as it is, its binders tracked
  kShifted,  // an argument moved under `shift` more binders
  kBody,     // the body of the applied abstraction: its variable replaced by the argument
  kEtaBody,  // the function part of an eta redex: one binder less above it
};

struct CopyTask {
  std::int32_t node;   // the node of the term before; for a leave task, the new binder
  std::int32_t owner;  // where the copy is linked: field b (second) or a of owner, or the top
  bool second;
  bool leave;
  Region region;
  std::int32_t locals;         // binders entered inside the region
  std::int32_t shift;          // kShifted: binders added above the region
  std::int64_t substitutions;  // leave task of a body binder: substitutions made before it
};

enum class Contraction : std::uint8_t { kRedex, kEta };

class Rebuilder {
 public:
  Rebuilder(const Term& from, const StepTables& tables, Term* to, StepEffects* effects)
      : from_(from), tables_(tables), to_(to), effects_(effects) {
    *to_ = Term{};
    name_map_.assign(from.names.size(), -1);
    to_->nodes.reserve(from.nodes.size() + 16);
  }

  bool run(std::int32_t target, Contraction how, StepKind kind) {
    target_ = target;
    how_ = how;
    kind_ = kind;
    to_->root = 0;
    tasks_.push_back(CopyTask{from_.root, -1, false, false, Region::kContext, 0, 0, 0});
    while (!tasks_.empty()) {
      CopyTask task = tasks_.back();
      tasks_.pop_back();
      if (task.leave) {
        leave(task);
      } else if (task.region == Region::kContext && task.node == target_) {
        if (!contract_here(task)) return false;
      } else {
        copy(task);
      }
    }
    return true;
  }

 private:
  const TermNode& old(std::int32_t i) const { return node_at(from_, i); }
  TermNode& made(std::int32_t i) { return to_->nodes[static_cast<std::size_t>(i)]; }

  std::int32_t add(const TermNode& n, const CopyTask& where) {
    to_->nodes.push_back(n);
    auto i = static_cast<std::int32_t>(to_->nodes.size() - 1);
    if (where.owner < 0) {
      to_->root = i;
    } else if (where.second) {
      made(where.owner).b = i;
    } else {
      made(where.owner).a = i;
    }
    return i;
  }

  std::int32_t name_of(std::int32_t old_name) {
    std::int32_t& mapped = name_map_[static_cast<std::size_t>(old_name)];
    if (mapped < 0) {
      mapped = static_cast<std::int32_t>(to_->names.size());
      to_->names.push_back(from_.names[static_cast<std::size_t>(old_name)]);
    }
    return mapped;
  }

  void child(const CopyTask& parent, std::int32_t node, std::int32_t owner, bool second,
             std::int32_t extra_locals = 0) {
    tasks_.push_back(CopyTask{node, owner, second, false, parent.region,
                              parent.locals + extra_locals, parent.shift, 0});
  }

  std::int32_t copy_var(const CopyTask& task, std::int32_t index) {
    switch (task.region) {
      case Region::kContext: return index;
      case Region::kShifted: return index >= task.locals ? index + task.shift : index;
      case Region::kBody:
      case Region::kEtaBody: return index > task.locals ? index - 1 : index;
    }
    return index;
  }

  void copy(const CopyTask& task) {
    const TermNode& n = old(task.node);
    switch (n.kind) {
      case TermKind::kApp: {
        std::int32_t i = add(TermNode{TermKind::kApp, 0, 0, 0, kNoChild, kNoChild, 0}, task);
        child(task, n.b, i, true);
        child(task, n.a, i, false);
        return;
      }
      case TermKind::kLam: {
        TermNode lam = n;
        lam.a = name_of(n.a);
        lam.b = kNoChild;
        std::int32_t i = add(lam, task);
        if (task.region == Region::kContext) ancestors_.push_back(i);
        tasks_.push_back(CopyTask{i, -1, false, true, task.region, 0, 0, substitutions_});
        child(task, n.b, i, true, 1);
        return;
      }
      case TermKind::kVar:
        if (task.region == Region::kBody && n.a == task.locals) {
          ++substitutions_;
          tasks_.push_back(CopyTask{argument_, task.owner, task.second, false, Region::kShifted, 0,
                                    task.locals, 0});
          return;
        }
        add(TermNode{TermKind::kVar, 0, 0, 0, copy_var(task, n.a), 0, 0}, task);
        return;
      case TermKind::kStr: {
        TermNode s = n;
        s.a = static_cast<std::int32_t>(to_->strings.size());
        to_->strings.push_back(from_.strings[static_cast<std::size_t>(n.a)]);
        add(s, task);
        return;
      }
      case TermKind::kOp: {
        TermNode op = n;
        op.a = op.b = kNoChild;
        std::int32_t i = add(op, task);
        if (n.b != kNoChild) child(task, n.b, i, true);
        if (n.a != kNoChild) child(task, n.a, i, false);
        return;
      }
      case TermKind::kCon:
      case TermKind::kFun:
      case TermKind::kNum: add(n, task); return;
    }
  }

  // Leaves a binder: a binder of the body is renamed when the argument, put under it, names
  // what it binds.
  void leave(const CopyTask& task) {
    if (task.region == Region::kContext) {
      ancestors_.pop_back();
      return;
    }
    if (task.region == Region::kBody && substitutions_ > task.substitutions) {
      TermNode& lam = made(task.node);
      if (argument_names_.count(to_->names[static_cast<std::size_t>(lam.a)]) != 0) {
        lam.a = fresh_name(to_->names[static_cast<std::size_t>(lam.a)]);
      }
    }
  }

  // A name no binder of the term before or of this step has, and no table: the name with
  // primes added.
  std::int32_t fresh_name(const std::string& base) {
    if (!used_ready_) {
      used_.insert(from_.names.begin(), from_.names.end());
      used_ready_ = true;
    }
    for (; used_upto_ < to_->names.size(); ++used_upto_) used_.insert(to_->names[used_upto_]);
    std::string name = base + '\'';
    while (used_.count(name) != 0 || is_table_name(tables_, name)) name += '\'';
    to_->names.push_back(name);
    return static_cast<std::int32_t>(to_->names.size() - 1);
  }

  bool contract_here(const CopyTask& task) {
    if (how_ == Contraction::kEta) {
      // lmb: x . M x becomes M, one binder less above M.
      const TermNode& app = old(old(task.node).b);
      tasks_.push_back(CopyTask{app.a, task.owner, task.second, false, Region::kEtaBody, 0, 0, 0});
      return true;
    }
    switch (kind_) {
      case StepKind::kBeta: return contract_beta(task);
      case StepKind::kDelta: {
        const FunctEntry& e = entry_at(tables_.functs, EntryNumber{old(task.node).a});
        insert_image(task, image_root(&e.image));
        return true;
      }
      case StepKind::kCase: return contract_case(task);
      case StepKind::kOperator: return contract_operator(task);
      case StepKind::kUnfold: contract_unfold(task); return true;
      case StepKind::kMissingOperand: return false;
    }
    return false;
  }

  // (lmb: x . M) N becomes M with N for x; the binders of M under which a copy of N lands are
  // renamed where N names what they bind (N's free variables, its constructors and names).
  bool contract_beta(const CopyTask& task) {
    const TermNode& app = old(task.node);
    const TermNode& lam = old(app.a);
    if (app.kind != TermKind::kApp || lam.kind != TermKind::kLam) return false;
    argument_ = app.b;
    collect_argument_names();
    if (effects_ != nullptr) effects_->beta = 1;
    std::size_t first = to_->nodes.size();
    tasks_.push_back(CopyTask{lam.b, task.owner, task.second, false, Region::kBody, 0, 0, 0});
    body_root_ = static_cast<std::int32_t>(first);
    run_to(tasks_.size() - 1);
    // The body's binder heads what is left of the header: no longer joined to the binder
    // above, and of a "#lmb:" header it still needs the arguments of the rest.
    const TermNode& body = old(lam.b);
    if (body.kind == TermKind::kLam && (body.flags & kTermJoined) != 0) {
      TermNode& root = made(body_root_);
      root.flags = static_cast<std::uint8_t>(root.flags & ~kTermJoined);
      if ((lam.flags & kTermStrict) != 0) root.c = lam.c - 1;
    }
    return true;
  }

  // Runs the tasks above position `depth` of the stack (the contractum's), so that the root of
  // the body can be fixed before the rest of the term is copied.
  void run_to(std::size_t depth) {
    while (tasks_.size() > depth) {
      CopyTask task = tasks_.back();
      tasks_.pop_back();
      if (task.leave) {
        leave(task);
      } else {
        copy(task);
      }
    }
  }

  // The names the argument of the beta redex refers to outside itself: the names of the
  // binders above the redex that its free variables stand for, and its constructors and names.
  void collect_argument_names() {
    argument_names_.clear();
    std::vector<std::pair<std::int32_t, std::int32_t>> todo{{argument_, 0}};
    while (!todo.empty()) {
      auto [i, locals] = todo.back();
      todo.pop_back();
      const TermNode& n = old(i);
      switch (n.kind) {
        case TermKind::kApp:
          todo.push_back({n.a, locals});
          todo.push_back({n.b, locals});
          break;
        case TermKind::kLam: todo.push_back({n.b, locals + 1}); break;
        case TermKind::kOp:
          if (n.a != kNoChild) todo.push_back({n.a, locals});
          if (n.b != kNoChild) todo.push_back({n.b, locals});
          break;
        case TermKind::kVar: {
          std::int32_t above = n.a - locals;
          if (above >= 0 && static_cast<std::size_t>(above) < ancestors_.size()) {
            std::int32_t binder =
                ancestors_[ancestors_.size() - 1 - static_cast<std::size_t>(above)];
            argument_names_.insert(to_->names[static_cast<std::size_t>(made(binder).a)]);
          }
          break;
        }
        case TermKind::kCon: argument_names_.insert(tables_.constrs->entries[n.a].name); break;
        case TermKind::kFun:
          argument_names_.insert(entry_at(tables_.functs, EntryNumber{n.a}).name);
          break;
        default: break;
      }
    }
  }

  // A stored term put in place of the redex: a binder above it that has the name of one of its
  // constructors or names is renamed, so that the name still reads as the table's.
  std::int32_t insert_image(const CopyTask& task, const Node* root) {
    std::size_t first = to_->nodes.size();
    std::int32_t top = append_image(to_, root, tables_);
    link(task, top);
    rename_ancestors_clashing_with(first);
    return top;
  }

  void link(const CopyTask& where, std::int32_t child_index) {
    if (where.owner < 0) {
      to_->root = child_index;
    } else if (where.second) {
      made(where.owner).b = child_index;
    } else {
      made(where.owner).a = child_index;
    }
  }

  void rename_ancestors_clashing_with(std::size_t first) {
    if (ancestors_.empty()) return;
    std::unordered_set<std::string> names;
    for (std::size_t i = first; i < to_->nodes.size(); ++i) {
      const TermNode& n = to_->nodes[i];
      if (n.kind == TermKind::kCon) names.insert(tables_.constrs->entries[n.a].name);
      if (n.kind == TermKind::kFun) names.insert(entry_at(tables_.functs, EntryNumber{n.a}).name);
    }
    for (std::int32_t binder : ancestors_) {
      TermNode& lam = made(binder);
      const std::string& name = to_->names[static_cast<std::size_t>(lam.a)];
      if (names.count(name) != 0) lam.a = fresh_name(name);
    }
  }

  // f (c b1 ... bk) becomes the case body of f for c applied to b1 ... bk.
  bool contract_case(const CopyTask& task) {
    const TermNode& app = old(task.node);
    std::int32_t slot = case_for(from_, old(app.a).a, app.b, tables_);
    if (slot == kNoCaseSlot) return false;
    std::vector<std::int32_t> args;  // b1 ... bk, the last first
    std::int32_t n = app.b;
    while (old(n).kind == TermKind::kApp) {
      args.push_back(old(n).b);
      n = old(n).a;
    }
    CopyTask where = task;
    for (std::int32_t arg : args) {  // the outermost application first
      std::int32_t i = add(TermNode{TermKind::kApp, 0, 0, 0, kNoChild, kNoChild, 0}, where);
      tasks_.push_back(CopyTask{arg, i, true, false, Region::kShifted, 0, 0, 0});
      where = CopyTask{0, i, false, false, Region::kContext, 0, 0, 0};
    }
    insert_image(where, image_root(&tables_.lambdas->slots[slot]));
    return true;
  }

  void contract_unfold(const CopyTask& task) {
    const TermNode& n = old(task.node);
    std::int32_t c = unfolding_constructor(from_, n, tables_);
    TermNode con{TermKind::kCon, 0, 0, 0, c, 0, 0};
    TermNode rest = n;
    if (n.kind == TermKind::kNum) {
      if (n.a == 0) {
        add(con, task);
        return;
      }
      rest.a = n.a > 0 ? n.a - 1 : n.a + 1;
    } else {
      const std::string& s = from_.strings[static_cast<std::size_t>(n.a)];
      if (s.empty()) {
        add(con, task);
        return;
      }
      rest.a = static_cast<std::int32_t>(to_->strings.size());
      to_->strings.push_back(s.substr(1));
    }
    std::int32_t app = add(TermNode{TermKind::kApp, 0, 0, 0, kNoChild, kNoChild, 0}, task);
    made(app).a = static_cast<std::int32_t>(to_->nodes.size());
    to_->nodes.push_back(con);
    made(app).b = static_cast<std::int32_t>(to_->nodes.size());
    to_->nodes.push_back(rest);
  }

  void truth(const CopyTask& task, bool holds) {
    insert_image(task, image_root(&tables_.lambdas->slots[holds ? kSlotTrue : kSlotFalse]));
  }

  bool contract_operator(const CopyTask& task) {
    const TermNode& n = old(task.node);
    const std::int32_t op = n.op;
    if (is_string_op(op)) return string_operator(task, n);
    const TermNode& second = old(n.b);
    bool second_integer = (second.flags & kTermInteger) != 0;
    if (op == OP_NOT) {
      std::int32_t v = second_integer ? second.a : truncate_real(term_real(second));
      add(TermNode{TermKind::kNum, kTermInteger, 0, 0, ~v, 0, 0}, task);
      return true;
    }
    const TermNode& first = old(n.a);
    bool first_integer = (first.flags & kTermInteger) != 0;
    double a = first_integer ? first.a : term_real(first);
    double b = second_integer ? second.a : term_real(second);
    switch (op) {
      case OP_GT: truth(task, a > b); return true;
      case OP_GE: truth(task, a >= b); return true;
      case OP_EQ: truth(task, a == b); return true;
      case OP_LE: truth(task, a <= b); return true;
      case OP_LT: truth(task, a < b); return true;
      case OP_NE: truth(task, a != b); return true;
      default: break;
    }
    bool integer_op = op == OP_QUOT || op == OP_REM || (op >= OP_SHL && op <= OP_OR);
    if (integer_op || (first_integer && second_integer && op != OP_DIV)) {
      std::int32_t x = first_integer ? first.a : truncate_real(a);
      std::int32_t y = second_integer ? second.a : truncate_real(b);
      add(TermNode{TermKind::kNum, kTermInteger, 0, 0, integer_result(op, x, y), 0, 0}, task);
      return true;
    }
    double result = 0;
    switch (op) {
      case OP_ADD: result = a + b; break;
      case OP_SUB: result = a - b; break;
      case OP_MUL: result = a * b; break;
      default: result = real_quotient(a, b); break;
    }
    add(real_node(result), task);
    return true;
  }

  std::int32_t integer_result(std::int32_t op, std::int32_t a, std::int32_t b) {
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    switch (op) {
      case OP_ADD: return static_cast<std::int32_t>(ua + ub);
      case OP_SUB: return static_cast<std::int32_t>(ua - ub);
      case OP_MUL: return static_cast<std::int32_t>(ua * ub);
      case OP_QUOT:
      case OP_REM: {
        Division d = divide(a, b);
        if (!d.divisor_usable && effects_ != nullptr) effects_->division_by_zero = true;
        return op == OP_QUOT ? d.quotient : d.remainder;
      }
      case OP_SHL: return static_cast<std::int32_t>(ub << (ua & 31u));
      case OP_SHR: return b >> (ua & 31u);
      case OP_AND: return a & b;
      default: return a | b;
    }
  }

  static double real_quotient(double a, double b) {
    if (b != 0.0) return a / b;
    if (a == 0.0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    return std::signbit(a) != std::signbit(b) ? -inf : inf;
  }

  bool string_operator(const CopyTask& task, const TermNode& n) {
    const std::string& s2 = from_.strings[static_cast<std::size_t>(old(n.b).a)];
    if (n.op == OP_STRLEN) {
      auto length = s2.size() > static_cast<std::size_t>(INT32_MAX)
                        ? INT32_MAX
                        : static_cast<std::int32_t>(s2.size());
      add(TermNode{TermKind::kNum, kTermInteger, 0, 0, length, 0, 0}, task);
      return true;
    }
    const std::string& s1 = from_.strings[static_cast<std::size_t>(old(n.a).a)];
    std::string result;
    switch (n.op) {
      case OP_STREQ: truth(task, std::strcmp(s1.c_str(), s2.c_str()) == 0); return true;
      case OP_STRLE: truth(task, std::strcmp(s1.c_str(), s2.c_str()) <= 0); return true;
      case OP_STRSPAN: result = s1.substr(0, std::strcspn(s1.c_str(), s2.c_str())); break;
      case OP_STRBRK: {
        const char* from = std::strpbrk(s1.c_str(), s2.c_str());
        if (from != nullptr) result = from;
        break;
      }
      default:
        // Cut at a NUL, as the machine's strings are.
        // NOLINTNEXTLINE(readability-redundant-string-cstr)
        result = std::string(s1.c_str()) + s2.c_str();
        break;
    }
    std::int32_t s = static_cast<std::int32_t>(to_->strings.size());
    to_->strings.push_back(result);
    add(TermNode{TermKind::kStr, 0, 0, 0, s, 0, 0}, task);
    return true;
  }

  const Term& from_;
  const StepTables& tables_;
  Term* to_;
  StepEffects* effects_;
  std::int32_t target_ = -1;
  Contraction how_ = Contraction::kRedex;
  StepKind kind_ = StepKind::kBeta;
  std::vector<CopyTask> tasks_;
  std::vector<std::int32_t> name_map_;   // the number of each name of the term before, or -1
  std::vector<std::int32_t> ancestors_;  // the binders above the copy, in the new term
  std::int32_t argument_ = -1;           // the argument of the beta redex
  std::unordered_set<std::string> argument_names_;
  std::int64_t substitutions_ = 0;
  std::int32_t body_root_ = -1;
  std::unordered_set<std::string> used_;  // names a fresh name must not be
  bool used_ready_ = false;
  std::size_t used_upto_ = 0;  // the names of the new term already in used_
};

// The spine arguments of every node: how many arguments it is applied to.
std::vector<std::int32_t> pending_counts(const Term& t) {
  std::vector<std::int32_t> pending(t.nodes.size(), 0);
  // Parents lie before their children, so one pass in index order sees a parent first.
  for (std::size_t i = 0; i < t.nodes.size(); ++i) {
    const TermNode& n = t.nodes[i];
    if (n.kind == TermKind::kApp) pending[static_cast<std::size_t>(n.a)] = pending[i] + 1;
  }
  return pending;
}

// Whether the variable bound `locals` binders above node m's region occurs in the subterm at m.
bool occurs(const Term& t, std::int32_t m) {
  std::vector<std::pair<std::int32_t, std::int32_t>> todo{{m, 0}};
  while (!todo.empty()) {
    auto [i, locals] = todo.back();
    todo.pop_back();
    const TermNode& n = node_at(t, i);
    switch (n.kind) {
      case TermKind::kApp:
        todo.push_back({n.a, locals});
        todo.push_back({n.b, locals});
        break;
      case TermKind::kLam: todo.push_back({n.b, locals + 1}); break;
      case TermKind::kOp:
        if (n.a != kNoChild) todo.push_back({n.a, locals});
        if (n.b != kNoChild) todo.push_back({n.b, locals});
        break;
      case TermKind::kVar:
        if (n.a == locals) return true;
        break;
      default: break;
    }
  }
  return false;
}

bool is_eta_redex(const Term& t, std::int32_t i) {
  const TermNode& lam = node_at(t, i);
  if (lam.kind != TermKind::kLam || (lam.flags & kTermStrict) != 0) return false;
  const TermNode& body = node_at(t, lam.b);
  if (body.kind != TermKind::kApp) return false;
  const TermNode& arg = node_at(t, body.b);
  return arg.kind == TermKind::kVar && arg.a == 0 && !occurs(t, body.a);
}

}  // namespace

const char* step_kind_word(StepKind kind) {
  switch (kind) {
    case StepKind::kBeta: return "beta";
    case StepKind::kDelta: return "delta";
    case StepKind::kCase: return "case";
    case StepKind::kOperator: return "operator";
    case StepKind::kUnfold: return "unfold";
    case StepKind::kMissingOperand: return "stuck";
  }
  return "";
}

const char* strategy_word(Strategy s) { return rule(s).word; }
const char* strategy_title(Strategy s) { return rule(s).title; }

std::optional<Strategy> strategy_of_word(std::string_view word) {
  for (int i = 0; i < kStrategyCount; ++i) {
    if (word == kRules[i].word) return static_cast<Strategy>(i);
  }
  return std::nullopt;
}

std::optional<Redex> next_redex(const Term& term, Strategy strategy, const StepTables& tables) {
  RedexFinder finder(term, tables);
  return finder.find(strategy);
}

bool contract(const Term& term, const Redex& redex, const StepTables& tables, Term* next,
              StepEffects* effects) {
  if (redex.kind == StepKind::kMissingOperand) return false;
  Rebuilder rebuilder(term, tables, next, effects);
  return rebuilder.run(redex.node, Contraction::kRedex, redex.kind);
}

bool normal_order_step(const Term& term, const StepTables& tables, Term* next, Redex* contracted) {
  std::optional<Redex> redex = next_redex(term, Strategy::kNormal, tables);
  if (!redex || !contract(term, *redex, tables, next)) return false;
  if (contracted != nullptr) *contracted = *redex;
  return true;
}

std::vector<std::int32_t> beta_redexes(const Term& term) {
  std::vector<std::int32_t> found;
  if (term.nodes.empty()) return found;
  std::vector<std::int32_t> pending = pending_counts(term);
  std::vector<std::int32_t> todo{term.root};
  while (!todo.empty()) {
    std::int32_t i = todo.back();
    todo.pop_back();
    const TermNode& n = node_at(term, i);
    if (n.kind == TermKind::kApp) {
      const TermNode& f = node_at(term, n.a);
      if (f.kind == TermKind::kLam && pending[static_cast<std::size_t>(i)] + 1 >= f.c) {
        found.push_back(i);
      }
    }
    switch (n.kind) {
      case TermKind::kApp:
        todo.push_back(n.b);
        todo.push_back(n.a);
        break;
      case TermKind::kLam: todo.push_back(n.b); break;
      case TermKind::kOp:
        if (n.b != kNoChild) todo.push_back(n.b);
        if (n.a != kNoChild) todo.push_back(n.a);
        break;
      default: break;
    }
  }
  return found;
}

bool is_one_beta_step(const Term& a, const Term& b, const StepTables& tables) {
  Term next;
  for (std::int32_t redex : beta_redexes(a)) {
    if (contract(a, Redex{redex, StepKind::kBeta}, tables, &next) && alpha_equal(next, b)) {
      return true;
    }
  }
  return false;
}

std::vector<std::int32_t> eta_redexes(const Term& term) {
  std::vector<std::int32_t> found;
  for (std::size_t i = 0; i < term.nodes.size(); ++i) {
    if (is_eta_redex(term, static_cast<std::int32_t>(i)))
      found.push_back(static_cast<std::int32_t>(i));
  }
  return found;
}

bool contract_eta(const Term& term, std::int32_t lam, Term* next) {
  if (lam < 0 || static_cast<std::size_t>(lam) >= term.nodes.size() || !is_eta_redex(term, lam)) {
    return false;
  }
  StepTables none{nullptr, nullptr, nullptr};
  Rebuilder rebuilder(term, none, next, nullptr);
  return rebuilder.run(lam, Contraction::kEta, StepKind::kBeta);
}

}  // namespace mivo
