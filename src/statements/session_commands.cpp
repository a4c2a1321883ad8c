// The commands that manage the session's definitions as a whole: "@reload" (the files read
// so far, read again without the redefinition question), "@forget" (one definition
// removed) and "@reset" (back to the prelude), and "@sort" (the sorts of a typed name).

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "lambda/listing.hpp"
#include "output/channel.hpp"
#include "statements/commands.hpp"
#include "statements/dispatcher.hpp"
#include "tables/nearest_names.hpp"

namespace mivo {

namespace {

// The listing of one definition as a definitions file would hold it.
template <typename ListIt>
std::string listing_text(ListIt list_it) {
  return channel_text([&] {
    Listing file(ListingForm::kFile);
    list_it(&file);
  });
}

// Every definition as a definitions file would hold it, by name: what "@reload" compares to
// count the definitions a reading changed.
std::map<std::string, std::string> definitions_text(Parser* p) {
  std::map<std::string, std::string> texts;
  for (std::int32_t a = 0; a < p->algebratable->count; ++a) {
    texts[std::string("algebra ") + p->algebratable->entries[a].name] =
        listing_text([&](Listing* file) { list_one_alg(p, a, file); });
  }
  for (std::int32_t f = 0; f < p->functtable->count; ++f) {
    const FunctEntry& entry = p->functtable->entries[f];
    if (entry.name == nullptr) continue;
    texts[entry.name] = listing_text([&](Listing* file) {
      list_function_prototype(p, entry, file);
      list_one(p, entry, false, file);
    });
  }
  return texts;
}

std::size_t count_changed(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& after) {
  std::size_t changed = 0;
  for (const auto& [name, text] : after) {
    auto old = before.find(name);
    if (old == before.end() ? !text.empty() : old->second != text) ++changed;
  }
  return changed;
}

const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

// The entry a name has in the name table, or null, with the nearest names when it has none.
FunctEntry* defined_entry(Parser* p, const char* name) {
  EntryNumber f = search_funct_name(p->functtable, name);
  FunctEntry* entry = f.absent() ? nullptr : &entry_at(p->functtable, f);
  bool defined = entry != nullptr && (entry->kind == kFunctCases || entry->image.nodes != nullptr);
  if (defined) return entry;
  channel_printf("%s is a unused name!\n", name);
  channel_printf("%s", hint_lines({name}, term_names(*p->functtable, *p->constrtable)).c_str());
  return nullptr;
}

// Makes a lambda term or a function by cases undefined again: its name stays, as a forward
// reference of the definitions that use it, and listings leave it out.
void make_undefined(Parser* p, FunctEntry* entry) {
  if (entry->kind == kFunctCases) {
    for (std::int32_t k = 0; k < entry->nslots; ++k) {
      std::int32_t slot = entry->base + k;
      free_image(&p->lambdaexptable->slots[slot]);
      p->lambdaexptable->typed[slot] = false;
    }
    entry->nslots = 0;
    entry->kind = kFunctLambda;
  } else {
    free_image(&entry->image);
  }
  entry->image = Image{0, 0, nullptr};
  entry->typed = false;
}

bool has_prototype(Parser* p, const char* name) {
  EntryNumber f = search_funct_name(p->functtable, name);
  return !f.absent() && search_functtype(p->functtypetable, f) != kNoPrototype;
}

}  // namespace

// "@reload": every definitions file read so far, read again in the same order; a definition
// they give replaces the one there without the question. The mode stays as it was.
bool command_reload(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  Session* session = call->session;
  if (session->files_read.empty()) {
    channel_printf("* No definitions file has been read: nothing to read again *\n");
    return true;
  }
  std::map<std::string, std::string> before = definitions_text(p);
  bool asked = session->settings.warn;
  session->settings.warn = false;
  Mode mode = session->mode;
  std::size_t read = 0;
  std::vector<std::string> files = session->files_read;  // a file may "@fread" another
  for (const std::string& file : files) {
    if (read_file_defs(session, file.c_str())) ++read;
  }
  session->settings.warn = asked;
  session->mode = mode;
  std::size_t changed = count_changed(before, definitions_text(p));
  channel_printf("* Read again: %zu file%s, %zu definition%s changed *\n", read, plural(read),
                 changed, plural(changed));
  return true;
}

// "@forget" name {name}: each lambda term or function by cases named is removed.
bool command_forget(Parser* p, CommandCall* /*call*/) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME) return fail_because(p, "@forget needs the names to forget");
  for (; p->tok.type == TK_NAME; next_token(&p->tok)) {
    const char* name = p->tok.text;
    if (search_funct_name(p->functtable, name).absent() &&
        !search_algebra_name(p->algebratable, name).absent()) {
      channel_printf(
          "* %s is an algebra: its constructors may be in use; @reset; starts "
          "afresh *\n",
          name);
      continue;
    }
    FunctEntry* entry = defined_entry(p, name);
    if (entry == nullptr) continue;
    if (has_prototype(p, name)) {
      channel_printf(
          "* %s has sorts, which stay checked against its uses: it is kept; "
          "@reset; starts afresh *\n",
          name);
      continue;
    }
    make_undefined(p, entry);
    channel_printf("* %s is forgotten *\n", name);
  }
  return true;
}

// "@reset": every definition goes; the prelude's algebras are compiled again.
bool command_reset(Parser* p, CommandCall* call) {
  next_token(&p->tok);
  reset_to_prelude();
  call->session->files_read.clear();
  call->session->mode = Mode::kLambda;
  channel_printf("* Back to the prelude: every definition is gone *\n");
  return true;
}

// "@sort" name {name}: the sorts a typed term or function was given.
bool command_sort(Parser* p, CommandCall* /*call*/) {
  next_token(&p->tok);
  if (p->tok.type != TK_NAME) return fail_because(p, "@sort needs a typed name");
  for (; p->tok.type == TK_NAME; next_token(&p->tok)) {
    FunctEntry* entry = defined_entry(p, p->tok.text);
    if (entry == nullptr) continue;
    if (!has_prototype(p, entry->name)) {
      channel_printf("%s has no sorts: it was defined with :=, not with :# or #DEF:\n",
                     entry->name);
      continue;
    }
    channel_printf("%s : ", entry->name);
    list_sort(p, *entry);
    channel_printf("\n");
  }
  return true;
}

}  // namespace mivo
