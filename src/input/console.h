// Standard output carries a program's result: a write to it that fails is an
// error, as for any command-line tool.
#pragma once

#include <cstdio>

// Puts /dev/null in place of a closed standard stream, so that no file the
// program opens takes its number and receives what is meant for the console.
// Also lets a write beyond the file size limit fail instead of killing the
// process. Returns whether standard output was closed.
bool prepareStandardStreams();

// Flushes standard output (or a stream standing for it in a test); throws
// ReportError if anything written to it was lost.
void flushStandardOutput(std::FILE* out = stdout);
