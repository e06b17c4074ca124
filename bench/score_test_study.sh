#!/bin/sh
# The level and power of the comparison's tests: designs current status,
# mixed case, grid visits and exact times; scenarios null and schedule (the
# level) with NULL_SAMPLES samples per cell, shift, stretch, mix and crossing
# (the power) with ALT_SAMPLES; n = 200 and 1000; K = 2; P permutations;
# seeded, on THREADS threads. LR=lr adds the likelihood-ratio test (two
# certified solves per permutation: about 20 CPU seconds per sample at
# n = 1000). Results in docs/score-test-study.csv; the table is
# docs/score-test-study.md (bench/study_tables.py score).
#
#   bench/score_test_study.sh [BUILD_DIR] [NULL_SAMPLES] [ALT_SAMPLES] [P] [THREADS] [LR] [OUT]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
nulls=${2:-1000}
alternatives=${3:-500}
permutations=${4:-199}
threads=${5:-4}
lr=${6:-}
out=${7:-$here/docs/score-test-study.csv}
echo "design,n,scenario,samples,permutations,logrank,logrank_chisq,logrank_cause1,peto,peto_chisq,peto_cause1,lr,counts_chisq" > "$out.tmp"
seed=301
for scenario in null schedule shift stretch mix crossing; do
  samples=$alternatives
  case $scenario in null|schedule) samples=$nulls ;; esac
  for design in current-status mixed-case grid exact; do
    for n in 200 1000; do
      echo "cell $scenario $design n=$n" >&2
      "$build/bench/tilmar_score_test_study" "$design" "$n" "$scenario" "$samples" "$permutations" "$seed" "$threads" $lr >> "$out.tmp"
      seed=$((seed + 1))
    done
  done
done
mv "$out.tmp" "$out"
case $out in
  *.csv) python3 "$here/bench/study_tables.py" score "$out" "${out%.csv}.md" "$nulls" "$permutations" ;;
esac
