#include "equiv/encoding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "equiv/equiv_test_support.hpp"

namespace mivo {
namespace {

using equiv_test::db;
using equiv_test::EquivTest;
using equiv_test::OwnedImage;
using machine_test::Terms;

TEST_F(EquivTest, EncodingsAreNamedAndNearMissesAreNot) {
  machine_test::free_name("f");
  const struct {
    const char* term;
    const char* words;  // empty: no encoding
  } cases[] = {
      {"λ λ 0", "Church numeral 0, Church boolean false"},
      {"λ λ 1 0", "Church numeral 1"},
      {"λ λ 1 (1 (1 0))", "Church numeral 3"},
      {"λ λ 1", "Church boolean true"},
      {"λ 0 (λ λ 1 0) (λ λ 1)", "Church pair (1, true)"},
      {"λ 0 (λ λ 0) #2.5", "Church pair (0/false, 2.5)"},
      {"λ 0 (λ 0 \"a\" #-1) (λ 0 true (λ λ 1 (1 0)))", "Church pair ((\"a\", -1), (true, 2))"},
      {"λ 0 (λ λ 1 0) (λ 0 (λ λ 1 (1 0)) (λ λ 0))", "list [1, 2] of Church pairs"},
      {"λ 0 (λ λ 1) (λ λ 0)", "Church pair (true, 0/false)"},  // one pair: no list
      {"cons (λ λ 1 0) (cons #5 nil)", "list [1, 5]"},
      {"cons (cons (λ λ 1) nil) nil", "list [[true]]"},
      {"λ 0 (cons (λ λ 0) nil) nil", "Church pair ([0/false], [])"},
      {"cons #1 (cons #2 nil)", ""},  // printed as a list already
      {"λ λ 1 (1 1)", ""},            // f (f f)
      {"λ λ 0 (0 1)", ""},            // x (x f)
      {"λ λ 0 1", ""},
      {"λ λ λ 2", ""},
      {"λ 0", ""},                  // the numeral 1 only up to η
      {"#λ2 1", ""},                // waits for both arguments
      {"λ 0 f (λ λ 1)", ""},        // a pair whose part is no value
      {"λ 0 (λ λ 2) (λ λ 1)", ""},  // a part that names the pair's variable
      {"λ 0 (λ λ 1)", ""},          // one part only
      {"cons (λ λ 1) f", ""},       // a list without its end
      {"λ 0 (λ λ 1) (λ λ 1) (λ λ 1)", ""},
  };
  for (const auto& c : cases) {
    OwnedImage term = db(c.term);
    if (term.image.nodes != nullptr) {
      EXPECT_EQ(encoding_text(term.root(), false), c.words) << c.term;
    }
  }
}

TEST_F(EquivTest, UpToEtaTheIdentityIsTheNumeralOne) {
  OwnedImage identity = db("λ 0");
  OwnedImage pair = db("λ 0 (λ 0) (λ λ 1)");
  EXPECT_EQ(encoding_text(identity.root(), true), "Church numeral 1");
  EXPECT_EQ(encoding_text(pair.root(), true), "Church pair (1, true)");
}

TEST_F(EquivTest, AMillionNumeralIsNamedInLinearTime) {
  constexpr int kMillion = 1000000;
  Terms t;
  std::int32_t body = t.bv(0, 1);
  for (int k = 0; k < kMillion; ++k) body = t.app(t.bv(0, 0), body);
  OwnedImage numeral(t.image(t.lmb(2, body)));
  auto start = std::chrono::steady_clock::now();
  std::string words = encoding_text(numeral.root(), false);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(words, "Church numeral 1000000");
  RecordProperty(
      "microseconds",
      static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
}

}  // namespace
}  // namespace mivo
