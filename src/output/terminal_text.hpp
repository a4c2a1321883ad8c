#pragma once
// Text from the user or a definitions file shown again on a terminal (a statement echoed, a
// statement in error, a name that is not defined): its control characters could move the
// cursor, clear the screen or set the window title, so a terminal gets them in a visible
// form ("^[" for escape, "^?" for delete, "M-^[" for the C1 control 0x9b). Line breaks and
// tabs stay as they are; the log, files and pipes get the text exact.

#include <cstddef>
#include <cstdio>
#include <string>

namespace mivo {

// The text with every control character but newline and tab spelled visibly: C0 controls
// and delete in caret notation, C1 controls (a byte 0x80 to 0x9f outside a UTF-8
// character, or one encoded as UTF-8) as "M-" and the caret form. Other text is unchanged.
std::string visible_controls(const char* text, std::size_t len);

// Whether visible_controls could change the text: a C0 control but newline and tab, delete,
// or a byte 0x80 to 0x9f (a C1 control, or part of a UTF-8 character that may hold one).
// A quick test that lets most text be written as it is without the copy.
bool may_hold_controls(const char* text, std::size_t len);

// Writes text to stream: in the visible form when the stream is a terminal, else as it is.
void write_for_terminal(std::FILE* stream, const char* text, std::size_t len);

}  // namespace mivo
