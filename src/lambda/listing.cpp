#include "lambda/listing.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lambda/lambda_def.hpp"
#include "lambda/typed_body.hpp"
#include "output/channel.hpp"
#include "tables/nearest_names.hpp"
#include "writer/writer.hpp"

namespace mivo {
namespace {

constexpr std::int32_t kFirstUserAlgebra = 4;  // 0 to 3 are the prelude's

// Gives p the listing an entry point was handed for the length of its call.
class ListingInUse {
 public:
  ListingInUse(Parser* p, Listing* listing) : p_(p), saved_(p->listing) { p->listing = listing; }
  ListingInUse(const ListingInUse&) = delete;
  ListingInUse& operator=(const ListingInUse&) = delete;
  ~ListingInUse() { p_->listing = saved_; }

 private:
  Parser* p_;
  Listing* saved_;
};

// The listing is for a reader at the console: descriptive headers, counts and notes. Outside
// a listing's call (list_sort) it is.
bool for_reader(const Parser* p) {
  return p->listing == nullptr || p->listing->form == ListingForm::kConsole;
}

// The listing goes into a file that must read back as a definitions file.
bool in_listing_file(const Parser* p) { return !for_reader(p); }

// Inside a listing file terms are written in the form that reads back unchanged.
std::int32_t file_bits(const Parser* p) { return in_listing_file(p) ? kWriteForFile : 0; }

const char* mode_command(Mode mode) { return mode == Mode::kEnvironment ? "@env;" : "@lambda;"; }

// In a listing file, the "@env;" or "@lambda;" the next statement needs to be read in.
void enter_mode(Parser* p, Mode mode) {
  if (!in_listing_file(p) || p->listing->mode == mode) return;
  channel_printf("%s\n", mode_command(mode));
  p->listing->mode = mode;
}

// The 0-based number of an entry of the table, or of a copy of one (found by its name).
std::int32_t entry_index(const Parser* p, const FunctEntry& entry) {
  const FunctEntry* first = p->functtable->entries;
  std::less<const FunctEntry*> before;
  if (!before(&entry, first) && before(&entry, first + p->functtable->count)) {
    return static_cast<std::int32_t>(&entry - first);
  }
  return search_funct_name(p->functtable, entry.name).index();
}

// Reading back enters entry e (0-based) at this point of the file, unless it did before.
void enter_entry(Parser* p, std::int32_t e) {
  if (!in_listing_file(p) || e < 0) return;
  std::size_t at = static_cast<std::size_t>(e);
  if (p->listing->entered.size() <= at) p->listing->entered.resize(at + 1, false);
  if (p->listing->entered[at]) return;
  p->listing->entered[at] = true;
  p->listing->entry_order.push_back(e);
}

// Calls visit with the 0-based entry of every FUN node of the term at root, in the order the
// writer prints them (left to right); a node shared by several parents is visited once, as
// the names under it were met at its first print.
template <typename Visit>
void for_each_name(const Image& image, const Node* root, Visit visit) {
  std::vector<bool> seen(static_cast<std::size_t>(image.count), false);
  std::vector<const Node*> pending{root};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.back() = nullptr;
    pending.pop_back();
    std::size_t index = static_cast<std::size_t>(n - image.nodes);
    if (index < seen.size()) {
      if (seen[index]) continue;
      seen[index] = true;
    }
    switch (n->kind) {
      case FUN: visit(n->right - 1); break;
      case APP:
      case BOP:
        if (const Node* right = node_right(n)) pending.push_back(right);
        if (const Node* left = node_left(n)) pending.push_back(left);
        break;
      case LMB:
        if (const Node* body = node_right(n)) pending.push_back(body);
        break;
      default: break;
    }
  }
}

// Whether the term names entry e (0-based).
bool names_entry(const Image& image, std::int32_t e) {
  bool named = false;
  for_each_name(image, image_root(&image), [&named, e](std::int32_t f) { named |= f == e; });
  return named;
}

// The names a body written into the file enters when it is read back.
void enter_names_of(Parser* p, const Image& image, const Node* root) {
  if (!in_listing_file(p)) return;
  for_each_name(image, root, [p](std::int32_t e) { enter_entry(p, e); });
}

bool listed_by_name(const Parser* p, const char* name) {
  for (const std::string& named : p->listing->named) {
    if (named == name) return true;
  }
  return false;
}

// A type expression of prototypetable from words[*pos] on, as a prototype is written:
// a sort name, "real", or an applied sort with its parameter in parentheses.
void list_type(Parser* p, const TypeWord* words, std::int32_t limit, std::int32_t* pos) {
  if (*pos >= limit) return;
  TypeWord w = words[(*pos)++];
  TypeWord sort = w < 0 ? -w : w;
  if (sort == TY_REAL) {
    channel_printf("real");
  } else if (sort < p->suptable->count) {
    channel_printf("%s", p->suptable->entries[sort].name);
  }
  if (w < 0) {
    channel_printf(" (");
    list_type(p, words, limit, pos);
    channel_printf(")");
  }
}

// #DEF: f type {type} : type;  A prototype without arguments belongs to a term written
// after ":#" and is not listed: the term's ":#" records it again.
void list_prototype(Parser* p, const FunctEntry& entry) {
  EntryNumber f = EntryNumber::of_index(entry_index(p, entry));
  std::int32_t proto = f.absent() ? kNoPrototype : search_functtype(p->functtypetable, f);
  if (proto == kNoPrototype) return;
  const FunctTypeEntry& e = p->functtypetable->entries[proto];
  if (e.args >= e.result) return;
  const TypeWordTable* words = p->prototypetable;
  enter_mode(p, Mode::kEnvironment);
  enter_entry(p, f.index());
  channel_printf("#DEF: %s", entry.name);
  std::int32_t pos = e.args;
  while (pos < e.result) {
    channel_printf(" ");
    list_type(p, words->words, e.result, &pos);
  }
  channel_printf(" : ");
  list_type(p, words->words, words->count, &pos);
  channel_printf(";\n");
}

// The defined names nearest to a name that names nothing, on a line of their own.
void print_nearest_names(Parser* p, const std::string& name) {
  std::vector<std::string_view> known = term_names(*p->functtable, *p->constrtable);
  for (std::int32_t a = 0; a < p->algebratable->count; ++a) {
    if (p->algebratable->entries[a].name != nullptr)
      known.emplace_back(p->algebratable->entries[a].name);
  }
  channel_printf_echo("%s", hint_lines({name}, known).c_str());
}

// The type of lambda-term entry e (0-based), recorded by ":#" or declared by "#DEF: t :":
// the position of its words in prototypetable, or kNoTypeExpr when it has none.
std::int32_t term_type_at(const Parser* p, std::int32_t e) {
  std::int32_t proto = search_functtype(p->functtypetable, EntryNumber::of_index(e));
  if (proto == kNoPrototype) return kNoTypeExpr;
  const FunctTypeEntry& t = p->functtypetable->entries[proto];
  if (t.args != t.result || t.result >= p->prototypetable->count) return kNoTypeExpr;
  return t.result;
}

// The term at root as the writer puts it into a listing file.
std::string written_text(Parser* p, const Node* root) {
  return channel_text([&] { write_exp(root, p->constrtable, p->functtable, kWriteForFile); });
}

// Marks the entries named in the typed bodies of the tables: read back, their types must be
// known before those bodies.
const std::vector<bool>& named_by_typed(const Parser* p) {
  if (p->listing->named_by_typed) return *p->listing->named_by_typed;
  const FunctTable* ft = p->functtable;
  const LambdaExpTable* lt = p->lambdaexptable;
  std::vector<bool> named(static_cast<std::size_t>(ft->count), false);
  auto mark = [&named](std::int32_t e) {
    if (e >= 0 && static_cast<std::size_t>(e) < named.size())
      named[static_cast<std::size_t>(e)] = true;
  };
  for (std::int32_t i = 0; i < ft->count; ++i) {
    const FunctEntry& entry = ft->entries[i];
    if (entry.kind == kFunctLambda && entry.typed && entry.image.nodes != nullptr) {
      for_each_name(entry.image, image_root(&entry.image), mark);
    } else if (entry.kind == kFunctCases) {
      for (std::int32_t k = entry.base; k < entry.base + entry.nslots; ++k) {
        if (holds_rule(lt, k) && lt->typed[k])
          for_each_name(lt->slots[k], image_root(&lt->slots[k]), mark);
      }
    }
  }
  p->listing->named_by_typed = std::move(named);
  return *p->listing->named_by_typed;
}

TermForm find_term_form(Parser* p, std::int32_t e) {
  const FunctEntry& entry = p->functtable->entries[e];
  std::int32_t type_at = term_type_at(p, e);
  if (type_at == kNoTypeExpr) return {false, false};
  if (entry.image.nodes == nullptr) return {true, false};
  const TypeWordTable* words = p->prototypetable;
  std::int32_t len = type_expr_length(words->words + type_at, words->count - type_at);
  if (len == kNoTypeExpr) return {false, false};
  std::vector<TypeWord> type(words->words + type_at, words->words + type_at + len);
  std::string body = written_text(p, image_root(&entry.image)) + ";";
  std::vector<TypeWord> found;
  std::string copy = body;
  bool finds_type =
      entry.typed && reads_as_typed_body(copy.data(), nullptr, 0, &found) && found == type;
  if (finds_type && !named_by_typed(p)[static_cast<std::size_t>(e)]) return {false, true};
  return {true, entry.typed && reads_as_typed_body(body.data(), type.data(), len, nullptr)};
}

// The form of lambda term e (0-based), found once for a listing file.
TermForm term_form(Parser* p, std::int32_t e) {
  std::vector<std::optional<TermForm>>& forms = p->listing->forms;
  if (forms.size() <= static_cast<std::size_t>(e)) forms.resize(static_cast<std::size_t>(e) + 1);
  std::optional<TermForm>& form = forms[static_cast<std::size_t>(e)];
  if (!form) form = find_term_form(p, e);
  return *form;
}

// #DEF: t : type;  The type of lambda term e (0-based), which has one.
void write_term_type(Parser* p, std::int32_t e) {
  std::int32_t pos = term_type_at(p, e);
  enter_mode(p, Mode::kEnvironment);
  enter_entry(p, e);
  channel_printf("#DEF: %s : ", p->functtable->entries[e].name);
  list_type(p, p->prototypetable->words, p->prototypetable->count, &pos);
  channel_printf(";\n");
}

// #DEF: t : type;  The declared type of lambda term e (0-based), once in a file.
void list_term_type(Parser* p, std::int32_t e) {
  if (p->listing->declared.size() <= static_cast<std::size_t>(e)) {
    p->listing->declared.resize(static_cast<std::size_t>(e) + 1, false);
  }
  if (p->listing->declared[static_cast<std::size_t>(e)]) return;
  p->listing->declared[static_cast<std::size_t>(e)] = true;
  write_term_type(p, e);
}

void list_lambda(Parser* p, const FunctEntry& entry, bool with_header) {
  if (with_header && !in_listing_file(p)) channel_printf("lambda term %s:\n", entry.name);
  if (in_listing_file(p)) {
    std::int32_t e = entry_index(p, entry);
    TermForm form = term_form(p, e);
    if (form.declare) list_term_type(p, e);
    if (entry.image.nodes == nullptr) return;
    enter_mode(p, Mode::kLambda);
    enter_entry(p, e);
    channel_printf("%s %s ", entry.name, form.typed_line ? ":#" : ":=");
    enter_names_of(p, entry.image, image_root(&entry.image));
    write_exp(image_root(&entry.image), p->constrtable, p->functtable, kWriteForFile);
    // A definition that names itself is dropped when ";" ends it, not when a further
    // statement follows: a term whose normal form came to name it is written so.
    channel_printf(names_entry(entry.image, e) ? ", @lambda;\n" : ";\n");
  } else if (entry.image.nodes != nullptr) {
    channel_printf("%s := ", entry.name);
    write_exp(image_root(&entry.image), p->constrtable, p->functtable, 0);
    channel_printf(";\n");
  } else if (for_reader(p)) {
    channel_printf("%s is not defined!\n", entry.name);
    print_nearest_names(p, entry.name);
  }
}

// One case line: f ( c x0 x1 ) x2 := body;  The pattern variables and the further parameters
// are those of the abstraction that wraps the body, so the writer omits its header. That
// wrapper always has a positive count: a root written with "#lmb:" is the body itself and is
// printed whole.
void list_case(Parser* p, const FunctEntry& entry, const ConstrEntry& constr, const Image& rule,
               bool typed) {
  enter_entry(p, entry_index(p, entry));
  channel_printf("%s", entry.name);
  if (constr.arity > 0) {
    channel_printf(" ( %s", constr.name);
    for (std::int32_t i = 0; i < constr.arity; ++i) channel_printf(" x%d", i);
    channel_printf(" )");
  } else {
    channel_printf(" %s", constr.name);
  }
  const Node* root = image_root(&rule);
  bool wrapped = root->kind == LMB && root->left > 0;
  if (wrapped) {
    for (std::int32_t i = constr.arity; i < root->left; ++i) channel_printf(" x%d", i);
  }
  channel_printf(" %s ", typed ? ":#" : ":=");
  enter_names_of(p, rule, root);
  write_exp(root, p->constrtable, p->functtable, (wrapped ? kWriteOmitHeader : 0) | file_bits(p));
  channel_printf(";\n");
}

// The rules of a function, in slot order; in a file only those written with ":#" (typed) or
// only the others. Returns whether one was written.
bool list_rules(Parser* p, const FunctEntry& entry, bool typed_only, bool untyped_only) {
  bool printed = false;
  const LambdaExpTable* lt = p->lambdaexptable;
  for (std::int32_t i = 0; i < entry.nslots; ++i) {
    std::int32_t c = entry.first + i;
    if (!holds_rule(lt, entry.base + i)) continue;
    if (c < 0 || c >= p->constrtable->count) continue;
    bool typed = lt->typed[entry.base + i] && in_listing_file(p);
    if ((typed_only && !typed) || (untyped_only && typed)) continue;
    enter_mode(p, Mode::kEnvironment);
    list_case(p, entry, p->constrtable->entries[c], lt->slots[entry.base + i], typed);
    printed = true;
  }
  return printed;
}

void list_function(Parser* p, const FunctEntry& entry, bool with_header) {
  if (with_header && !in_listing_file(p)) channel_printf("function %s:\n", entry.name);
  bool printed = list_rules(p, entry, false, false);
  if (!printed && for_reader(p)) channel_printf("%s is not defined!\n", entry.name);
}

// A listing file writes its functions and typed terms in three groups, each read back
// before the next can be: the rules written with ":=", which may predate their function's
// prototype (a case for a constructor outside its first argument's algebra reads back only
// without it); the prototypes and the declared types of terms; the rules written with ":#",
// which need every prototype and term type they name, a function's own and those of
// functions defined after it (mutual recursion).
enum class FileGroup { kUntypedRules, kTypes, kTypedRules };

bool has_rules(const Parser* p, const FunctEntry& entry, bool typed) {
  const LambdaExpTable* lt = p->lambdaexptable;
  for (std::int32_t i = 0; i < entry.nslots; ++i) {
    std::int32_t c = entry.first + i;
    if (!holds_rule(lt, entry.base + i) || c < 0 || c >= p->constrtable->count) continue;
    if (lt->typed[entry.base + i] == typed) return true;
  }
  return false;
}

// The algebra whose constructors include constructor c (0-based), or null.
const AlgebraEntry* algebra_of(const Parser* p, std::int32_t c) {
  for (std::int32_t a = 0; a < p->algebratable->count; ++a) {
    const AlgebraEntry& algebra = p->algebratable->entries[a];
    if (c >= algebra.first && c < algebra.first + algebra.nconstr) return &algebra;
  }
  return nullptr;
}

// Whether entry e (0-based) is a function by cases declared over algebras ("g : A | B;")
// that has no rule and no prototype yet: no other line of a file would bring it back.
bool declared_only(const Parser* p, std::int32_t e) {
  const FunctEntry& entry = p->functtable->entries[e];
  if (entry.kind != kFunctCases || entry.nslots <= 0) return false;
  if (search_functtype(p->functtypetable, EntryNumber::of_index(e)) != kNoPrototype) return false;
  return !has_rules(p, entry, false) && !has_rules(p, entry, true);
}

// g : A | B;  The algebras of the first and the last case slot, whose declaration covers
// the same slots again: every constructor from A's first to B's last.
void list_declaration(Parser* p, const FunctEntry& entry) {
  const AlgebraEntry* low = algebra_of(p, entry.first);
  const AlgebraEntry* high = algebra_of(p, entry.first + entry.nslots - 1);
  if (low == nullptr || high == nullptr) return;
  enter_mode(p, Mode::kEnvironment);
  enter_entry(p, entry_index(p, entry));
  channel_printf("%s : %s", entry.name, low->name);
  if (high != low) channel_printf(" | %s", high->name);
  channel_printf(";\n");
}

bool has_arguments_prototype(const Parser* p, std::int32_t e) {
  std::int32_t proto = search_functtype(p->functtypetable, EntryNumber::of_index(e));
  if (proto == kNoPrototype) return false;
  const FunctTypeEntry& t = p->functtypetable->entries[proto];
  return t.args < t.result;
}

// Whether entry e (0-based) writes a line in group g.
bool in_group(Parser* p, FileGroup g, std::int32_t e) {
  const FunctEntry& entry = p->functtable->entries[e];
  switch (g) {
    case FileGroup::kUntypedRules:
      return entry.kind == kFunctCases && (has_rules(p, entry, false) || declared_only(p, e));
    case FileGroup::kTypes:
      if (entry.kind == kFunctCases) return has_arguments_prototype(p, e);
      return term_form(p, e).declare;
    case FileGroup::kTypedRules: return entry.kind == kFunctCases && has_rules(p, entry, true);
  }
  return false;
}

void list_in_group(Parser* p, FileGroup g, std::int32_t e) {
  const FunctEntry& entry = p->functtable->entries[e];
  switch (g) {
    case FileGroup::kUntypedRules:
      if (declared_only(p, e)) {
        list_declaration(p, entry);
      } else {
        list_rules(p, entry, false, true);
      }
      break;
    case FileGroup::kTypes:
      if (entry.kind == kFunctCases) {
        list_prototype(p, entry);
      } else {
        list_term_type(p, e);
      }
      break;
    case FileGroup::kTypedRules: list_rules(p, entry, true, false); break;
  }
}

// Lists the entries that `member` picks, each once, in the order reading the file back
// enters them: the next is the first one entered so far and not listed yet, else the first
// not listed in table order (which its own line enters).
template <typename Member, typename List>
void list_in_entry_order(Parser* p, Member member, List list) {
  std::int32_t count = p->functtable->count;
  std::vector<bool> listed(static_cast<std::size_t>(count), false);
  std::size_t at = 0;           // the next entry of entry_order to look at
  std::int32_t next_entry = 0;  // the next entry of the table to look at
  for (;;) {
    std::int32_t e = -1;
    while (e < 0 && at < p->listing->entry_order.size()) {
      std::int32_t c = p->listing->entry_order[at++];
      if (c < count && !listed[static_cast<std::size_t>(c)] && member(c)) e = c;
    }
    while (e < 0 && next_entry < count) {
      std::int32_t c = next_entry++;
      if (!listed[static_cast<std::size_t>(c)] && member(c)) e = c;
    }
    if (e < 0) return;
    listed[static_cast<std::size_t>(e)] = true;
    list(e);
  }
}

// The functions and typed terms of a full listing file, group by group.
void list_file_functions(Parser* p) {
  for (FileGroup g : {FileGroup::kUntypedRules, FileGroup::kTypes, FileGroup::kTypedRules}) {
    list_in_entry_order(
        p, [p, g](std::int32_t e) { return in_group(p, g, e); },
        [p, g](std::int32_t e) { list_in_group(p, g, e); });
  }
}

// The declared types of the terms of a listing file that the named entries left out.
void list_term_types(Parser* p) {
  list_in_entry_order(
      p,
      [p](std::int32_t e) {
        return p->functtable->entries[e].kind == kFunctLambda && in_group(p, FileGroup::kTypes, e);
      },
      [p](std::int32_t e) { list_term_type(p, e); });
}

// The user algebras a named listing file needs, by algebra number: read back, its lines name
// their constructors (in patterns and bodies) and sorts (in prototypes and term types), and
// an algebra's constructors may take the sorts of another.
class NeededAlgebras {
 public:
  explicit NeededAlgebras(const Parser* p)
      : p_(p), needed_(static_cast<std::size_t>(p->algebratable->count), false) {}
  bool needs(std::int32_t a) const { return needed_[static_cast<std::size_t>(a)]; }

