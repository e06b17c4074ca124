#pragma once
// The progress lines that tilmar writes on standard error, spelled out once
// for every test that compares them. A name argument is the -i or -o name as
// given on the command line; an empty one stands for standard input or
// standard output.

#include <string>

// The small sample of the program tests: two causes, no left-only record at
// the last time, solved in eight iterations at the default settings.
extern const std::string kGoodSample;

// The front end: opening the input, the whole read up to closing the file,
// opening the output.
std::string OpenInputProgress(const std::string& input);
std::string ReadProgress(const std::string& input);
std::string OpenOutputProgress(const std::string& output);

// The run sequence up to handing the sample to the model.
std::string SolverStartProgress();
// What SetSample narrates, with the flag that says whether the total is left
// free.
std::string SetSampleNarration(bool needLagrangian);

// The whole standard error of a run on kGoodSample at the default settings.
std::string RunProgress(const std::string& input, const std::string& output);

// `text` up to and with its first line `line` (given with its newline);
// throws where there is no such line.
std::string ThroughLine(const std::string& text, const std::string& line);
