#!/bin/sh
# The bootstrap coverage study: every cell of (inspection, K, n) with SAMPLES
# samples and B replicates per scheme, seeded, on THREADS threads (at most 8
# is polite); results in docs/coverage-study.csv, then the table
# (docs/coverage-study.md) and the plot (docs/coverage-study.png).
#
#   bench/coverage_study.sh [BUILD_DIR] [SAMPLES] [B] [THREADS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
samples=${2:-500}
replicates=${3:-200}
threads=${4:-8}
out=$here/docs/coverage-study.csv
echo "inspection,causes,n,scheme,m,cause,quartile,time,truth,covered,samples,left_out,mean_width" > "$out.tmp"
seed=1
for inspection in current-status mixed-case; do
  for K in 2 3; do
    for n in 200 1000 5000; do
      echo "cell $inspection K=$K n=$n" >&2
      "$build/bench/tilmar_coverage_study" "$inspection" "$K" "$n" "$samples" "$replicates" "$seed" "$threads" >> "$out.tmp"
      seed=$((seed + 1))
    done
  done
done
mv "$out.tmp" "$out"
python3 "$here/bench/study_tables.py" coverage "$out" "$here/docs/coverage-study.md" "$samples" "$replicates"
Rscript "$here/bench/study_plots.R" coverage "$out" "$here/docs/coverage-study.png"