  void add_algebra(std::int32_t a) {
    if (a < kFirstUserAlgebra || a >= p_->algebratable->count || needs(a)) return;
    needed_[static_cast<std::size_t>(a)] = true;
    const SupTable* sorts = p_->suptable;
    const TypeWordTable* words = p_->suptypetable;
    for (std::int32_t s = 0; s < sorts->count; ++s) {
      if (sorts->entries[s].algebra != a) continue;
      std::int32_t pos = sorts->entries[s].start;
      for (std::int32_t k = 0; k <= sorts->entries[s].last && pos < words->count; ++k) {
        TypeWord c = words->words[pos++];
        if (c < 0 || c >= p_->constrtable->count) break;
        for (std::int32_t i = 0; i < p_->constrtable->entries[c].arity && pos < words->count; ++i)
          add_sort(words->words[pos++]);
      }
    }
  }
  void add_constructor(std::int32_t c) {
    if (const AlgebraEntry* algebra = algebra_of(p_, c))
      add_algebra(static_cast<std::int32_t>(algebra - p_->algebratable->entries));
  }
  void add_sort(TypeWord w) {
    TypeWord sort = w < 0 ? -w : w;
    if (sort >= 0 && sort < p_->suptable->count) add_algebra(p_->suptable->entries[sort].algebra);
  }
  void add_image(const Image& image) {
    for (std::int32_t i = 0; image.nodes != nullptr && i < image.count; ++i) {
      if (image.nodes[i].kind == CON) add_constructor(image.nodes[i].left);
    }
  }
  // The words of entry e's prototype, or of its term type (0-based e).
  void add_prototype(std::int32_t e) {
    std::int32_t proto = search_functtype(p_->functtypetable, EntryNumber::of_index(e));
    if (proto == kNoPrototype) return;
    const TypeWordTable* words = p_->prototypetable;
    std::int32_t from = p_->functtypetable->entries[proto].args;
    std::int32_t result = p_->functtypetable->entries[proto].result;
    if (result < 0 || result >= words->count) return;
    std::int32_t len = type_expr_length(words->words + result, words->count - result);
    if (len == kNoTypeExpr) return;
    for (std::int32_t i = from; i < result + len; ++i) add_sort(words->words[i]);
  }
  // A named function: its prototype, the constructors of its patterns and those of its bodies,
  // or the algebras it was declared over.
  void add_function(std::int32_t e) {
    const FunctEntry& entry = p_->functtable->entries[e];
    add_prototype(e);
    if (declared_only(p_, e)) {
      add_constructor(entry.first);
      add_constructor(entry.first + entry.nslots - 1);
    }
    for (std::int32_t i = 0; i < entry.nslots; ++i) {
      if (!holds_rule(p_->lambdaexptable, entry.base + i)) continue;
      add_constructor(entry.first + i);
      add_image(p_->lambdaexptable->slots[entry.base + i]);
    }
  }

