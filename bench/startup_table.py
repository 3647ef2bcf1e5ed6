"""Formats the lines of startup_bench (label key=value ...) as a table, with
the tool's figures against the bare dialog that shows one Chinese label and
against the layout-only dialog (the same controls, no logic)."""

import sys

# One line per start (the programs take turns); several lines of one label
# are summed up: medians of the medians, the largest maximum, the idle
# figures of the last line that has them.
starts = {}
for line in sys.stdin:
    label, *pairs = line.split()
    starts.setdefault(label, []).append(dict(p.split("=", 1) for p in pairs))


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


rows = []
for label, lines in starts.items():
    row = dict(lines[-1])
    for key in ("startup_median_ms", "startup_cpu_median_ms", "peak_rss_mb"):
        row[key] = median(float(r[key]) for r in lines)
    row["startup_max_ms"] = max(float(r["startup_max_ms"]) for r in lines)
    idle = [r for r in lines if int(r["idle_seconds"]) > 0]
    if idle:
        for key in ("idle_cpu_ms", "idle_voluntary_switches", "threads"):
            row[key] = idle[-1][key]
    rows.append((label, row))
by_label = dict(rows)

print("%-41s %13s %10s %10s %10s %9s %14s" % ("GUI under Xvfb, 15 starts each, in turns", "start median",
                                               "start max", "start CPU", "peak RSS", "idle CPU",
                                               "idle switches"))
for label, r in rows:
    print("%-41s %10.1f ms %7.1f ms %7.1f ms %7.1f MB %6.1f ms %14d" % (
        label, float(r["startup_median_ms"]), float(r["startup_max_ms"]),
        float(r["startup_cpu_median_ms"]), float(r["peak_rss_mb"]),
        float(r["idle_cpu_ms"]), int(r["idle_voluntary_switches"])))

def change(row, base, key):
    return 100 * (float(row[key]) / float(base[key]) - 1)


tool = by_label.get("veltrane")
for base_label in ("bare-dialog-cjk", "layout-dialog"):
    base = by_label.get(base_label)
    if tool and base:
        print("veltrane against %s: start-up %+.0f%% (processor time %+.0f%%), peak RSS %+.0f%%%s"
              % (base_label, change(tool, base, "startup_median_ms"),
                 change(tool, base, "startup_cpu_median_ms"), change(tool, base, "peak_rss_mb"),
                 " (goal: within 10%)" if base_label == "layout-dialog" else ""))
layout, bare = by_label.get("layout-dialog"), by_label.get("bare-dialog-cjk")
if layout and bare:
    print("layout-dialog against bare-dialog-cjk (the toolkit's controls): start-up %+.0f%% "
          "(processor time %+.0f%%), peak RSS %+.0f%%" % (change(layout, bare, "startup_median_ms"),
                                                       change(layout, bare, "startup_cpu_median_ms"),
                                                       change(layout, bare, "peak_rss_mb")))
