#!/usr/bin/env bash
# tilmar-exact on CSV tables of every kind beside one single-threaded
# `LC_ALL=C sort -n` of the same file, in one run: the whole program and the
# reading and reduction alone (-n 0: no Newton step; the start and its
# certificate are still computed), each on 1 and on 8 threads (--threads),
# interleaved, best of RUNS by wall time; peak memory (GNU time) of each.
#
#   bench/read_reduce_bench.sh BUILD_DIR [RUNS [SIZE ...]]
#
# Kinds: exact event times with 30% right censoring in six decimals
# ("micro", nearly all distinct) and in hundredths; and, from
# tilmar_bench_sample, continuous inspection times (12 digits), whole
# months, and heavy overlap (uniform intervals of widths up to 20 on
# [0, 100], six decimals), written as CSV. K = 3 and 5. Sizes default to
# 1000000 10000000. The whole program on heavy overlap from 10^7 rows is
# left out (minutes a run). KINDS and CAUSES in the environment choose
# others. The files go to a temporary directory removed at the end.
set -euo pipefail
build="$(cd "${1:?usage: read_reduce_bench.sh BUILD_DIR [RUNS [SIZE ...]]}" && pwd)"
runs="${2:-3}"
shift $(($# >= 2 ? 2 : $#))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 10000000)
kinds=(${KINDS:-micro hundredths continuous whole overlap})
causes=(${CAUSES:-3 5})
exact="$build/tilmar-exact"
for tool in "$exact" "$build/bench/tilmar_bench_sample" "$build/bench/tilmar_bench_exact_times" /usr/bin/time; do
  [ -x "$tool" ] || { echo "read_reduce_bench: $tool is missing (build the benchmarks)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A sample file of tilmar's text format as a CSV table.
to_csv() {
  awk 'NR == 1 { print "left,right,cause"; next }
       { printf "%s,%s,%s\n", ($3 >= 0 ? $1 : "NA"), ($4 >= 0 ? $2 : "NA"), ($4 >= 0 ? $4 : "NA") }'
}

# "WALL PEAK_KB" of one run (status 2, an unconverged estimate, is what
# -n 0 ends with).
measure() {
  local status=0
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> /dev/null || status=$?
  [ "$status" -le 2 ] || { echo "read_reduce_bench: failed ($status): $*" >&2; exit 1; }
  tail -1 "$work/time"
}
# The best wall time of the measurements, and the peak memory of that run.
best() { sort -n | head -1; }

printf '| kind | K | rows | sort s | 1 thread s | ratio | 8 threads s | ratio | -n 0, 1 thread s | ratio | -n 0, 8 threads s | ratio | sort MB | MB (1 thread) | ratio | MB (8 threads) | ratio |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for n in "${sizes[@]}"; do
  for kind in "${kinds[@]}"; do
    for k in "${causes[@]}"; do
      file="$work/$kind-$k-$n.csv"
      case "$kind" in
        micro | hundredths) "$build/bench/tilmar_bench_exact_times" "$n" "$k" "$kind" 0.3 > "$file" ;;
        *) "$build/bench/tilmar_bench_sample" "$n" "$k" "$kind" 20240601 | to_csv > "$file" ;;
      esac
      whole=1
      [ "$kind" = overlap ] && [ "$n" -ge 10000000 ] && whole=0
      for m in sort f1 f8 r1 r8; do : > "$work/$m"; done
      for ((r = 0; r < runs; r++)); do
        measure env LC_ALL=C sort -n --parallel=1 "$file" >> "$work/sort"
        if [ "$whole" = 1 ]; then
          measure "$exact" -q --threads 1 "$file" -o /dev/null >> "$work/f1"
          measure "$exact" -q --threads 8 "$file" -o /dev/null >> "$work/f8"
        fi
        measure "$exact" -q -n 0 --threads 1 "$file" -o /dev/null >> "$work/r1"
        measure "$exact" -q -n 0 --threads 8 "$file" -o /dev/null >> "$work/r8"
      done
      s=$(best < "$work/sort")
      if [ "$whole" = 1 ]; then f1=$(best < "$work/f1"); f8=$(best < "$work/f8"); else f1=$(best < "$work/r1"); f8=$(best < "$work/r8"); fi
      r1=$(best < "$work/r1"); r8=$(best < "$work/r8")
      awk -v kind="$kind" -v k="$k" -v n="$n" -v s="$s" -v f1="$f1" -v f8="$f8" -v r1="$r1" -v r8="$r8" -v whole="$whole" 'BEGIN {
        split(s, S, " "); split(f1, A, " "); split(f8, B, " "); split(r1, C, " "); split(r8, D, " ");
        if (whole == 1)
          printf "| %s | %d | %d | %.2f | %.2f | %.2f | %.2f | %.2f |", kind, k, n, S[1], A[1], A[1] / S[1], B[1], B[1] / S[1];
        else
          printf "| %s | %d | %d | %.2f | - | - | - | - |", kind, k, n, S[1];
        printf " %.2f | %.2f | %.2f | %.2f | %.1f | %.1f | %.2f | %.1f | %.2f |\n", C[1], C[1] / S[1], D[1], D[1] / S[1],
               S[2] / 1024, A[2] / 1024, A[2] / S[2], B[2] / 1024, B[2] / S[2] }'
      rm -f "$file"
    done
  done
done
