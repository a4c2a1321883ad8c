#pragma once
// Test support: a session in this process, with the prelude compiled into empty tables and
// everything printed captured in a temporary file. The tables are emptied again after each
// test. Only the *_test.cpp files include it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "output/channel.hpp"
#include "tables/tables.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/session.hpp"

namespace mivo::session_test {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tables();
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    fptr = out_;
    echo = nullptr;
    lambda = 1;
    init();
  }

  void TearDown() override {
    reset_tables();
    fptr = stdout;
    std::fclose(out_);
    lambda = 1;
  }

  // Runs a statement text as typed at the console.
  void run(const char* text) {
    std::strcpy(buf, text);
    run_statement(buf, 0);
  }

  // Everything printed so far.
  std::string output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, out_)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  std::FILE* out_ = nullptr;
};

}  // namespace mivo::session_test
