#include "programs/results/ResultsCommandLine.h"

#include "text/Progress.h"
#include "programs/results/CsvWriter.h"
#include "programs/results/OutputParser.h"
#include "programs/results/SvgWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

const char kHelp[] =
    "Usage: tilmar-results [OPTION]... [FILE]\n"
    "Reads what tilmar wrote (the tables, with or without -f, and the solution\n"
    "listing) from FILE, or from standard input when FILE is - or not given,\n"
    "and writes the estimate as a table or as a picture.\n"
    "Example: tilmar -i sample.txt -o out.txt && tilmar-results --csv out.txt > cif.csv\n"
    "\n"
    "  --csv          write the table cause,time,cif to standard output: one row\n"
    "                 per support point of each cause, cause by cause, in time order\n"
    "  --csv --total  write the table time,cif_1,...,cif_K,total instead: one row\n"
    "                 per grid time, each cause's value carried forward from its\n"
    "                 last support point (0 before its first), and their sum\n"
    "  --svg FILE     draw the step plot of each cause's cumulative incidence and\n"
    "                 of their total into FILE, an SVG picture\n"
    "  --title TEXT   the title of the picture (with --svg)\n"
    "  --help         show this help and exit\n"
    "\n"
    "--csv and --svg can be given together: the table goes to standard output and\n"
    "the picture to FILE. --total needs --csv and --title needs --svg. Options\n"
    "also take their value as --svg=FILE and --title=TEXT; -- ends the options.\n"
    "\n"
    "Values that tilmar printed are copied as printed; the total is written with\n"
    "6 significant digits. The tables are CSV as RFC 4180 has it (records end with\n"
    "CR LF). When the input is not a complete tilmar output, nothing is written,\n"
    "a message naming the line goes to standard error and the exit status is 1.\n";

struct Options {
    bool help = false;
    bool csv = false;
    bool total = false;
    std::optional<std::string> svg;
    std::optional<std::string> title;
    std::optional<std::string> input;
};

void Error(const std::string& message)
{
    ProgressLine("tilmar-results: " + message);
}

// Scans the arguments; false after a message on a bad one.
bool ScanOptions(int argc, char** argv, Options& options)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg == "-" || arg.substr(0, 1) != "-") {
            if (options.input) {
                Error("only one input file can be given, found " + std::string(arg) + " after " + *options.input);
                return false;
            }
            options.input = std::string(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        bool* flag = name == "--help" ? &options.help : name == "--csv" ? &options.csv
                   : name == "--total" ? &options.total : nullptr;
        std::optional<std::string>* value = name == "--svg" ? &options.svg
                                          : name == "--title" ? &options.title : nullptr;
        if (arg == "--") {
            optionsEnded = true;
        } else if (flag != nullptr) {
            if (equals != std::string_view::npos) {
                Error("option " + std::string(name) + " takes no value");
                return false;
            }
            *flag = true;
        } else if (value != nullptr) {
            if (value->has_value()) {
                Error("option " + std::string(name) + " is given twice");
                return false;
            }
            if (equals != std::string_view::npos) {
                *value = std::string(arg.substr(equals + 1));
            } else if (i + 1 < argc) {
                *value = std::string(argv[++i]);
            } else {
                Error("option " + std::string(name) + " needs a value");
                return false;
            }
        } else {
            Error("unknown option " + std::string(arg) + " (see --help)");
            return false;
        }
    }
    if (options.help)
        return true;
    if (options.total && !options.csv) {
        Error("--total needs --csv");
        return false;
    }
    if (options.title && !options.svg) {
        Error("--title needs --svg");
        return false;
    }
    if (options.svg && options.svg->empty()) {
        Error("--svg needs a file name");
        return false;
    }
    if (!options.csv && !options.svg) {
        Error("nothing to do: give --csv or --svg FILE (see --help)");
        return false;
    }
    return true;
}

bool ReadInput(const std::optional<std::string>& name, std::string& text)
{
    std::ostringstream content;
    if (!name || *name == "-") {
        content << std::cin.rdbuf();
        if (std::cin.bad()) {
            Error("cannot read standard input");
            return false;
        }
    } else {
        std::ifstream file(*name, std::ios::binary);
        if (!file) {
            Error("cannot open " + *name + ": " + std::strerror(errno));
            return false;
        }
        // An empty file leaves the stream without characters to insert,
        // which is not a read error.
        if (file.peek() != std::ifstream::traits_type::eof())
            content << file.rdbuf();
        if (file.bad()) {
            Error("cannot read " + *name);
            return false;
        }
    }
    text = content.str();
    return true;
}

} // namespace

int ResultsMain(int argc, char** argv)
{
    Options options;
    if (!ScanOptions(argc, argv, options))
        return 1;
    if (options.help) {
        std::cout << kHelp;
        std::cout.flush();
        return 0;
    }

    std::string text;
    if (!ReadInput(options.input, text))
        return 1;
    TilmarOutput output;
    try {
        output = ParseTilmarOutput(text);
    } catch (const OutputError& error) {
        const std::string source = options.input && *options.input != "-" ? *options.input : "standard input";
        Error(source + ", line " + std::to_string(error.line) + ": " + error.what());
        return 1;
    }

    // Both results are made before anything is written, so that a failure
    // leaves no half of them behind.
    const std::string table = !options.csv ? "" : options.total ? TotalTable(output) : CauseTable(output);
    if (options.svg) {
        const std::string picture = DrawEstimate(output, options.title.value_or(""));
        std::ofstream file(*options.svg, std::ios::binary | std::ios::trunc);
        if (!file) {
            Error("cannot create " + *options.svg + ": " + std::strerror(errno));
            return 1;
        }
        file << picture;
        file.close();
        if (!file) {
            Error("cannot write " + *options.svg);
            return 1;
        }
    }
    if (options.csv) {
        std::cout << table;
        std::cout.flush();
        if (!std::cout) {
            Error("cannot write standard output");
            return 1;
        }
    }
    return 0;
}
