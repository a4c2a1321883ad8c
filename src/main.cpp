/*
 * Passes the command line to mivo::run, whose result becomes the exit status.
 */
#include "toplevel/toplevel.hpp"

int main(int argc, char** argv) { return mivo::run(argc, argv); }
