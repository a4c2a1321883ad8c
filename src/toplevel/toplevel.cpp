#include "toplevel/toplevel.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

#include "output/channel.hpp"
#include "statements/dispatcher.hpp"
#include "tables/tables.hpp"
#include "toplevel/console.hpp"
#include "toplevel/memory_limit.hpp"
#include "toplevel/options.hpp"
#include "toplevel/prelude.hpp"

namespace mivo {

namespace {

constexpr const char* kLogName = "mivo.log";
constexpr const char* kStartupFile = "mivo.l";
constexpr const char* kSeparator = "\n\t***************\n\n";

void print_time(const char* format) {
  std::time_t now = std::time(nullptr);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", std::localtime(&now));
  myprintf(format, text);
}

void print_banner() {
  std::fputs(kSeparator, stdout);
  std::fputs(
      "\tmivo -- an interactive reduction machine for the lambda calculus\n"
      "\tVersion " MIVO_VERSION
      ", December 2026\n"
      "\tNormal-order reduction to full normal form, with algebras,\n"
      "\tfunctions by cases, numbers, strings and prefix operators.\n"
      "\tWritten by the mivo developers,\n"
      "\tof the mivo working group on lambda calculus and functional programming.\n"
      "\tEnd every statement with \";\"; leave with @quit;\n",
      stdout);
}

void print_closing() {
  std::fputs("For any question or to get new release of the program contact:\n", stdout);
  std::fputs("\tthe mivo developers, at the address in the README of your copy of mivo\n", stdout);
  std::fputs("\nGoodbye!\n", stdout);
  std::fputs(kSeparator, stdout);
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<const char*> files;
  int done = parse_options(argc, argv, &files);
  if (done >= 0) return done;
  limit_memory_to_physical();
  echo = std::fopen(kLogName, "a");
  if (echo == nullptr) std::fprintf(stderr, "Error: I can't write to `%s'!\n", kLogName);
  fptr = stdout;
  print_banner();
  myprintf("%s", kSeparator);
  print_time("Login  : %s\n");
  init();
  read_file_defs(kStartupFile);
  for (const char* file : files) read_file_defs(file);
  console_loop();
  print_time("\nLogout : %s");
  myprintf("%s", kSeparator);
  print_closing();
  if (echo != nullptr) std::fclose(echo);
  echo = nullptr;
  std::fflush(stdout);
  reset_tables();
  return 0;
}

}  // namespace mivo
