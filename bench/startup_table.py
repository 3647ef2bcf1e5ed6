"""Formats the lines of startup_bench (label key=value ...) as a table, with
the tool's figures against the bare dialog that shows one Chinese label and
against the layout-only dialog (the same controls, no logic)."""

import sys

rows = []
for line in sys.stdin:
    label, *pairs = line.split()
    rows.append((label, dict(p.split("=", 1) for p in pairs)))
by_label = dict(rows)

print("%-34s %13s %10s %10s %9s %14s" % ("GUI under Xvfb, 15 starts each", "start median",
                                          "start max", "peak RSS", "idle CPU", "idle switches"))
for label, r in rows:
    print("%-34s %10.1f ms %7.1f ms %7.1f MB %6.1f ms %14d" % (
        label, float(r["startup_median_ms"]), float(r["startup_max_ms"]), float(r["peak_rss_mb"]),
        float(r["idle_cpu_ms"]), int(r["idle_voluntary_switches"])))

def change(row, base, key):
    return 100 * (float(row[key]) / float(base[key]) - 1)


tool = by_label.get("veltrane")
for base_label in ("bare-dialog-cjk", "layout-dialog"):
    base = by_label.get(base_label)
    if tool and base:
        print("veltrane against %s: start-up %+.0f%%, peak RSS %+.0f%%%s"
              % (base_label, change(tool, base, "startup_median_ms"),
                 change(tool, base, "peak_rss_mb"),
                 " (goal: within 10%)" if base_label == "layout-dialog" else ""))
layout, bare = by_label.get("layout-dialog"), by_label.get("bare-dialog-cjk")
if layout and bare:
    print("layout-dialog against bare-dialog-cjk (the toolkit's controls): start-up %+.0f%%, "
          "peak RSS %+.0f%%" % (change(layout, bare, "startup_median_ms"),
                               change(layout, bare, "peak_rss_mb")))
