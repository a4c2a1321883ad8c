#!/usr/bin/env bash
# The benchmark suite: times the reduction machine and the writer of the release build.
#
#   bench/run.sh [-r RUNS] [-c CPU] [-b DIR] [-q] [PATTERN ...]
#
#   -r RUNS   runs of every workload (default 5); the table gives the minimum and the median
#   -c CPU    pin every run to that processor (taskset), for steadier figures
#   -b DIR    use the build in DIR (configured Release with -DMIVO_BENCH=ON) instead of
#             configuring and building the release preset
#   -q        quick: the tables only; doc/bench.csv, doc/bench_writer.csv,
#             doc/bench_reading.csv and doc/bench.png are left as they are (otherwise they are
#             rewritten)
#   PATTERN   run only the workloads whose file name contains one of the patterns (w1, tree, ...)
#
# It configures and builds the release preset with the micro-benchmarks on (MIVO_BENCH), then
# feeds each workload bench/*.l on standard input to build/release/mivo in a fresh temporary
# directory, the output going to a file. A workload's first line names its size [N=...]; its
# last definition is the one measured. The table has, per workload: the beta and step counts;
# the reduction seconds that mivo prints ("in N.NN secs", two decimals: min and median of the
# runs); the processor time of the whole run (user + sys, median), which also covers reading
# the definitions and printing the normal form twice (console and log); steps per second and
# nanoseconds per step from the median; the normal form's size in bytes and, for pure lambda
# normal forms ("nf: lambda" in the first line), in nodes; the peak resident memory (largest
# of the runs) and the bytes per normal-form node above the resident size of an empty run;
# and, for the workloads that have one, the target time and whether the median meets it.
# The growth of each family of workloads is fitted as time ~ N^k (k = 1: linear).
# The reading workloads bench/*.gen come next: each is a script, run as `bash FILE.gen DIR`,
# that writes the session's standard input (DIR/input.l) and the files it reads into a fresh
# directory DIR, where the session then runs; its first line names its size [N=...] and may
# name a target in seconds [target=...]. They time what happens before and around a
# reduction (reading definitions, lexing, the name table, the parser): the table has the
# wall-clock seconds of the whole run (min and median), its processor time (median), the peak
# resident memory and whether the median meets the target (doc/bench_reading.csv).
# Then bench/writer_bench (Google Benchmark) prints the writer's throughput.
# gnuplot draws doc/bench.png (reduction time against N, one panel per family); without
# gnuplot the plot is skipped with a note (Debian: apt-get install gnuplot-nox).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=5 cpu="" quick=0 build=""
while getopts "r:c:b:q" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    c) cpu=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    q) quick=1 ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# Targets in seconds of reduction time, per workload file (a quarter of the strong Krivine
# machine's time, and below the NbE interpreter's where it was measured).
declare -A target=(
  [w1_pow_c20]=0.0725 [w1_pow_c22]=0.265 [w2_mul_1m]=0.0575 [w3_add_1m]=0.11
  [w4_num_5m]=0.17 [w4_num_10m]=0.4825 [w5_tree_20]=0.1425 [w5_tree_22]=0.6325
)

if [ -z "$build" ]; then
  (cd "$root" && cmake --preset release -DMIVO_BENCH=ON > /dev/null &&
    cmake --build --preset release > /dev/null)
  build="$root/build/release"
fi
bin="$build/mivo"
writer_bench="$build/writer_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
if [ -n "$cpu" ]; then pin=(taskset -c "$cpu"); fi

