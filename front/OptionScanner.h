#pragma once

namespace tilmar {

// Walks the argument vector one single-letter option at a time. The scanner
// keeps its position and its results in four program-wide variables, so that
// the caller can read the argument of the last option and, when the scan has
// ended, the index of the first word that was not an option.

// Index of the next word to examine; word 0 is the program's name.
extern int optionIndex;
// The argument of the last option returned that takes one, pointing into the
// argument vector; nullptr after an option without argument. The error paths
// leave it unchanged.
extern const char* optionArgument;
// When non-zero, the error messages are written to standard error.
extern int optionErrors;
// The option letter of the last error.
extern int optionLetter;

// Returns the next option letter, '?' after an error (an unknown letter, or
// a letter that takes an argument with no word left), or -1 when the scan has
// ended at the end of the vector, at a word without a leading '-' or at a lone
// "-". In `optionString` a letter followed by ':' takes an argument, either
// the rest of its word or the next word, whatever that holds.
int NextOption(int argc, char* const* argv, const char* optionString);

} // namespace tilmar
