#!/usr/bin/env python3
"""Side-by-side timing of the current build against a baseline commit.

    bench/compare.py [-r RUNS] [-B COMMIT] [-C BINARY] [--baseline-vs-baseline] [--fragment MIB]
                     [--every] [PATTERN ...]

  -r RUNS    runs of each build per workload (default 5), interleaved, the order turned round
             every run (baseline, current, current, baseline, ...): the run that follows the
             other build's meets the memory it freed, and neither build always comes first
  -B COMMIT  the baseline (default d68bea4); it is exported with git archive and built, tests
             off, into build/baseline-<hash>/ (kept: a second call reuses it)
  -C BINARY  the current build is that binary, as it is (default: the release preset, built
             first), so that builds made while a comparison runs do not change it midway
  --baseline-vs-baseline
             time the baseline against itself: the noise floor of the comparison
  --fragment MIB
             before every run, start bench/fragment.py MIB (memory mapped, touched and given
             back in scattered pieces, the rest held) and end it after the run: the run meets
             the kernel's free memory fragmented, as after other programs
  --every    print every run too, not only the medians: the reduction's seconds, its user and
             system seconds (getrusage around the machine) and the peak resident memory
  PATTERN    only the workloads whose file name contains one of the patterns (w1, tree, ...)

The current build is the release preset (configured and built first) unless -C names one. Each
run feeds bench/<workload>.l on standard input in a fresh temporary directory, the output going
to a file. Per workload the table gives the median reduction seconds that mivo prints for the
last definition, for the baseline and for the current build, and the speed-up (baseline /
current); the same for the processor time of the whole process (user + sys from wait4,
microseconds); the kernel share of that time (sys%); the kernel share of the last reduction
alone (rsys%: its system seconds over its user + system seconds, from the line "reduction
rusage: user U sys S peak P KiB" that mivo writes to standard error for each reduction when
MIVO_BENCH_RUSAGE is set, getrusage taken before and after the machine runs; "-" for a build
without that line); the slowest over the fastest reduction seconds of the runs (max/min); and
the peak resident memory of both (/usr/bin/time). The spread is taken on the reduction's user +
system seconds where mivo writes them, else on the seconds it printed.
Every run's output, with the printed seconds and the login and logout times masked, must be
byte for byte the baseline's: a workload whose output differs is reported and the script exits
with status 1. Every run is bounded to 4 GiB of address space (MEMORY_BOUND).
"""

import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STATS = re.compile(rb"^(\d+) beta and (\d+) steps in ([0-9.]+) secs$", re.M)
USAGE = re.compile(rb"^reduction rusage: user ([0-9.]+) sys ([0-9.]+) ", re.M)
MASKS = [
    (re.compile(rb" in [0-9.]+ secs"), b" in - secs"),
    (re.compile(rb"^(Login|Logout) *:.*$", re.M), rb"\1 : -"),
]


def build_current():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "-j", "6", "--target", "mivo"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "release", "mivo")


def build_baseline(commit):
    full = subprocess.run(["git", "rev-parse", "--verify", commit + "^{commit}"], cwd=ROOT,
                          check=True, capture_output=True, text=True).stdout.strip()
    folder = os.path.join(ROOT, "build", "baseline-" + full[:12])
    binary = os.path.join(folder, "build", "mivo")
    if os.path.exists(binary):
        return binary
    source = os.path.join(folder, "src")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(source)
    archive = subprocess.Popen(["git", "archive", full], cwd=ROOT, stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
    if archive.wait() != 0:
        sys.exit("git archive failed for " + commit)
    subprocess.run(["cmake", "-S", source, "-B", os.path.join(folder, "build"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
                    "-DMIVO_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(folder, "build"), "-j", "6",
                    "--target", "mivo"], check=True, stdout=subprocess.DEVNULL)
    return binary


# Every run is bounded to this much address space, so that a build whose walk of a long string
# is quadratic (d68bea4 needs 18 GB for x7_strlen_262144) runs out of memory with its message
# rather than take the machine's memory from everything else.
MEMORY_BOUND = 4 << 30


def bound_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_BOUND, MEMORY_BOUND))


def start_fragmenter(mib):
    """The fragmenting helper, once it has fragmented the free memory; None for none."""
    if mib <= 0:
        return None
    helper = subprocess.Popen([sys.executable, os.path.join(ROOT, "bench", "fragment.py"),
                               str(mib)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if helper.stdout.readline().strip() != b"ready":
        sys.exit("bench/fragment.py did not start")
    return helper


def end_fragmenter(helper):
    if helper is not None:
        helper.stdin.close()
        helper.wait()


def run_once(binary, workload, work):
    """One run: (reduction seconds, cpu seconds, sys seconds, peak KiB, masked output,
    the last reduction's (user, sys) seconds or None)."""
    log = os.path.join(work, "mivo.log")
    if os.path.exists(log):
        os.remove(log)
    out_path = os.path.join(work, "out.txt")
    peak_path = os.path.join(work, "peak.txt")
    err_path = os.path.join(work, "err.txt")
    env = dict(os.environ, MIVO_BENCH_RUSAGE="1")
    with open(workload, "rb") as stdin, open(out_path, "wb") as stdout, \
            open(err_path, "wb") as stderr:
        # wait4's figures count /usr/bin/time and the mivo it waited for; its own peak is
        # the largest any process ever had, so the peak is the one time measured for mivo.
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_path, binary],
                                 stdin=stdin, stdout=stdout, stderr=stderr, cwd=work, env=env,
                                 preexec_fn=bound_memory)
        _, _, usage = os.wait4(child.pid, 0)
    with open(out_path, "rb") as f:
        out = f.read()
    with open(peak_path) as f:
        peak_kib = int(f.read().split()[-1])
    with open(err_path, "rb") as f:
        usages = USAGE.findall(f.read())
    reduction_usage = (float(usages[-1][0]), float(usages[-1][1])) if usages else None
    stats = STATS.findall(out)
    seconds = float(stats[-1][2]) if stats else float("nan")
    for pattern, replacement in MASKS:
        out = pattern.sub(replacement, out)
    cpu = usage.ru_utime + usage.ru_stime
    return seconds, cpu, usage.ru_stime, peak_kib, out, reduction_usage


