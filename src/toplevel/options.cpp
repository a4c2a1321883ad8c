#include "toplevel/options.hpp"

#include <cstdio>
#include <cstring>

#include "toplevel/memory_limit.hpp"

namespace mivo {

namespace {

constexpr const char* kUsage =
    "Usage: mivo [OPTION]... [FILE]...\n"
    "An interactive reduction machine for the untyped lambda calculus.\n"
    "Statements typed at the prompt end with \";\"; each definition typed there is reduced\n"
    "at once to its normal form. The FILEs are definitions files, read after mivo.l: their\n"
    "definitions are stored as they are, not reduced.\n"
    "\n"
    "Options:\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "  --max-memory SIZE\n"
    "               bound the memory mivo may take (e.g. 500M, 2G; K, M, G, T are\n"
    "               powers of 1024): a reduction that needs more is abandoned with a\n"
    "               message; the default is three quarters of the physical memory\n"
    "  --           end of options: every further argument is a FILE\n"
    "\n"
    "At a terminal, Ctrl-C stops a reduction or discards the statement being typed, and\n"
    "Ctrl-D at the prompt ends the session. Built with the editline library, mivo also\n"
    "lets you edit lines and recall earlier statements with the arrow keys.\n"
    "\n"
    "Files:\n"
    "  mivo.l           definitions read at start-up from the current directory\n"
    "  mivo.log         the log of every session, appended to in the current directory\n"
    "  ~/.mivo_history  the statements typed at a terminal, for recalling them\n"
    "\n"
    "Exit status: 0 at the end of the session, also at the end of the input;\n"
    "1 after a fatal error; 255 after an internal inconsistency.\n";

}  // namespace

int parse_options(int argc, char** argv, std::vector<const char*>* files,
                  std::uint64_t* max_memory) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (options && std::strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (options && std::strcmp(argv[i], "--max-memory") == 0) {
      if (i + 1 == argc || !parse_memory_size(argv[i + 1], max_memory)) {
        std::fprintf(stderr, "mivo: --max-memory needs a size such as 500M or 2G\n");
        return 2;
      }
      ++i;
    } else if (options && std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && std::strcmp(argv[i], "--version") == 0) {
      std::fputs("mivo " MIVO_VERSION "\n", stdout);
      return 0;
    } else {
      files->push_back(argv[i]);
    }
  }
  return -1;
}

}  // namespace mivo
