/*
 * Builds the expected progress text from small pieces, each ending in a newline so that they join
 * by plain concatenation. RunProgress puts them in run order: reading, opening the output, solver
 * start, sample narration, iterations. ThroughLine then cuts such a text short after a chosen
 * line.
 */
#include "tests/support/ProgressTexts.h"

#include <stdexcept>

// The header's extern declaration gives this const string external linkage. It is built at
// start-up, so initialisers of globals in other files must not read it.
const std::string kGoodSample = "3 2\n0 5 -1 1\n4 11 0 2\n6 0 0 -1\n";

std::string OpenInputProgress(const std::string& input)
{
    return input.empty() ? "Reading input from stdin\n" : "Constructing inFile(" + input + ")\n";
}

std::string ReadProgress(const std::string& input)
{
    // The parentheses matter, since + binds tighter than ?:. Only a named input gets the closing
    // line.
    return OpenInputProgress(input) + "Reading sample data from inFile\n" +
           (input.empty() ? "" : "Destructing inFile\n");
}

std::string OpenOutputProgress(const std::string& output)
{
    return output.empty() ? "Writing output to stdout\n" : "Constructing outFile(" + output + ")\n";
}

std::string SolverStartProgress()
{
    return "Constructing CRICSolver object\n"
           "Sending sample data to the CRICSolver object\n";
}

std::string SetSampleNarration(bool needLagrangian)
{
    // The adjacent literals merge first; the std::string is what lets + join them to the flag
    // line.
    return std::string("CCRICsolver::SetSample(..) entered\n"
                       "Determining timeSize\n"
                       "Filling time array\n"
                       "Sorting time array\n"
                       "Determining fTimeSize\n"
                       "Filling fTime array\n"
                       "Filling processedSample array\n"
                       "Sorting processedSample array\n"
                       "Determining fNiSize, fNkiSize, fNkijSize\n"
                       "Allocating fNi, fNki, fNkij arrays\n"
                       "Filling fNi, fNki, fNkij arrays\n") +
           (needLagrangian ? "fNeedLagrangian: 1\n" : "fNeedLagrangian: 0\n") +
           "Calculating fDistIndex, fDistSize\n"
           "Writing tables to fOutput\n"
           "Freeing local arrays\n"
           "CCRICsolver::SetSample(..) left\n";
}

std::string RunProgress(const std::string& input, const std::string& output)
{
    // The iteration lines are fixed text and hold for kGoodSample only: values below -0.003 fail
    // in iterations 0 to 6, and iteration 7 ends the run.
    return ReadProgress(input) + OpenOutputProgress(output) + SolverStartProgress() +
           SetSampleNarration(true) +
           "Allocating dist\n"
           "Solving\n"
           "CICMSolver::Solve(...) entered\n"
           "Iteration 0; failed <basedist, grad>: -4 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
           "Iteration 1; failed <basedist, grad>: -0.769337 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
           "Iteration 2; failed <basedist, grad>: -0.393865 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
           "Iteration 3; failed <basedist, grad>: -0.128451 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
           "Iteration 4; failed <basedist, grad>: -0.042919 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
           "Iteration 5; failed <basedist, grad>: -0.01431 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
           "Iteration 6; failed <basedist, grad>: -0.00477065 < -0.003; maxAlpha: 1; alpha: 0.999939\n"
           "Iteration 7; FenchelOptimality succeeded\n"
           "CICMSolver::Solve(...) left\n"
           "Cleanup\n";
}

std::string ThroughLine(const std::string& text, const std::string& line)
{
    size_t start = 0;
    // A match at the very start has no newline before it, so the search below would miss it.
    if (text.compare(0, line.size(), line) != 0) {
        start = text.find("\n" + line);
        if (start == std::string::npos)
            throw std::logic_error("no line \"" + line + "\" in the text");
        // Steps from the newline found to the line itself. For "a\nb\nc\n" and "b\n" the match is
        // at 1, start becomes 2, and the result is the first 4 characters, "a\nb\n".
        ++start;
    }
    return text.substr(0, start + line.size());
}
