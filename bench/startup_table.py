"""Formats the lines of startup_bench (label key=value ...) as a table, with
the tool's figures against the bare dialog that shows one Chinese label."""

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

tool, base = by_label.get("veltrane"), by_label.get("bare-dialog-cjk")
if tool and base:
    def change(key):
        return 100 * (float(tool[key]) / float(base[key]) - 1)
    print("veltrane against bare-dialog-cjk: start-up %+.0f%%, peak RSS %+.0f%% (goal: within 10%%)"
          % (change("startup_median_ms"), change("peak_rss_mb")))
