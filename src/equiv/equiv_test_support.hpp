#pragma once
// Test support for the tests of this folder: terms written in de Bruijn notation read into
// images on the machine tests' tables, and an image that frees itself. Only *_test.cpp files
// include it.

#include <gtest/gtest.h>

#include <string>

#include "equiv/debruijn.hpp"
#include "lexer/lexer.hpp"
#include "machine/machine_test_support.hpp"
#include "store/node.hpp"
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

// Tests on the machine tests' tables (the prelude's constructors), with no string block
// left behind.
using EquivTest = machine_test::MachineTablesTest;

}  // namespace mivo::equiv_test
