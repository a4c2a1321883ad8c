#include "lambda/listing.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "output/channel.hpp"
#include "tables/nearest_names.hpp"
#include "writer/writer.hpp"

namespace mivo {
namespace {

constexpr std::int32_t kFirstUserAlgebra = 4;  // 0 to 3 are the prelude's

// The log copy is on: the listing is for a reader (descriptive headers, counts).
bool for_reader() { return channel_log != nullptr; }

// The listing goes into a file that must read back as a definitions file.
bool in_listing_file() { return channel_primary != stdout; }

// Inside a listing file terms are written in the form that reads back unchanged.
std::int32_t file_bits() { return in_listing_file() ? kWriteForFile : 0; }

// What a listing file has written so far: the mode its statements are read in, and the
// entries listed by name, which the closing lambda listing leaves out.
struct FileListing {
  std::optional<Mode> mode;  // none before the first statement
  std::vector<std::string> named;
};
FileListing file_listing;

const char* mode_command(Mode mode) { return mode == Mode::kEnvironment ? "@env;" : "@lambda;"; }

// In a listing file, the "@env;" or "@lambda;" the next statement needs to be read in.
void enter_mode(Mode mode) {
  if (!in_listing_file() || file_listing.mode == mode) return;
  channel_printf("%s\n", mode_command(mode));
  file_listing.mode = mode;
}

bool listed_by_name(const char* name) {
  for (const std::string& named : file_listing.named) {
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
  std::int32_t f = search_funct_name(p->functtable, entry.name);
  std::int32_t proto = f != 0 ? search_functtype(p->functtypetable, f) : kNoPrototype;
  if (proto == kNoPrototype) return;
  const FunctTypeEntry& e = p->functtypetable->entries[proto];
  if (e.args >= e.result) return;
  const TypeWordTable* words = p->prototypetable;
  enter_mode(Mode::kEnvironment);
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

void list_lambda(Parser* p, const FunctEntry& entry, bool with_header) {
  if (with_header && !in_listing_file()) channel_printf("lambda term %s:\n", entry.name);
  if (entry.image.nodes != nullptr) {
    enter_mode(Mode::kLambda);
    channel_printf("%s %s ", entry.name, entry.typed && in_listing_file() ? ":#" : ":=");
    write_exp(image_root(&entry.image), p->constrtable, p->functtable, file_bits());
    channel_printf(";\n");
  } else if (for_reader()) {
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
  write_exp(root, p->constrtable, p->functtable, (wrapped ? kWriteOmitHeader : 0) | file_bits());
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
    bool typed = lt->typed[entry.base + i] && in_listing_file();
    if ((typed_only && !typed) || (untyped_only && typed)) continue;
    enter_mode(Mode::kEnvironment);
    list_case(p, entry, p->constrtable->entries[c], lt->slots[entry.base + i], typed);
    printed = true;
  }
  return printed;
}

// In a file the rules written with ":=" come before the prototype, which they may predate
// (a case for a constructor outside its first argument's algebra reads back only without
// it), and the rules written with ":#" after it, as they need it.
void list_function(Parser* p, const FunctEntry& entry, bool with_header) {
  if (with_header && !in_listing_file()) channel_printf("function %s:\n", entry.name);
  bool printed;
  if (in_listing_file()) {
    printed = list_rules(p, entry, false, true);
    list_prototype(p, entry);
    printed = list_rules(p, entry, true, false) || printed;
  } else {
    printed = list_rules(p, entry, false, false);
  }
  if (!printed && for_reader()) channel_printf("%s is not defined!\n", entry.name);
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

bool holds_rule(const LambdaExpTable* lt, std::int32_t slot) {
  return slot >= 0 && slot < lt->count && lt->slots[slot].nodes != nullptr &&
         lt->slots[slot].count != 0;
}

void begin_file_listing() {
  file_listing.mode.reset();
  file_listing.named.clear();
}

void list_named(Parser* p, const std::vector<std::string>& names) {
  bool file = in_listing_file();
  if (file) {
    for (const std::string& name : names) {
      std::int32_t a = search_algebra_name(p->algebratable, name.c_str());
      if (a != 0 && search_funct_name(p->functtable, name.c_str()) == 0) list_one_alg(p, a - 1);
    }
  }
  for (const std::string& name : names) {
    std::int32_t f = search_funct_name(p->functtable, name.c_str());
    std::int32_t a = search_algebra_name(p->algebratable, name.c_str());
    if (f != 0) {
      if (file) file_listing.named.push_back(name);
      list_one(p, p->functtable->entries[f - 1], true);
    } else if (a != 0) {
      if (!file) list_one_alg(p, a - 1);
    } else {
      channel_printf_echo("%s is a unused name!\n", name.c_str());
      if (!file) print_nearest_names(p, name);
    }
  }
}

void list_all(Parser* p, Mode mode, bool names_only) {
  bool reader = for_reader();
  bool environment = mode == Mode::kEnvironment;
  if (environment) {
    channel_printf("%s\n", reader ? "User defined algebras:" : "@env;");
    file_listing.mode = Mode::kEnvironment;
    std::int32_t algebras = 0;
    for (std::int32_t g = kFirstUserAlgebra; g < p->algebratable->count; ++g) {
      list_one_alg(p, g);
      ++algebras;
    }
    if (reader) channel_printf("... %d in all.\n", algebras);
  }
  if (reader) {
    channel_printf("%s\n", environment ? "Defined functions:" : "Defined lambda terms:");
  } else {
    channel_printf("%s\n", mode_command(mode));
    file_listing.mode = mode;
  }
  std::int32_t kind = environment ? kFunctCases : kFunctLambda;
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < p->functtable->count; ++i) {
    const FunctEntry& entry = p->functtable->entries[i];
    if (entry.kind != kind) continue;
    if (in_listing_file() && listed_by_name(entry.name)) continue;  // written already
    if (names_only) {
      channel_printf("%s%s", listed != 0 ? ", " : "", entry.name);
    } else {
      list_one(p, entry, false);
    }
    ++listed;
  }
  if (reader) {
    channel_printf(" ... %d in all.\n", listed);
  } else {
    channel_printf("\n");
  }
}

void list_one(Parser* p, FunctEntry entry, bool with_header) {
  if (entry.kind == kFunctLambda) {
    list_lambda(p, entry, with_header);
  } else {
    list_function(p, entry, with_header);
  }
}

void list_one_alg(Parser* p, std::int32_t g) {
  if (g < 0 || g >= p->algebratable->count) return;
  enter_mode(Mode::kEnvironment);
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
