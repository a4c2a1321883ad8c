#pragma once
// The console's input for the statement reader: standard input byte by byte, through the
// editline library (line editing, a history kept in ~/.mivo_history) when standard input and
// output are both terminals and the library is built in, else plain getc(stdin).
// Invariant: every byte of standard input passes through stdin's stdio buffer, whichever
// reader takes it, so characters typed ahead reach the redefinition question (which reads
// stdin with fgetc) and the statement reader in the order they were typed.

namespace mivo {

// Starts line editing if standard input and output are terminals and the library is built
// in, and loads the history; returns whether line editing now runs, the editor then showing
// the prompts itself.
bool open_line_editor();

// Ends line editing and gives the terminal back its settings. Harmless when none runs.
void close_line_editor();

// A statement begins: the prompt the editor shows before the next line it reads (the plain
// reader ignores it: the caller has printed it). Every later line until the next call
// continues the statement and, at a terminal, shows the continuation prompt instead. The
// text must outlive that read.
void set_line_prompt(const char* text);

// Whether the line just read left a string literal open: the next line's continuation
// prompt then says so. A new statement (set_line_prompt) starts outside one.
void continue_in_string(bool open);

// The next byte of console input, as getc(stdin) gives it: EOF at the end of input, or when
// a signal cut the read short (the caller tells the two apart by its own flag).
int console_getc();

}  // namespace mivo
