#pragma once
// Test support: a session in this process (session_, a fresh Session), with the prelude
// compiled into empty tables and everything printed captured in a temporary file. The tables are
// emptied again after each test. Only the *_test.cpp files include it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "output/channel.hpp"
#include "statements/session_state.hpp"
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
    init();
  }

  void TearDown() override {
    reset_tables();
    channel_primary = stdout;
    std::fclose(out_);
  }

  // Runs a statement text as typed at the console.
  void run(const char* text) {
    std::string statement = text;  // the dispatcher cuts the text in place
    run_statement(&session_, statement.data(), 0);
  }

  // Everything printed so far.
  std::string output() { return test_support::read_stream(out_); }

  Session session_;  // the test's session, as it starts

 private:
  std::FILE* out_ = nullptr;
};

}  // namespace mivo::session_test
