#pragma once
// Test support for the machine's unit tests: a builder of input images, table set-up with the
// prelude's constructor numbers and the true and false terms, a fixture on those tables, and a
// compact text form of a result image that tests compare against. Only the *_test.cpp files
// include it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "lexer/lexer.hpp"
#include "machine/machine.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/tables.hpp"
#include "testing/test_support.hpp"

namespace mivo::machine_test {

using test_support::heap_copy;

// Builds one input image at a time; children are pushed before their parents.
class Terms {
 public:
  Terms() { init_node_stack(&ns_, kNodesPerBlock); }
  ~Terms() { drop_node_stack(&ns_); }
  Terms(const Terms&) = delete;
  Terms& operator=(const Terms&) = delete;

  std::int32_t app(std::int32_t f, std::int32_t a) { return push_app_node(&ns_, f, a); }
  // f a1 a2 ... as nested applications.
  std::int32_t apply(std::int32_t f, std::initializer_list<std::int32_t> args) {
    for (std::int32_t a : args) f = app(f, a);
    return f;
  }
  std::int32_t lmb(std::int32_t binders, std::int32_t body) {
    return push_lmb_node(&ns_, binders, body);
  }
  std::int32_t bv(std::int32_t distance, std::int32_t position) {
    return push_bv_node(&ns_, distance, position);
  }
  std::int32_t con(std::int32_t c) { return push_con_node(&ns_, c); }
  std::int32_t fun(std::int32_t entry) { return push_fun_node(&ns_, entry); }
  std::int32_t num(std::int32_t v) { return push_int_node(&ns_, v); }
  std::int32_t real(double v) { return push_real_node(&ns_, v); }
  std::int32_t str(const char* s) {
    char* payload = allocate_block(static_cast<std::uint32_t>(std::strlen(s) + 1));
    std::strcpy(payload, s);
    return push_str_node(&ns_, payload);
  }
  // Operands: push indices or kNoOperand for none.
  std::int32_t bop(std::int32_t op, std::int32_t first, std::int32_t second) {
    return push_bop_node(&ns_, op, first, second);
  }
  Image image(std::int32_t root) {
    Image image{root, 0, nullptr};
    image.count = build_image(&ns_, &image.nodes);
    return image;
  }

 private:
  NodeStack ns_;
};

// The address space in use now, from /proc/self/statm (its first field, in pages): what a
// test that bounds the address space adds its margin to.
inline std::uint64_t address_space_in_use() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * 4096;
}

// Constructor numbers of the prelude and the character constructors.
inline constexpr std::int32_t kPreludeConstrs = 103;
inline std::int32_t char_constr(char c) { return static_cast<unsigned char>(c) - 24; }

// Empties the tables and fills in what the machine reads: the prelude's constructors with
// their numbers and arities, and the true (K) and false (O) terms in slots 0 and 1.
inline void set_up_tables() {
  reset_tables();
  const struct {
    const char* name;
    std::int32_t arity;
  } prelude[] = {{"true", 0},  {"false", 0}, {"succ", 1}, {"zero", 0},
                 {"succ-", 1}, {"cons", 2},  {"nil", 0},  {"#", 0}};
  for (const auto& c : prelude) {
    std::int32_t k = insert_constr(&constrtable, heap_copy(c.name)).entry.number;
    constrtable.entries[k - 1].arity = c.arity;
  }
  for (int ch = 32; ch <= 126; ++ch) {
    char name[3] = {'\'', static_cast<char>(ch), '\0'};
    std::int32_t k = insert_constr(&constrtable, heap_copy(name)).entry.number;
    constrtable.entries[k - 1].arity = 1;
  }
  allocate_lambda_exp(&lambdaexptable, 2);
  for (std::int32_t slot = 0; slot < 2; ++slot) {
    Terms t;
    lambdaexptable.slots[slot] = t.image(t.lmb(-2, t.bv(0, slot)));
  }
}