 private:
  const Parser* p_;
  std::vector<bool> needed_;
};

// The functions whose prototypes the typed bodies of a named listing file name (the named
// functions' typed rules, the typed terms, which the file holds all of) when the names left
// them out: read back, those bodies need them.
std::vector<bool> prototypes_named_by(Parser* p, const std::vector<std::int32_t>& entries) {
  const FunctTable* ft = p->functtable;
  const LambdaExpTable* lt = p->lambdaexptable;
  std::vector<bool> named(static_cast<std::size_t>(ft->count), false);
  auto mark = [&named](std::int32_t f) {
    if (f >= 0 && static_cast<std::size_t>(f) < named.size())
      named[static_cast<std::size_t>(f)] = true;
  };
  for (std::int32_t e = 0; e < ft->count; ++e) {
    const FunctEntry& entry = ft->entries[e];
    if (entry.kind == kFunctLambda && entry.typed && entry.image.nodes != nullptr)
      for_each_name(entry.image, image_root(&entry.image), mark);
  }
  for (std::int32_t e : entries) {
    const FunctEntry& entry = ft->entries[e];
    if (entry.kind != kFunctCases) continue;
    for (std::int32_t k = entry.base; k < entry.base + entry.nslots; ++k) {
      if (holds_rule(lt, k) && lt->typed[k])
        for_each_name(lt->slots[k], image_root(&lt->slots[k]), mark);
    }
  }
  for (std::int32_t e = 0; e < ft->count; ++e) {
    const FunctEntry& entry = ft->entries[e];
    named[static_cast<std::size_t>(e)] =
        named[static_cast<std::size_t>(e)] && entry.kind == kFunctCases &&
        !listed_by_name(p, entry.name) && has_arguments_prototype(p, e);
  }
  return named;
}

void list_prototypes_named_by(Parser* p, const std::vector<std::int32_t>& entries) {
  std::vector<bool> named = prototypes_named_by(p, entries);
  list_in_entry_order(
      p, [&named](std::int32_t e) { return named[static_cast<std::size_t>(e)]; },
      [p](std::int32_t e) { list_prototype(p, p->functtable->entries[e]); });
}

// The algebras of a named listing file that the names leave out and its lines need, in the
// order they were declared (an algebra whose constructors take another's sorts comes after
// it): entries are the named functions and terms, names the names given.
void list_needed_algebras(Parser* p, const std::vector<std::int32_t>& entries,
                          std::vector<bool>* listed) {
  NeededAlgebras needs(p);
  const FunctTable* ft = p->functtable;
  for (std::int32_t e = 0; e < ft->count; ++e) {
    const FunctEntry& entry = ft->entries[e];
    if (entry.kind != kFunctLambda) continue;
    needs.add_image(entry.image);
    if (term_type_at(p, e) != kNoTypeExpr) needs.add_prototype(e);
  }
  for (std::int32_t e : entries) {
    if (ft->entries[e].kind == kFunctCases) needs.add_function(e);
  }
  std::vector<bool> prototyped = prototypes_named_by(p, entries);
  for (std::int32_t e = 0; e < ft->count; ++e) {
    if (prototyped[static_cast<std::size_t>(e)]) needs.add_prototype(e);
  }
  for (std::int32_t a = kFirstUserAlgebra; a < p->algebratable->count; ++a) {
    if (!needs.needs(a)) continue;
    (*listed)[static_cast<std::size_t>(a)] = true;
    list_one_alg(p, a, p->listing);
  }
}

// The entries named for a listing file (0-based), in the order named, in two passes: first
// what reads back without a typed body (rules written with ":=", prototypes, declared types,
// terms written with ":="), then the typed bodies, which may name a function named later.
void list_named_entries(Parser* p, const std::vector<std::int32_t>& entries) {
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int32_t e : entries) {
      const FunctEntry& entry = p->functtable->entries[e];
      if (entry.kind == kFunctCases) {
        if (pass == 0) {
          list_in_group(p, FileGroup::kUntypedRules, e);
          list_in_group(p, FileGroup::kTypes, e);
        } else {
          list_in_group(p, FileGroup::kTypedRules, e);
        }
        continue;
      }
      TermForm form = term_form(p, e);
      if (pass == 0 && form.declare) list_term_type(p, e);
      if (form.typed_line == (pass == 1)) list_lambda(p, entry, false);
    }
    if (pass == 0) {
      list_term_types(p);
      list_prototypes_named_by(p, entries);
    }
  }
}

