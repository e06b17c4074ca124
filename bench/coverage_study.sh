#!/bin/sh
# The coverage study of the pointwise intervals: every cell of (design, K, n)
# with SAMPLES samples (SAMPLES_LARGE at n = 10000) and B replicates per size,
# seeded, on THREADS threads (at most 8 is polite); each design's rows in
# docs/coverage-study/DESIGN.csv, then the table (docs/coverage-study.md) and
# the figure (docs/coverage-study.png) from all of them.
#
#   bench/coverage_study.sh [BUILD_DIR] [SAMPLES] [SAMPLES_LARGE] [B] [THREADS] [DESIGN...]
#
# The methods of each design: the default (adaptive) and, beside it, the
# m out of n interval at round(n^0.7) rescaled at the cube-root rate (the
# earlier default); on exact times, where the default is the closed form,
# subsampling and n out of n beside it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
samples=${2:-300}
large=${3:-$samples}
replicates=${4:-200}
threads=${5:-8}
if [ $# -ge 5 ]; then shift 5; else shift $#; fi
designs=${*:-exact grid month current-status mixed-case mixture}
mkdir -p "$here/docs/coverage-study"
for design in $designs; do
  out=$here/docs/coverage-study/$design.csv
  echo "design,causes,n,method,cause,quartile,time,truth,covered,samples,left_out,mean_width,mean_rate,sd_rate,mean_m,mean_estimate,sd_estimate,above" > "$out.tmp"
  for K in 1 2 3; do
    for n in 500 2000 10000; do
      count=$samples
      [ "$n" -lt 10000 ] || count=$large
      methods=adaptive,m-out-of-n
      [ "$design" != exact ] || methods=adaptive,subsampling,n-out-of-n
      # One seed per cell, the same in every run of the script.
      seed=$(printf '%s %s %s' "$design" "$K" "$n" | cksum | cut -d' ' -f1)
      echo "cell $design K=$K n=$n ($count samples: $methods)" >&2
      "$build/bench/tilmar_coverage_study" "$design" "$K" "$n" "$count" "$replicates" "$seed" "$threads" "$methods" >> "$out.tmp"
    done
  done
  mv "$out.tmp" "$out"
done
python3 "$here/bench/study_tables.py" coverage "$here/docs/coverage-study" "$here/docs/coverage-study.md" "$samples" "$large" "$replicates"
Rscript "$here/bench/study_plots.R" coverage "$here/docs/coverage-study" "$here/docs/coverage-study.png"
