// Start-up and idle figures of a GUI program under the running X server:
// time from fork to the first map of its top-level window (the dialog maps
// after its initialisation has run), peak resident memory, and over an idle
// period its CPU time and voluntary context switches.
//   startup_bench <title> <runs> <idle-seconds> <workdir> <program> [args...]
// Prints one line: median and maximum start-up, the median of the program's
// own processor time until its window mapped (what a loaded machine does not
// inflate), median peak RSS, idle figures of the last run.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string WindowName(Display* dpy, Window w) {
  static const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  static const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  for (Atom prop : {net_name, static_cast<Atom>(XA_WM_NAME)}) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, 1024, False, prop == net_name ? utf8 : AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success && data) {
      std::string name(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (!name.empty()) return name;
    }
  }
  return {};
}

long long VoluntarySwitches(pid_t pid) {
  long long total = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name + "/status");
      std::string key;
      long long v;
      while (in >> key)
        if (key == "voluntary_ctxt_switches:" && in >> v) total += v;
    }
    closedir(d);
  }
  return total;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

// Processor time of all the process's threads in nanoseconds, from the
// scheduler's own accounting: the clock ticks of /proc/<pid>/stat are 10 ms,
// too coarse for a start-up of a few dozen.
double ScheduledMs(pid_t pid) {
  double total_ns = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name + "/schedstat");
      double ns = 0;
      if (in >> ns) total_ns += ns;
    }
    closedir(d);
  }
  return total_ns / 1e6;
}

struct Run {
  double startup_ms = -1;
  double startup_cpu_ms = 0;  // the program's own processor time until then
  long peak_kb = 0;
  long long idle_switches = 0;
  double idle_cpu_ms = 0;
  int threads = 0;
};

Run RunOnce(const std::string& title, int idle_seconds, const std::string& workdir,
            char** argv) {
  Run r;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "no X display\n");
    std::exit(1);
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(workdir.c_str()) != 0) _exit(127);
    execv(argv[0], argv);
    _exit(127);
  }
  const auto deadline = t0 + std::chrono::seconds(30);
  while (Clock::now() < deadline && r.startup_ms < 0) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && WindowName(dpy, ev.xmap.window) == title) {
        r.startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        r.startup_cpu_ms = ScheduledMs(pid);
      }
    }
    if (r.startup_ms < 0) {
      // Wait for the next event without spinning.
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(dpy), &fds);
      timeval tv{0, 20000};
      select(ConnectionNumber(dpy) + 1, &fds, nullptr, nullptr, &tv);
    }
  }
  XCloseDisplay(dpy);
  if (idle_seconds > 0 && r.startup_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // let start-up work settle
    const long long s0 = VoluntarySwitches(pid);
    const double c0 = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    r.idle_switches = VoluntarySwitches(pid) - s0;
    r.idle_cpu_ms = (CpuSeconds(pid) - c0) * 1000;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(task.c_str())) {
      while (dirent* e = readdir(d)) r.threads += e->d_name[0] != '.';
      closedir(d);
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.peak_kb = usage.ru_maxrss;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <title> <runs> <idle-seconds> <workdir> <program> [args...]\n",
                 argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  const int runs = std::atoi(argv[2]);
  const int idle = std::atoi(argv[3]);
  const std::string workdir = argv[4];
  std::vector<double> times, cpu;
  std::vector<long> rss;
  Run last;
  for (int i = 0; i < runs; ++i) {
    last = RunOnce(title, i + 1 == runs ? idle : 0, workdir, argv + 5);
    if (last.startup_ms < 0) {
      std::fprintf(stderr, "window \"%s\" never appeared\n", title.c_str());
      return 1;
    }
    times.push_back(last.startup_ms);
    cpu.push_back(last.startup_cpu_ms);
    rss.push_back(last.peak_kb);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(rss.begin(), rss.end());
  std::printf("startup_median_ms=%.1f startup_max_ms=%.1f startup_cpu_median_ms=%.1f "
              "peak_rss_mb=%.1f idle_seconds=%d idle_voluntary_switches=%lld idle_cpu_ms=%.1f "
              "threads=%d\n",
              times[times.size() / 2], times.back(), cpu[cpu.size() / 2], rss[rss.size() / 2] / 1024.0,
              idle,
              last.idle_switches, last.idle_cpu_ms, last.threads);
  return 0;
}