// Tests that run the machine: on tables set up as above, ending with as many string blocks
// alive as before them, since the machine releases every reference it takes.
class MachineTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = live_string_blocks();
    set_up_tables();
  }
  void TearDown() override {
    reset_tables();
    EXPECT_EQ(live_string_blocks(), live_) << "string blocks leaked or freed twice";
  }
  std::int64_t live_ = 0;
};

// A name that is not defined: it stays itself in every result (a free variable).
inline std::int32_t free_name(const char* name) {
  return insert_funct(&functtable, heap_copy(name)).entry.number;
}

inline std::int32_t define(const char* name, Image image) {
  std::int32_t k = insert_funct(&functtable, heap_copy(name)).entry.number;
  functtable.entries[k - 1].image = image;
  return k;
}

// A function defined by cases with case slots for constructors first to first + nslots - 1.
inline std::int32_t define_cases(const char* name, std::int32_t first, std::int32_t nslots) {
  std::int32_t k = insert_funct(&functtable, heap_copy(name)).entry.number;
  FunctEntry* e = &functtable.entries[k - 1];
  e->kind = kFunctCases;
  e->first = first;
  e->nslots = nslots;
  e->base = allocate_lambda_exp(&lambdaexptable, nslots);
  return k;
}

inline void set_case(std::int32_t function, std::int32_t c, Image body) {
  const FunctEntry* e = &functtable.entries[function - 1];
  lambdaexptable.slots[e->base + c - e->first] = body;
}

// The text form of a term: applications (f a b), abstractions "lmb2." or "#lmb2.", bound
// variables v<distance>.<position>, constructors and names by name, reals with a trailing r,
// strings quoted, operators [op first second] with _ for a missing operand.
inline void show(const Node* n, std::string* out) {
  if (n == nullptr) {
    *out += "_";
    return;
  }
  switch (n->kind) {
    case APP: {
      const Node* spine[64];
      int args = 0;
      const Node* head = n;
      while (head->kind == APP && args < 64) {
        spine[args++] = node_right(head);
        head = node_left(head);
      }
      *out += "(";
      show(head, out);
      while (args > 0) {
        *out += " ";
        show(spine[--args], out);
      }
      *out += ")";
      return;
    }
    case LMB:
      *out += n->left < 0 ? "#lmb" + std::to_string(-n->left) : "lmb" + std::to_string(n->left);
      *out += ".";
      show(node_right(n), out);
      return;
    case BV: *out += "v" + std::to_string(n->left) + "." + std::to_string(n->right); return;
    case CON: *out += constrtable.entries[n->left].name; return;
    case FUN: *out += functtable.entries[n->right - 1].name; return;
    case NUM:
      if (num_is_integer(n)) {
        *out += std::to_string(n->left);
      } else {
        char text[40];
        std::snprintf(text, sizeof text, "%.15gr", node_real(n));
        *out += text;
      }
      return;
    case STR: *out += "\"" + std::string(node_string(n)) + "\""; return;
    case BOP:
      *out += "[" + std::string(operator_facts(n->op).text) + " ";
      show(node_left(n), out);
      *out += " ";
      show(node_right(n), out);
      *out += "]";
      return;
    default: *out += "?"; return;
  }
}

inline std::string show(const Image& image) {
  std::string text;
  show(image_root(&image), &text);
  return text;
}

struct Outcome {
  std::string term;  // the normal form, or "" when normalize returned null
  std::int64_t beta;
  std::int64_t steps;
  MachineStatus status;
};

// Normalizes the image and frees everything: the old node array, and the result image (or, on
// failure, the untouched input image with its strings).
inline Outcome normalize_and_show(Image image, std::int64_t step_limit = 0) {
  MachineState m;
  m.step_limit = step_limit;
  Node* old_nodes = image.nodes;
  Image* result = normalize(&image, &m, &constrtable, &functtable, &lambdaexptable);
  Outcome outcome{"", m.beta, m.steps, m.status};
  if (result == nullptr) {
    free_image(&image);
    return outcome;
  }
  free_nodes(old_nodes);
  outcome.term = show(image);
  free_image(&image);
  return outcome;
}

}  // namespace mivo::machine_test