// The argument sorts of one constructor description, advancing *pos past them.
void list_arguments(Parser* p, const ConstrEntry& constr, std::int32_t* pos) {
  const TypeWordTable* words = p->suptypetable;
  for (std::int32_t i = 0; i < constr.arity && *pos < words->count; ++i) {
    TypeWord w = words->words[(*pos)++];
    if (w == TY_ANY) {
      channel_printf("P ");
    } else if (w == TY_REAL) {
      channel_printf("real ");
    } else if (w >= 0 && w < p->suptable->count) {
      channel_printf("%s ", p->suptable->entries[w].name);
    }
  }
}

// The sorted form: every sort of the algebra (consecutive from the first one found) with its
// constructor descriptions in the order of their records.
void list_sorted(Parser* p, const AlgebraEntry& algebra, std::int32_t g, std::int32_t s) {
  const SupTable* sorts = p->suptable;
  const TypeWordTable* words = p->suptypetable;
  channel_printf("\n %s :# {", algebra.name);
  for (const char* sort_sep = ""; s < sorts->count && sorts->entries[s].algebra == g;
       ++s, sort_sep = ",") {
    const SupEntry& sort = sorts->entries[s];
    channel_printf("%s %s:", sort_sep, sort.name);
    std::int32_t pos = sort.start;
    for (std::int32_t k = 0; k <= sort.last && pos < words->count; ++k) {
      TypeWord c = words->words[pos++];
      if (c < 0 || c >= p->constrtable->count) break;
      const ConstrEntry& constr = p->constrtable->entries[c];
      channel_printf("%s %s ", k == 0 ? "" : "|", constr.name);
      list_arguments(p, constr, &pos);
    }
  }
}

}  // namespace