def reduction_kernel_share(runs):
    """The median kernel share of the last reduction over runs, "-" if mivo gave none."""
    shares = [100 * r[5][1] / (r[5][0] + r[5][1]) for r in runs
              if r[5] is not None and r[5][0] + r[5][1] > 0]
    return "%.0f" % statistics.median(shares) if shares else "-"


def workloads(patterns):
    names = []
    for file in sorted(os.listdir(os.path.join(ROOT, "bench"))):
        if not file.endswith(".l"):
            continue
        name = file[:-2]
        if patterns and not any(p in name for p in patterns):
            continue
        with open(os.path.join(ROOT, "bench", file), "rb") as f:
            size = re.search(rb"\[N=(\d+)\]", f.readline())
        family = name.rsplit("_", 1)[0]
        names.append((family, int(size.group(1)) if size else 0, name))
    return [name for _, _, name in sorted(names)]


def reduction_seconds(result):
    """A run's reduction time: its user + system seconds from getrusage where mivo gave them
    (microseconds), else the seconds it printed (hundredths)."""
    return sum(result[5]) if result[5] is not None else result[0]


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "-"


def main():
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("-r", type=int, default=5, dest="runs")
    parser.add_argument("-B", default="d68bea4", dest="commit")
    parser.add_argument("-C", default=None, dest="binary")
    parser.add_argument("--baseline-vs-baseline", action="store_true")
    parser.add_argument("--fragment", type=int, default=0, metavar="MIB")
    parser.add_argument("--every", action="store_true")
    parser.add_argument("patterns", nargs="*")
    args = parser.parse_args()

    baseline = build_baseline(args.commit)
    if args.baseline_vs_baseline:
        current = baseline
    else:
        current = os.path.abspath(args.binary) if args.binary else build_current()
    print("baseline %s: %s\ncurrent: %s\n%d interleaved runs each; medians%s\n"
          % (args.commit, baseline, current, args.runs,
             "; %d MiB fragmented before each run" % args.fragment if args.fragment else ""))
    fmt = "%-18s %7s %7s %6s | %7s %7s %6s | %5s %5s | %6s %6s | %5s %5s | %7s %7s\n"
    sys.stdout.write(fmt % ("workload", "red_B", "red_C", "B/C", "cpu_B", "cpu_C", "B/C",
                            "sys%B", "sys%C", "rsys%B", "rsys%C", "max/mB", "max/mC", "MiB_B",
                            "MiB_C"))
    failed = False
    work = tempfile.mkdtemp()
    try:
        for name in workloads(args.patterns):
            path = os.path.join(ROOT, "bench", name + ".l")
            runs = {"B": [], "C": []}
            reference = None
            for run in range(args.runs):
                order = (("B", baseline), ("C", current))
                for which, binary in order if run % 2 == 0 else reversed(order):
                    helper = start_fragmenter(args.fragment)
                    try:
                        result = run_once(binary, path, work)
                    finally:
                        end_fragmenter(helper)
                    if args.every:
                        usage = result[5] or (float("nan"), float("nan"))
                        sys.stdout.write("  %s run %2d %s: red %.2f s, user %.3f sys %.3f, %.0f MiB\n"
                                         % (name, run + 1, which, result[0], usage[0],
                                            usage[1], result[3] / 1024))
                    if reference is None:
                        reference = result[4]
                    elif result[4] != reference:
                        failed = True
                        print("%s: the output of %s differs from the baseline's" % (name, which))
                    runs[which].append(result)
            med = {w: [statistics.median(r[i] for r in runs[w]) for i in range(3)] for w in runs}
            peak = {w: max(r[3] for r in runs[w]) / 1024 for w in runs}
            share = {w: "%.0f" % (100 * med[w][2] / med[w][1]) if med[w][1] > 0 else "-"
                     for w in runs}
            spread = {w: ratio(max(reduction_seconds(r) for r in runs[w]),
                               min(reduction_seconds(r) for r in runs[w])) for w in runs}
            sys.stdout.write(fmt % (name, "%.2f" % med["B"][0], "%.2f" % med["C"][0],
                                    ratio(med["B"][0], med["C"][0]), "%.3f" % med["B"][1],
                                    "%.3f" % med["C"][1], ratio(med["B"][1], med["C"][1]),
                                    share["B"], share["C"], reduction_kernel_share(runs["B"]),
                                    reduction_kernel_share(runs["C"]), spread["B"],
                                    spread["C"], "%.0f" % peak["B"],
                                    "%.0f" % peak["C"]))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
