#!/usr/bin/env bash
# tilmar-exact on exact event times with 30% right censoring, K = 3, beside
# one single-threaded `LC_ALL=C sort -n` of the same file, in one run:
# interleaved, best of RUNS, wall seconds and peak memory (GNU time).
# Then 200 bootstrap replicates on 8 threads beside one fit.
#
#   bench/exact_times_bench.sh BUILD_DIR [RUNS [SIZE ...]]
#
# Sizes default to 20000 40000 50000 1000000 10000000; the files (up to
# 190 MB each) go to a temporary directory removed at the end.
set -euo pipefail
build="$(cd "${1:?usage: exact_times_bench.sh BUILD_DIR [RUNS [SIZE ...]]}" && pwd)"
runs="${2:-3}"
shift $(($# >= 2 ? 2 : $#))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(20000 40000 50000 1000000 10000000)
exact="$build/tilmar-exact"
generate="$build/bench/tilmar_bench_exact_times"
for tool in "$exact" "$generate" /usr/bin/time; do
  [ -x "$tool" ] || { echo "exact_times_bench: $tool is missing (build the benchmarks)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One measurement: "WALL CPU PEAK_KB" of REPS runs of a command in a row,
# per run (small files run several times, for the timer's resolution).
measure() {
  local reps="$1"
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" sh -c 'r=$1; shift; while [ "$r" -gt 0 ]; do "$@" > /dev/null || exit 1; r=$((r - 1)); done' sh "$reps" "$@" 2> /dev/null
  awk -v reps="$reps" '{ printf "%.4f %.4f %d\n", $1 / reps, ($2 + $3) / reps, $4 }' "$work/time"
}
# The best run by wall time, and the least CPU time, of the measurements.
best() { sort -n | awk 'NR == 1 { wall = $1; mem = $3 } { if (NR == 1 || $2 < cpu) cpu = $2 } END { print wall, cpu, mem }'; }

# The machine is shared: the wall ratio is the target's, the CPU ratio the
# one that load does not move.
printf '%-10s %9s %9s %9s %7s %9s %9s %7s %10s %9s %8s\n' times rows exact_s sort_s ratio exact_cpu sort_cpu ratio cpu_us_row exact_MB sort_MB
for kind in hundredths micro; do
  for n in "${sizes[@]}"; do
    file="$work/$kind-$n.csv"
    "$generate" "$n" 3 "$kind" 0.3 > "$file"
    : > "$work/a"; : > "$work/b"
    reps=$((n < 200000 ? 10 : 1))
    for ((r = 0; r < runs; r++)); do
      measure "$reps" "$exact" -q "$file" >> "$work/a"
      measure "$reps" env LC_ALL=C sort -n --parallel=1 "$file" >> "$work/b"
    done
    a=$(best < "$work/a"); b=$(best < "$work/b")
    awk -v kind="$kind" -v n="$n" -v a="$a" -v b="$b" 'BEGIN {
      split(a, x, " "); split(b, y, " ");
      printf "%-10s %9d %9.4f %9.4f %7.3f %9.4f %9.4f %7.3f %10.3f %9.1f %8.1f\n", kind, n, x[1], y[1], x[1] / y[1],
             x[2], y[2], x[2] / y[2], 1e6 * x[2] / n, x[3] / 1024, y[3] / 1024 }'
    rm -f "$file"
  done
done

echo
printf '%-10s %9s %9s %9s %7s %9s %7s\n' times rows fit_s boot_n_s ratio boot_m_s ratio
for kind in hundredths micro; do
  file="$work/$kind-boot.csv"
  "$generate" 100000 3 "$kind" 0.3 > "$file"
  : > "$work/a"; : > "$work/b"; : > "$work/c"
  for ((r = 0; r < runs; r++)); do
    measure 1 "$exact" -q "$file" >> "$work/a"
    measure 1 "$exact" -q "$file" --bootstrap 200 --scheme n --threads 8 >> "$work/b"
    measure 1 "$exact" -q "$file" --bootstrap 200 --scheme m --threads 8 >> "$work/c"
  done
  a=$(best < "$work/a" | cut -d' ' -f1); b=$(best < "$work/b" | cut -d' ' -f1); c=$(best < "$work/c" | cut -d' ' -f1)
  awk -v kind="$kind" -v a="$a" -v b="$b" -v c="$c" 'BEGIN {
    printf "%-10s %9d %9.3f %9.3f %7.2f %9.3f %7.2f\n", kind, 100000, a, b, b / a, c, c / a }'
done