void list_function_prototype(Parser* p, const FunctEntry& entry, Listing* listing) {
  ListingInUse in_use(p, listing);
  std::int32_t e = entry_index(p, entry);
  if (entry.kind == kFunctLambda && e >= 0 && term_type_at(p, e) != kNoTypeExpr) {
    write_term_type(p, e);
  } else {
    list_prototype(p, entry);
  }
}

bool list_sort(Parser* p, const FunctEntry& entry) {
  EntryNumber f = search_funct_name(p->functtable, entry.name);
  std::int32_t proto = f.absent() ? kNoPrototype : search_functtype(p->functtypetable, f);
  if (proto == kNoPrototype) return false;
  const FunctTypeEntry& e = p->functtypetable->entries[proto];
  const TypeWordTable* words = p->prototypetable;
  std::int32_t pos = e.args;
  while (pos < e.result) {
    list_type(p, words->words, e.result, &pos);
    channel_printf(" -> ");
  }
  list_type(p, words->words, words->count, &pos);
  return true;
}

bool holds_rule(const LambdaExpTable* lt, std::int32_t slot) {
  return slot >= 0 && slot < lt->count && lt->slots[slot].nodes != nullptr &&
         lt->slots[slot].count != 0;
}

void list_named(Parser* p, const std::vector<std::string>& names, Listing* listing) {
  ListingInUse in_use(p, listing);
  bool file = in_listing_file(p);
  std::vector<std::int32_t> entries;
  if (file) {
    for (const std::string& name : names) {
      EntryNumber f = search_funct_name(p->functtable, name.c_str());
      if (f.absent() || listed_by_name(p, name.c_str())) continue;  // a name given twice: once
      p->listing->named.push_back(name);
      entries.push_back(f.index());
    }
    std::vector<bool> listed(static_cast<std::size_t>(p->algebratable->count), false);
    list_needed_algebras(p, entries, &listed);
    for (const std::string& name : names) {
      EntryNumber a = search_algebra_name(p->algebratable, name.c_str());
      if (a.absent() || !search_funct_name(p->functtable, name.c_str()).absent()) continue;
      if (listed[static_cast<std::size_t>(a.index())]) continue;
      listed[static_cast<std::size_t>(a.index())] = true;
      list_one_alg(p, a.index(), listing);
    }
  }
  for (const std::string& name : names) {
    EntryNumber f = search_funct_name(p->functtable, name.c_str());
    EntryNumber a = search_algebra_name(p->algebratable, name.c_str());
    if (!f.absent()) {
      if (!file) list_one(p, entry_at(p->functtable, f), true, listing);
    } else if (!a.absent()) {
      if (!file) list_one_alg(p, a.index(), listing);
    } else {
      channel_printf_echo("%s is a unused name!\n", name.c_str());
      if (!file) print_nearest_names(p, name);
    }
  }
  if (file) list_named_entries(p, entries);
}