# One run of a workload in $work: sets run_line (the last statistics line), run_cpu (user +
# sys seconds) and run_kb (peak resident KiB).
run_once() {
  rm -f "$work/mivo.log"
  (cd "$work" && "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time.txt" "$bin" \
    < "$1" > "$work/out.txt" 2> /dev/null) || true
  run_line=$(grep -a -E '^[0-9]+ beta and [0-9]+ steps in [0-9.]+ secs$' "$work/out.txt" |
    tail -n 1 || true)
  read -r u s run_kb < <(tail -n 1 "$work/time.txt")
  run_cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
minimum() { tr ' ' '\n' | grep -v '^$' | sort -g | head -n 1; }

# Nodes of a pure lambda normal form, from its text: every application joins two subterms, so
# there are (occurrences - 1) applications, plus one node per occurrence and per abstraction.
count_nodes() {
  local vars headers lambdas
  vars=$(grep -a -o -E 'x[0-9]+' "$1" | wc -l)
  headers=$(grep -a -o -E '#?lmb:( x[0-9]+)+ \.' "$1" | grep -a -o -E 'x[0-9]+' | wc -l)
  lambdas=$(grep -a -o -E '#?lmb:' "$1" | wc -l)
  echo $((2 * (vars - headers) - 1 + lambdas))
}

echo '@quit;' > "$work/empty.l"
run_once "$work/empty.l"
base_kb=$run_kb

workloads=()
for file in "$root"/bench/*.l; do
  name=$(basename "$file" .l)
  if [ $# -gt 0 ]; then
    keep=0
    for pattern in "$@"; do [[ $name == *"$pattern"* ]] && keep=1; done
    [ $keep -eq 1 ] || continue
  fi
  size=$(head -n 1 "$file" | grep -o -E '\[N=[0-9]+\]' | tr -dc '0-9')
  workloads+=("${name%_*} $size $name")
done
mapfile -t workloads < <(printf '%s\n' "${workloads[@]}" | sort -k1,1 -k2,2n)

csv="$work/bench.csv"
echo "workload,family,N,beta,steps,red_min_s,red_med_s,run_cpu_med_s,msteps_per_s,ns_per_step,nf_bytes,nf_nodes,peak_mib,bytes_per_node,target_s,meets_target" > "$csv"
fmt='%-18s %9s %10s %11s %6s %6s %6s %8s %7s %10s %9s %8s %7s %7s %s\n'
printf "$fmt" workload N beta steps min med run Msteps/s ns/step nf_bytes nf_nodes peak_MiB B/node target ok
for entry in "${workloads[@]}"; do
  read -r family size name <<< "$entry"
  file="$root/bench/$name.l"
  reds="" cpus="" peak=0 line=""
  for ((i = 1; i <= runs; i++)); do
    run_once "$file"
    if [ -z "$run_line" ]; then
      echo "$name: no statistics line in the output" >&2
      continue 2
    fi
    line=$run_line
    reds+=" $(awk '{ print $7 }' <<< "$line")"
    cpus+=" $run_cpu"
    if [ "$run_kb" -gt "$peak" ]; then peak=$run_kb; fi
  done
  read -r beta _ _ steps _ <<< "$line"
  red_min=$(minimum <<< "$reds")
  red_med=$(median <<< "$reds")
  cpu_med=$(median <<< "$cpus")
  # The normal form is the last line before the statistics of the last definition that is
  # neither blank nor a note on it (such as "encodes: Church numeral 1000").
  awk -v stats="$line" '$0 == stats { print nf; exit }
    $0 != "" && $0 !~ /^encodes: / { nf = $0 }' "$work/out.txt" > "$work/nf.txt"
  nf_bytes=$(($(wc -c < "$work/nf.txt") - 1))
  nodes="-"
  if head -n 1 "$file" | grep -q 'nf: lambda'; then nodes=$(count_nodes "$work/nf.txt"); fi
  goal=${target[$name]:-}
  awk -v OFS=, -v fmt="$fmt" -v name="$name" -v fam="$family" -v n="$size" -v b="$beta" \
    -v s="$steps" -v rmin="$red_min" -v rmed="$red_med" -v run="$cpu_med" -v bytes="$nf_bytes" \
    -v nodes="$nodes" -v kb="$peak" -v base="$base_kb" -v goal="$goal" -v csv="$csv" 'BEGIN {
      if (rmed > 0) { rate = sprintf("%.1f", s / rmed / 1e6); ns = sprintf("%.2f", rmed * 1e9 / s) }
      else { rate = "-"; ns = "-" }
      per = nodes != "-" && nodes > 0 ? sprintf("%.1f", (kb - base) * 1024 / nodes) : "-"
      ok = goal == "" ? "" : (rmed <= goal ? "yes" : "no")
      printf fmt, name, n, b, s, rmin, rmed, run, rate, ns, bytes, nodes,
        sprintf("%.1f", kb / 1024), per, goal == "" ? "-" : goal, ok
      print name, fam, n, b, s, rmin, rmed, run, rate, ns, bytes, nodes,
        sprintf("%.1f", kb / 1024), per, goal, ok >> csv
    }'
done

echo
echo "Growth of the reduction time with N (time ~ N^k, from the smallest and largest size):"
awk -F, 'NR > 1 { n[$2] += 1; if (!($2 in lo)) { lo[$2] = $3; tlo[$2] = $7 } hi[$2] = $3; thi[$2] = $7 }
  END { for (f in n) if (n[f] > 1 && tlo[f] > 0 && hi[f] > lo[f])
    printf "  %-12s k = %.2f\n", f, log(thi[f] / tlo[f]) / log(hi[f] / lo[f]) }' "$csv" | sort

echo
echo "Reading workloads (the whole run, in seconds of wall-clock time):"
reading_csv="$work/bench_reading.csv"
echo "workload,N,wall_min_s,wall_med_s,run_cpu_med_s,peak_mib,target_s,meets_target" > "$reading_csv"
rfmt='%-20s %9s %7s %7s %7s %8s %7s %s\n'
printf "$rfmt" workload N min med run peak_MiB target ok
for gen in "$root"/bench/*.gen; do
  name=$(basename "$gen" .gen)
  if [ $# -gt 0 ]; then
    keep=0
    for pattern in "$@"; do [[ $name == *"$pattern"* ]] && keep=1; done
    [ $keep -eq 1 ] || continue
  fi
  size=$(head -n 1 "$gen" | grep -o -E '\[N=[0-9]+\]' | tr -dc '0-9')
  goal=$(head -n 1 "$gen" | grep -o -E '\[target=[0-9.]+\]' | tr -dc '0-9.' || true)
  dir="$work/reading"
  rm -rf "$dir" && mkdir "$dir" && bash "$gen" "$dir"
  walls="" cpus="" peak=0
  for ((i = 1; i <= runs; i++)); do
    rm -f "$dir/mivo.log"
    (cd "$dir" && "${pin[@]}" /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$bin" \
      < input.l > out.txt 2> /dev/null) || true
    read -r e u s kb < <(tail -n 1 "$work/time.txt")
    walls+=" $e"
    cpus+=" $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')"
    if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
  done
  awk -v fmt="$rfmt" -v OFS=, -v name="$name" -v n="$size" -v wmin="$(minimum <<< "$walls")" \
    -v wmed="$(median <<< "$walls")" -v run="$(median <<< "$cpus")" -v kb="$peak" \
    -v goal="$goal" -v csv="$reading_csv" 'BEGIN {
      ok = goal == "" ? "" : (wmed <= goal ? "yes" : "no")
      printf fmt, name, n, wmin, wmed, run, sprintf("%.1f", kb / 1024), goal == "" ? "-" : goal, ok
      print name, n, wmin, wmed, run, sprintf("%.1f", kb / 1024), goal, ok >> csv
    }'
  rm -rf "$dir"
done

echo
echo "Writer throughput (text of the term; each byte goes to the console file and the log file):"
writer_csv="$work/bench_writer.csv"
reps=$((runs < 3 ? 3 : runs))
"${pin[@]}" "$writer_bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2> /dev/null > "$writer_csv.raw"
echo "benchmark,text_mb,ms_median,mb_per_s_median" > "$writer_csv"
awk -F, '/_median"?,/ { gsub(/"/, "", $1); sub(/_median$/, "", $1)
    printf "%s,%.2f,%.1f,%.0f\n", $1, $NF, $3, $6 / 1e6 }' "$writer_csv.raw" >> "$writer_csv"
awk -F, 'NR > 1 { printf "  %-28s %7s MB %8s ms %6s MB/s\n", $1, $2, $3, $4 }' "$writer_csv"

[ $quick -eq 1 ] && exit 0
mkdir -p "$root/doc"
cp "$csv" "$root/doc/bench.csv"
cp "$writer_csv" "$root/doc/bench_writer.csv"
cp "$reading_csv" "$root/doc/bench_reading.csv"
if ! command -v gnuplot > /dev/null; then
  echo "note: gnuplot is not installed; doc/bench.png was not redrawn (apt-get install gnuplot-nox)"
  exit 0
fi
families=$(awk -F, 'NR > 1 { print $2 }' "$csv" | uniq)
count=$(wc -w <<< "$families")
columns=4
rows=$(((count + columns - 1) / columns))
{
  echo "set terminal pngcairo noenhanced size 1600,$((rows * 360)) font ',10'"
  echo "set output '$root/doc/bench.png'"
  echo "set datafile separator ','"
  echo "set multiplot layout $rows,$columns title 'mivo: reduction time (median) against N'"
  echo "set key top left; set grid; set format x '%.1s%c'; set xlabel 'N'; set ylabel 'seconds'"
  echo "set xrange [0:*]; set yrange [0:*]; set tics font ',8'"
  for f in $families; do
    echo "set title '$f'"
    echo "plot '$csv' using (strcol(2) eq '$f' ? \$3 : 1/0):7 with linespoints pt 7 title 'reduction', \
      '' using (strcol(2) eq '$f' ? \$3 : 1/0):8 with linespoints pt 5 title 'whole run (cpu)'"
  done
  echo "unset multiplot"
} > "$work/plot.gp"
gnuplot "$work/plot.gp"
echo "wrote doc/bench.csv, doc/bench_writer.csv and doc/bench.png"
