// Sizes of memory as the command line gives them. Apart from the address-space bound in
// memory_limit.cpp, because the WebAssembly build, which has no such bound, reads them too.

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "toplevel/memory_limit.hpp"

namespace mivo {

bool parse_memory_size(const char* text, std::uint64_t* bytes) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(text, &end, 10);
  if (errno != 0 || number == 0) return false;
  int shift = 0;
  switch (std::toupper(static_cast<unsigned char>(*end))) {
    case '\0': break;
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default: return false;
  }
  if (*end != '\0' && end[1] != '\0') return false;
  if (number > (~0ULL >> shift)) return false;
  *bytes = static_cast<std::uint64_t>(number) << shift;
  return true;
}

}  // namespace mivo