void list_all(Parser* p, Mode mode, bool names_only, Listing* listing) {
  ListingInUse in_use(p, listing);
  bool reader = for_reader(p);
  bool environment = mode == Mode::kEnvironment;
  if (environment) {
    channel_printf("%s\n", reader ? "User defined algebras:" : "@env;");
    p->listing->mode = Mode::kEnvironment;
    std::int32_t algebras = 0;
    for (std::int32_t g = kFirstUserAlgebra; g < p->algebratable->count; ++g) {
      list_one_alg(p, g, listing);
      ++algebras;
    }
    if (reader) channel_printf("... %d in all.\n", algebras);
  }
  if (reader) {
    channel_printf("%s\n", environment ? "Defined functions:" : "Defined lambda terms:");
  } else {
    channel_printf("%s\n", mode_command(mode));
    p->listing->mode = mode;
  }
  std::int32_t kind = environment ? kFunctCases : kFunctLambda;
  if (in_listing_file(p) && !reader && !names_only) {
    if (environment) {
      list_file_functions(p);
    } else {
      list_in_entry_order(
          p,
          [p](std::int32_t e) {
            const FunctEntry& entry = p->functtable->entries[e];
            return entry.kind == kFunctLambda && !listed_by_name(p, entry.name) &&
                   (entry.image.nodes != nullptr || term_form(p, e).declare);
          },
          [p](std::int32_t e) { list_lambda(p, p->functtable->entries[e], false); });
    }
    channel_printf("\n");
    return;
  }
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < p->functtable->count; ++i) {
    const FunctEntry& entry = p->functtable->entries[i];
    if (entry.kind != kind) continue;
    if (in_listing_file(p) && listed_by_name(p, entry.name)) continue;  // written already
    if (names_only) {
      channel_printf("%s%s", listed != 0 ? ", " : "", entry.name);
    } else {
      list_one(p, entry, false, listing);
    }
    ++listed;
  }
  if (reader) {
    channel_printf(" ... %d in all.\n", listed);
  } else {
    channel_printf("\n");
  }
}

