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
#include "testing/test_support.hpp"
#include "toplevel/prelude.hpp"
#include "toplevel/session.hpp"

namespace mivo::session_test {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tables();
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    channel_primary = out_;
    channel_log = nullptr;
    session_mode = Mode::kLambda;
    init();
  }

  void TearDown() override {
    reset_tables();
    channel_primary = stdout;
    std::fclose(out_);
    session_mode = Mode::kLambda;
  }

  // Runs a statement text as typed at the console.
  void run(const char* text) {
    std::strcpy(statement_buffer, text);
    run_statement(statement_buffer, 0);
  }

  // Everything printed so far.
  std::string output() { return test_support::read_stream(out_); }

 private:
  std::FILE* out_ = nullptr;
};

}  // namespace mivo::session_test
