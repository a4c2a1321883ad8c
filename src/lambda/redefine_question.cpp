#include "lambda/redefine_question.hpp"

#include <cstdio>

#include "lambda/listing.hpp"
#include "output/channel.hpp"

namespace mivo {

std::int32_t warn_dblass(Parser* p, std::int32_t e, std::int32_t c) {
  if (-e < 1 || -e > p->functtable->count) return 1;
  FunctEntry copy = p->functtable->entries[-e - 1];
  bool existing;
  if (copy.kind == kFunctLambda) {
    existing = copy.image.nodes != nullptr;  // a forward reference is replaced silently
  } else if (c < 0) {
    existing = true;
  } else {
    existing = c >= copy.first && c < copy.first + copy.nslots &&
               holds_rule(p->lambdaexptable, copy.base + c - copy.first);
  }
  if (!existing) return 1;
  myprintf("\nDefinition already exists:\n");
  if (copy.kind == kFunctCases && c >= 0) {  // show only the rule being replaced
    copy.base += c - copy.first;
    copy.nslots = 1;
    copy.first = c;
  }
  list_one(p, copy, 0);
  myprintf("Redefine %s ? (y/n) ", copy.name);
  std::fflush(fptr);
  // One character and, unless it ends the line, exactly one more; end of input means yes.
  // A read broken off by Ctrl-C (an error, not the end of input) keeps the old definition.
  int answer = std::fgetc(stdin);
  if (answer == EOF && std::ferror(stdin) != 0) {
    std::clearerr(stdin);
    return 0;
  }
  if (answer != '\n' && answer != EOF) std::fgetc(stdin);
  return answer == 'n' || answer == 'N' ? 0 : 1;
}

}  // namespace mivo
