#include "toplevel/result_notes.hpp"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "tables/nearest_names.hpp"
#include "tables/operators.hpp"

namespace mivo {

namespace {

constexpr std::size_t kShownPerNote = 4;  // a longer note gives the count of the rest

// The node at the head of an application spine.
const Node* spine_head(const Node* n) {
  while (n->kind == APP) n = node_left(n);
  return n;
}

// What a stuck operator's operand is, when it is a value of a kind the operator cannot take;
// "" for a right kind or for a term that is itself stuck (a variable, a name, an operator),
// which explains nothing.
std::string wrong_kind(std::int32_t op, const Node* operand, const ConstrTable& constrs) {
  const Node* head = spine_head(operand);
  bool strings = operator_facts(op).takes == OperandKind::kStrings;
  switch (head->kind) {
    case STR: return strings ? "" : "a string";
    case NUM: return strings ? "a number" : "";
    case LMB: return "an abstraction";
    case CON: return std::string("a constructor (") + constrs.entries[head->left].name + ")";
    default: return "";
  }
}

// The items of one note, each kept once in the order first seen; the set keeps a normal form
// with many distinct items (a term naming 10^5 undefined names) linear.
struct NoteItems {
  std::vector<std::string>* list;
  std::unordered_set<std::string> seen;
  void add_once(std::string text) {
    if (seen.insert(text).second) list->push_back(std::move(text));
  }
};

void note_operator(const Node* n, const ConstrTable& constrs, NoteItems* operators) {
  bool unary = operator_facts(n->op).operands == 1;
  const Node* operands[2] = {unary ? nullptr : node_left(n), node_right(n)};
  for (const Node* operand : operands) {
    if (operand == nullptr) continue;
    if (std::string kind = wrong_kind(n->op, operand, constrs); !kind.empty()) {
      operators->add_once(std::string(operator_facts(n->op).text) + " is applied to " + kind);
      return;
    }
  }
}

// The constructor a first argument shows a function by cases, as the machine unfolds it,
// with the text that names it; false for an argument that is not a constructor's value.
bool constructor_of(const Node* argument, const ConstrTable& constrs, std::int32_t* c,
                    std::string* shown) {
  const Node* head = spine_head(argument);
  if (head->kind == CON) {
    *c = head->left;
    *shown = constrs.entries[*c].name;
    return true;
  }
  if (head->kind == NUM && num_is_integer(head) && head == argument) {
    std::int32_t v = head->left;
    *c = v > 0 ? kConstrSucc : v == 0 ? kConstrZero : kConstrSuccMinus;
    *shown = std::to_string(v);
    return true;
  }
  if (head->kind == STR && head == argument) {
    const char* s = node_string(head);
    auto first = static_cast<unsigned char>(s[0]);
    *c = first == 0 ? kConstrEmptyString : first - kCharConstrOffset;
    if (*c < 0 || *c >= constrs.count) return false;
    *shown = std::string("\"") + s + "\"";
    if (shown->size() > 24) *shown = shown->substr(0, 20) + "...\"";
    return true;
  }
  return false;
}

void note_case(const Node* app, const ConstrTable& constrs, const FunctTable& functs,
               const LambdaExpTable& cases, NoteItems* missing) {
  const Node* f = node_left(app);
  if (f->kind != FUN || f->right < 1 || f->right > functs.count) return;
  const FunctEntry& entry = entry_at(&functs, EntryNumber{f->right});
  if (entry.kind != kFunctCases) return;
  std::int32_t c = 0;
  std::string shown;
  if (!constructor_of(node_right(app), constrs, &c, &shown)) return;
  if (case_slot(&entry, &cases, c) != kNoCaseSlot) return;  // waits for more arguments
  missing->add_once(std::string(entry.name) + " has no case for " + shown);
}

void note_undefined(const Node* n, const FunctTable& functs, NoteItems* undefined) {
  if (n->right < 1 || n->right > functs.count) return;
  const FunctEntry& entry = entry_at(&functs, EntryNumber{n->right});
  if (entry.kind == kFunctLambda && entry.image.nodes == nullptr) undefined->add_once(entry.name);
}

void append_note(std::string* text, const std::vector<std::string>& items, const char* head,
                 const char* separator) {
  if (items.empty()) return;
  *text += head;
  for (std::size_t i = 0; i < items.size() && i < kShownPerNote; ++i) {
    if (i > 0) *text += separator;
    *text += items[i];
  }
  if (items.size() > kShownPerNote) {
    *text += " and " + std::to_string(items.size() - kShownPerNote) + " more";
  }
  *text += "\n";
}

}  // namespace

StuckParts find_stuck_parts(const Image& image, const ConstrTable& constrs,
                            const FunctTable& functs, const LambdaExpTable& cases,
                            bool with_undefined) {
  StuckParts parts;
  NoteItems operators{&parts.operators, {}};
  NoteItems missing{&parts.cases, {}};
  NoteItems undefined{&parts.undefined, {}};
  for (std::int32_t i = 0; i < image.count; ++i) {
    const Node* n = &image.nodes[i];
    switch (n->kind) {
      case BOP: note_operator(n, constrs, &operators); break;
      case APP: note_case(n, constrs, functs, cases, &missing); break;
      case FUN:
        if (with_undefined) note_undefined(n, functs, &undefined);
        break;
      default: break;
    }
  }
  return parts;
}

std::string stuck_notes_text(const StuckParts& parts, const std::vector<std::string_view>& known) {
  std::string text;
  append_note(&text, parts.operators, "Note: ", "; ");
  append_note(&text, parts.cases, "Note: ", "; ");
  append_note(&text, parts.undefined, "Note: not yet defined: ", ", ");
  if (!parts.undefined.empty()) text += hint_lines(parts.undefined, known);
  return text;
}

}  // namespace mivo
