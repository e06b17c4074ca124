#pragma once
// Score tests of the log-rank family for groups of interval-censored
// competing-risks data, from the pooled estimate alone.
//
// For cause k, with the pooled masses p on the cause's atoms j (in time
// order), S_k(j-) = 1 - (the mass of the cause's atoms before j), the
// discrete subdistribution hazard lambda_j = p_j / S_k(j-) and the weight
// w_j = S_k(j-)^rho (rho = 0 the log-rank weight; rho = 1 the weight of
// Peto and Prentice, which stresses early differences), a subject's full-data
// score for a group effect on the cause's subdistribution is
//
//   phi = w_a - W(a)   for an event of cause k at atom a,  W(a) = sum_{l <= a} w_l lambda_l,
//   phi = -W(inf)      for an event of another cause or none (it stays at risk),
//
// and its observed score u is the expectation of phi under the pooled
// estimate given the subject's class. A group's score is U_g = sum over its
// subjects of (u - mean u): with exact times, right censoring and K = 1 it is
// the log-rank statistic's observed minus expected, weighted as survdiff
// weights it.
//
// Its variance is the log-rank (hypergeometric) one,
//
//   V_gh = sum_j w_j^2 d_j (Y_j - d_j) / (Y_j - 1) (Y_gj / Y_j) (delta_gh - Y_hj / Y_j),
//
// over the atoms with Y_j > 1, from the numbers at risk and the events as the
// data show them: a subject is at risk at j with its conditional probability
// of no cause-k event before j while it is observed, and leaves when it is
// censored (a subject event-free up to L leaves at L); its events are its
// conditional probabilities of the cause-k event at j. With exact times these
// are the observed risk sets and events, so the cause's chi-square
// U' V^- U (U and V without the last group, df = the rank of V) is survdiff's.
// The global statistic stacks the causes' standardised scores L_k^-1 U_k
// (V_k = L_k L_k') and takes their correlation across the causes from the
// subjects' scores: z' (R x I)^- z, df = (groups - 1) rank R, over the causes
// whose V_k has full rank.

#include "exact/MixtureProblem.h"

#include <cstddef>
#include <vector>

namespace tilmar {

struct ScoreValue {
    std::vector<double> statistic;                // per cause: the chi-square, 0 for a cause without a test
    std::vector<int> df;                          // per cause: the rank of V, 0 for no test
    std::vector<std::vector<double>> observed;    // per cause, per group: sum_j w_j d_gj
    std::vector<std::vector<double>> expected;    // per cause, per group: observed - U_g
    double global = 0;
    int globalDf = 0;
};

class ScoreStatistic {
public:
    // `mass`: the pooled estimate's masses on the atoms of `problem`;
    // `classSize`: the subjects of each class (the problem's counts).
    ScoreStatistic(const MixtureProblem& problem, const std::vector<double>& mass, double rho,
                    std::size_t groupCount, std::size_t leftOnlyCount);

    // The statistics for the split `split` of the classes' subjects among the
    // groups (classes x groups, row-major); `everyGroup` sums every group
    // from its subjects (else the last is the pooled sample less the others,
    // which is faster and rounds differently). Threads may call it at once.
    ScoreValue Evaluate(const std::vector<double>& split, bool everyGroup = false) const;

private:
    // One group's (or the pooled sample's) sums: per atom D_j over its event
    // classes (p_j D_j are its conditional events at j); the running sums of
    // its censored subjects over the left-only classes (gone[LeftOnlyCover(j)]
    // of them have left the risk set at j); its subjects, event and
    // censored; per cause the sum of its subjects' scores.
    struct GroupSums {
        std::vector<double> events;
        std::vector<double> gone;
        double eventSubjects = 0;
        double censoredSubjects = 0;
        std::vector<double> score;
    };
    // The sums of the subjects `count` (per class, `stride` apart).
    void Sum(const double* count, std::size_t stride, GroupSums& sums) const;
    // Over cause k's atoms: the groups' weighted events (value.observed[k])
    // and the variance of their scores `v` (groups - 1 square), from the
    // sums of the groups (all, or all but the last when not `everyGroup`).
    void CauseSums(std::size_t k, const std::vector<GroupSums>& groups, bool everyGroup, std::vector<double>& v,
                   ScoreValue& value) const;
    // The global statistic and its df from the causes' standardised scores,
    // over the causes tested with full rank.
    void GlobalStatistic(const std::vector<std::vector<double>>& standardised, const std::vector<char>& full,
                         ScoreValue& value) const;

    const MixtureProblem& fProblem;
    std::vector<double> fMass;
    std::vector<double> fProb;     // pooled class probabilities
    std::vector<double> fWeight;   // per atom: w_j (0 off the causes)
    std::vector<double> fScore;    // classes x causes: u - mean u
    std::vector<double> fCorrelation; // causes x causes, of the subjects' scores
    std::vector<char> fTested;     // per cause: its scores are not all 0
    std::size_t fGroups;
    std::size_t fLeftOnly;
    GroupSums fPooled;
};

// P(X >= x) for X chi-square with df degrees of freedom (df >= 1).
double ChiSquareUpper(double x, int df);

} // namespace tilmar