void list_one(Parser* p, FunctEntry entry, bool with_header, Listing* listing) {
  ListingInUse in_use(p, listing);
  if (entry.kind == kFunctLambda) {
    list_lambda(p, entry, with_header);
  } else {
    list_function(p, entry, with_header);
  }
}

void list_one_alg(Parser* p, std::int32_t g, Listing* listing) {
  ListingInUse in_use(p, listing);
  if (g < 0 || g >= p->algebratable->count) return;
  enter_mode(p, Mode::kEnvironment);
  const AlgebraEntry& algebra = p->algebratable->entries[g];
  const SupTable* sorts = p->suptable;
  std::int32_t s = 0;
  while (s < sorts->count && sorts->entries[s].algebra != g) ++s;
  if (s < sorts->count) {
    list_sorted(p, algebra, g, s);
  } else {
    channel_printf("\n %s := {", algebra.name);
    for (std::int32_t i = 0; i < algebra.nconstr; ++i) {
      std::int32_t c = algebra.first + i;
      if (c < 0 || c >= p->constrtable->count) break;
      const ConstrEntry& constr = p->constrtable->entries[c];
      channel_printf("%s %s : %d ", i == 0 ? "" : ",", constr.name, constr.arity);
    }
  }
  channel_printf("}; \n");
}

}  // namespace mivo
