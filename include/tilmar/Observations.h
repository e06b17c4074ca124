#pragma once
// Observations in column form, as the data have them, one entry per row:
//
//   left absent (NaN or -Inf)   the event of `cause` happened by `right`
//   right absent (NaN or +Inf)  event-free up to `left`; no cause
//   left < right                an event of `cause` in (left, right]
//   left == right               an event of `cause` at exactly that time
//
// `cause` is 1..causeCount, or 0 for a row without event. A row counts
// `weight` times in the likelihood (every row once when `weight` is empty);
// rows of weight 0 are left out. `group`, when not empty, gives each row its
// group, 0..groupNames.size() - 1.

#include "tilmar/Export.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The most causes a sample may have. Every cause costs the model and the
// solver storage and output of its own, observed or not, so a count far
// beyond any real study (a shifted or mistyped header, a code read as a
// cause) would exhaust memory before anything is written; it is refused as
// bad input, before any storage for the causes is taken, by every reader,
// option and package through CheckCauseCount.
inline constexpr int kMaxCauses = 1000000;

namespace tilmar {

// "COUNT is above the limit of 1000000 causes", as every refusal of the
// limit says it; COUNT as the data or the option wrote it.
TILMAR_API std::string AboveCauseLimit(const std::string& count);

// Throws InputError "WHERE: COUNT is above the limit of 1000000 causes" when
// `count` exceeds kMaxCauses.
TILMAR_API void CheckCauseCount(double count, const std::string& where);

struct TILMAR_API Observations {
    std::vector<double> left;
    std::vector<double> right;
    std::vector<int> cause;
    std::vector<double> weight;
    std::vector<int> group;

    int causeCount = 0;
    // The causes' names as the input gave them (empty: "1", "2", ...).
    std::vector<std::string> causeNames;
    std::vector<std::string> groupNames;

    // Where the data come from, for messages about them as a whole ("data.csv",
    // "data.csv, group B"); empty when there is no name.
    std::string source;
    // How messages name a row (default "record R", R from 1) and the fields.
    std::function<std::string(std::size_t row)> rowName;
    // How messages show a row's cause as the data wrote it: a number or NA
    // bare, a label in quotes ("NA" for the label NA, "" for an empty
    // field). Without it: NA for no event, the label in quotes, the number
    // (a cause named by its number is a number).
    std::function<std::string(std::size_t row)> causeText;
    std::string leftName = "left";
    std::string rightName = "right";
    std::string causeName = "cause";
    std::string weightName = "weight";

    std::size_t Rows() const { return left.size(); }
    // The name of cause c (1-based) in output and messages.
    std::string CauseLabel(int cause) const;
    std::string RowLabel(std::size_t row) const;
    std::string CauseShown(std::size_t row) const;
};

// Checks every row against the conventions above; throws InputError naming
// the first bad row, its field, the value and how to write it. A large
// sample is checked on `threads` threads (0: the machine's cores).
TILMAR_API void CheckObservations(const Observations& data, int threads = 1);

// The rows of each group as observations of their own (the names and
// conventions carried over, every row keeping its own name); one entry per
// group, in group order. Without groups, a copy of the whole.
TILMAR_API std::vector<Observations> SplitByGroup(const Observations& data);

} // namespace tilmar
