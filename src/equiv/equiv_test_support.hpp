#pragma once
// Test support for the tests of this folder: terms written in de Bruijn notation read into
// images on the machine tests' tables, and an image that frees itself. Only *_test.cpp files
// include it.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "equiv/debruijn.hpp"
#include "lexer/lexer.hpp"
#include "machine/machine.hpp"
#include "machine/machine_test_support.hpp"
#include "store/node.hpp"
#include "store/string_block.hpp"
#include "tables/operators.hpp"
#include "tables/tables.hpp"

namespace mivo::equiv_test {

// An image owned by the test.
struct OwnedImage {
  Image image{0, 0, nullptr};
  OwnedImage() = default;
  explicit OwnedImage(Image i) : image(i) {}
  OwnedImage(OwnedImage&& other) noexcept : image(other.image) {
    other.image = Image{0, 0, nullptr};
  }
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { free_image(&image); }
  const Node* root() const { return image_root(&image); }
};

// Reads text as a de Bruijn term; an empty image (and a test failure) when it does not read.
inline OwnedImage db(const std::string& text) {
  std::string statement = text + ";";
  Token tok{};
  init_token(&tok, statement.data());
  next_token(&tok);
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  DebruijnRead read = read_debruijn(&tok, &ns, &constrtable, &functtable);
  if (read.root == kNoTerm || tok.type != TK_SEMI) {
    ADD_FAILURE() << "does not read: " << text << " (" << read.reason << ")";
    drop_node_stack(&ns);
    return OwnedImage{};
  }
  Image image{read.root, 0, nullptr};
  image.count = build_image(&ns, &image.nodes);
  return OwnedImage(image);
}

inline std::string db_text(const Node* root) {
  return debruijn_text(root, &constrtable, &functtable);
}

// The machine's normal form of the term text reads as (see db). The machine outputs one node
// for a run of equal variables, so that the same BV node may hang under several parents.
inline OwnedImage normal_form(const std::string& text) {
  OwnedImage term = db(text);
  if (term.image.nodes == nullptr) return term;
  Node* compiled = term.image.nodes;
  MachineState m;
  if (normalize(&term.image, &m, &constrtable, &functtable, &lambdaexptable) == nullptr) {
    ADD_FAILURE() << "no normal form: " << text;
    return OwnedImage{};
  }
  free_nodes(compiled);
  return term;
}

// A copy of the image in which all the BV nodes of one payload are one node, the one met
// first in the array: more sharing than the machine makes (it shares only a run of equal
// variables), of the same kind.
inline OwnedImage with_shared_variables(const Image& image) {
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::vector<std::int32_t> copied(static_cast<std::size_t>(image.count));
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> variables;
  auto at = [&copied](std::int32_t i, std::int32_t word) {
    std::int32_t target = i + word;  // a reference is a distance back: never past i
    return word == 0 ? kNoOperand : copied[static_cast<std::size_t>(target)];
  };
  for (std::int32_t i = 0; i < image.count; ++i) {
    const Node* n = image.nodes + i;
    std::int32_t c = 0;
    switch (n->kind) {
      case APP: c = push_app_node(&ns, at(i, n->left), at(i, n->right)); break;
      case LMB: c = push_lmb_node(&ns, n->left, at(i, n->right)); break;
      case BOP: c = push_bop_node(&ns, n->op, at(i, n->left), at(i, n->right)); break;
      case BV: {
        auto [place, fresh] = variables.try_emplace({n->left, n->right}, ns.count);
        c = fresh ? push_whole_node(&ns, *n) : place->second;
        break;
      }
      case STR: {
        char* payload = node_string(n);
        retain_block(payload);
        c = push_str_node(&ns, payload);
        break;
      }
      default: c = push_whole_node(&ns, *n); break;
    }
    copied[static_cast<std::size_t>(i)] = c;
  }
  Image shared{copied[static_cast<std::size_t>(image.root)], 0, nullptr};
  shared.count = build_image(&ns, &shared.nodes);
  return OwnedImage(shared);
}

// Random closed terms of every kind of node, as the machine and the parser build them.
class RandomTerms {
  using Terms = machine_test::Terms;

 public:
  explicit RandomTerms(unsigned seed) : random_(seed) {}

  // A term of at most depth levels, variables chosen among `bound` abstractions' worth.
  std::int32_t term(Terms* t, int depth, std::vector<std::int32_t>* scope) {
    int choice = pick(depth <= 0 ? 5 : 10);
    switch (choice) {
      case 0:
        if (!scope->empty()) {
          auto d = static_cast<std::int32_t>(pick(static_cast<int>(scope->size())));
          std::int32_t variables = (*scope)[scope->size() - 1 - static_cast<std::size_t>(d)];
          return t->bv(d, pick(variables));
        }
        return t->con(pick(7));
      case 1:  // the prelude's constructors, and some of its character ones
        return t->con(pick(2) == 0 ? pick(kConstrEmptyString + 1)
                                   : machine_test::char_constr(static_cast<char>('a' + pick(26))));
      case 2: return t->fun(1 + pick(3));
      case 3: return number(t);
      case 4: return t->str(pick(2) == 0 ? "" : "a \"quoted\" b");
      case 5:
      case 6: {
        std::int32_t f = term(t, depth - 1, scope);
        return t->app(f, term(t, depth - 1, scope));
      }
      case 7: {  // lmb: v . M v, with v perhaps in M too: η's own shape
        std::int32_t variables = 1 + pick(2);
        scope->push_back(variables);
        std::int32_t function = term(t, depth - 1, scope);
        std::int32_t body = t->app(function, t->bv(0, variables - 1));
        scope->pop_back();
        return t->lmb(variables, body);
      }
      case 8: {
        std::int32_t variables = pick(2) == 0 ? -(1 + pick(2)) : 1 + pick(3);
        scope->push_back(variables < 0 ? -variables : variables);
        std::int32_t body = term(t, depth - 1, scope);
        scope->pop_back();
        return t->lmb(variables, body);
      }
      default: return operation(t, depth, scope);
    }
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::int32_t number(Terms* t) {
    const double reals[] = {2.5, -0.0, 1e20, 1.0 / 3, std::numeric_limits<double>::infinity()};
    if (pick(2) == 0) return t->num(pick(2001) - 1000);
    return t->real(reals[pick(5)]);
  }

  std::int32_t operation(Terms* t, int depth, std::vector<std::int32_t>* scope) {
    std::int32_t op = pick(kOperatorCount);
    bool unary = op == OP_NOT || op == OP_STRLEN;
    int operands = pick(unary ? 2 : 3);
    if (unary) {
      return t->bop(op, kNoOperand, operands == 1 ? term(t, depth - 1, scope) : kNoOperand);
    }
    std::int32_t first = operands >= 1 ? term(t, depth - 1, scope) : kNoOperand;
    std::int32_t second = operands == 2 ? term(t, depth - 1, scope) : kNoOperand;
    return t->bop(op, first, second);
  }

  std::mt19937 random_;
};

// Tests on the machine tests' tables (the prelude's constructors), with no string block
// left behind.
using EquivTest = machine_test::MachineTablesTest;

}  // namespace mivo::equiv_test
