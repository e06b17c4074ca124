#!/bin/sh
# The permutation test's level (null) and power (shift, mix) beside the
# chi-squared test on the cause counts: current status and mixed case,
# n = 200 and 1000, K = 2, SAMPLES samples per cell and P permutations,
# seeded, on THREADS threads. Results in docs/permutation-study.csv and the
# table docs/permutation-study.md.
#
#   bench/permutation_study.sh [BUILD_DIR] [SAMPLES] [P] [THREADS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
samples=${2:-1000}
permutations=${3:-199}
threads=${4:-8}
out=$here/docs/permutation-study.csv
echo "inspection,n,scenario,samples,permutations,lr_rejected,chisq_rejected,left_out" > "$out.tmp"
seed=101
for scenario in null shift mix; do
  for inspection in current-status mixed-case; do
    for n in 200 1000; do
      echo "cell $scenario $inspection n=$n" >&2
      "$build/bench/tilmar_permutation_study" "$inspection" "$n" "$scenario" "$samples" "$permutations" "$seed" "$threads" >> "$out.tmp"
      seed=$((seed + 1))
    done
  done
done
mv "$out.tmp" "$out"
python3 "$here/bench/study_tables.py" permutation "$out" "$here/docs/permutation-study.md" "$samples" "$permutations"
