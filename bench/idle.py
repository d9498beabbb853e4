#!/usr/bin/env python3
"""What keeping corvane open costs: processor time and memory of the running program.

Run inside the throw-away desktop session, after building the program:

    scripts/session.sh bench/idle.py [PROGRAM]

PROGRAM defaults to build/release/corvane, else build/dev/corvane. The benchmark starts a few
real node and python processes (one of them listening on a port), starts the program with a
temporary HOME (an empty data folder) and a docker client on PATH that notes each call before it
runs the machine's own client (so the refreshes can be counted), waits for the first list and
IDLE_SETTLE_SECONDS more (default 3; the page's script engine compiles its hot code during the first
minute, so a longer wait shows the cost of a window kept open all day), and then measures, over
IDLE_SECONDS (default 30) each, the phases of IDLE_PHASES (default all three):

  shown      the window as it opens, auto-refresh on, nobody touching it
  minimised  the same window minimised
  hidden     the window closed to the tray

For each phase it prints the processor time the program and every process it started (the web
processes, the programs it runs, counted through their parent once they have ended) used, as a
share of one core, and their proportional set size (PSS, from smaps_rollup). It prints figures
and asserts nothing. Goals: shown at most 3 % of one core, hidden at most 0.5 %, PSS at most
220 MiB.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECONDS = float(os.environ.get("IDLE_SECONDS", "30"))
SETTLE = float(os.environ.get("IDLE_SETTLE_SECONDS", "3"))
PHASES = os.environ.get("IDLE_PHASES", "shown,minimised,hidden").split(",")
TICKS = os.sysconf("SC_CLK_TCK")
WINDOW_TITLE = "corvane — gerenciador de processos dev"


def program_path():
    if len(sys.argv) > 1:
        return os.path.abspath(sys.argv[1])
    for preset in ("release", "dev"):
        path = os.path.join(ROOT, "build", preset, "corvane")
        if os.path.exists(path):
            return path
    sys.exit("idle.py: no program built (cmake --preset release && cmake --build --preset release)")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def stat_of(pid):
    """(name, parent, processor ticks of the process and of its waited-for children) or None."""
    text = read(f"/proc/{pid}/stat")
    if text is None:
        return None
    close = text.rfind(")")
    name = text[text.find("(") + 1 : close]
    fields = text[close + 2 :].split()
    # fields[0] is field 3 (state): ppid is field 4, utime..cstime fields 14..17
    ticks = sum(int(fields[i]) for i in range(11, 15))
    return name, int(fields[1]), ticks


def tree(root):
    """The root and every process below it: pid -> (name, ticks)."""
    parents = {}
    info = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        s = stat_of(int(entry))
        if s is None:
            continue
        parents.setdefault(s[1], []).append(int(entry))
        info[int(entry)] = (s[0], s[2])
    found = {}
    todo = [root]
    while todo:
        pid = todo.pop()
        if pid in found or pid not in info:
            continue
        found[pid] = info[pid]
        todo.extend(parents.get(pid, []))
    return found


def pss_kib(pid):
    text = read(f"/proc/{pid}/smaps_rollup") or ""
    for line in text.splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


class DockerCalls:
    """The docker client on PATH: notes the time of each call, then runs the machine's own."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "docker-calls")
        real = shutil.which("docker") or ""
        path = os.path.join(folder, "docker")
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "$*" >> "{self.log}"\n')
            f.write(f'[ -n "{real}" ] && exec "{real}" "$@"\nexit 1\n')
        os.chmod(path, 0o755)

    def count(self):
        text = read(self.log)
        return 0 if text is None else text.count("\n")


def start_children(folder):
    """A few real dev processes for the list: two node servers and a python one."""
    project = os.path.join(folder, "project")
    os.makedirs(project)
    commands = [
        ["node", "-e", "require('http').createServer((q, s) => s.end('ok')).listen(0, '127.0.0.1')"],
        ["node", "-e", "setInterval(() => {}, 60000)"],
        ["python3", "-c", "import http.server as h; h.HTTPServer(('127.0.0.1', 0), h.BaseHTTPRequestHandler).serve_forever()"],
    ]
    children = []
    for argv in commands:
        if shutil.which(argv[0]):
            children.append(subprocess.Popen(argv, cwd=project, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return children


def wait_for(ready, limit, what):
    deadline = time.monotonic() + limit
    while not ready():
        if time.monotonic() > deadline:
            raise SystemExit(f"idle.py: {what} did not happen within {limit:.0f} s")
        time.sleep(0.1)


def main_window(pid):
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", WINDOW_TITLE],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def is_viewable(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    return "IsViewable" in out


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """The close request a window manager sends for its close button (WM_DELETE_WINDOW)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("idle.py: cannot open the display")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def measure(label, pid, docker):
    """Processor time and PSS of the program's tree over SECONDS."""
    before = tree(pid)
    calls_before = docker.count()
    start = time.monotonic()
    pss_samples = []
    while time.monotonic() - start < SECONDS:
        time.sleep(min(5.0, SECONDS - (time.monotonic() - start)) if SECONDS > 0 else 0)
        pss_samples.append({p: pss_kib(p) for p in tree(pid)})
    elapsed = time.monotonic() - start
    after = tree(pid)
    calls = docker.count() - calls_before

    rows = []
    for p, (name, ticks) in after.items():
        used = ticks - before.get(p, (name, 0))[1]
        rows.append((p, name, used, pss_samples[-1].get(p, 0) if pss_samples else 0))
    gone = sum(ticks for p, (_, ticks) in before.items() if p not in after)
    total_ticks = sum(r[2] for r in rows) - gone
    share = lambda ticks: 100.0 * ticks / TICKS / elapsed  # noqa: E731
    pss_totals = [sum(s.values()) for s in pss_samples] or [0]

    print(f"{label}: {elapsed:.1f} s, {calls} refreshes (docker calls)")
    for p, name, used, pss in sorted(rows, key=lambda r: -r[3]):
        print(f"  {name[:24]:<24} pid {p:<8} cpu {share(used):6.2f} % of one core   pss {pss / 1024:7.1f} MiB")
    print(f"  {'total':<24} {'':<12} cpu {share(total_ticks):6.2f} % of one core   pss {pss_totals[-1] / 1024:7.1f} MiB"
          f" (mean {sum(pss_totals) / len(pss_totals) / 1024:.1f}, max {max(pss_totals) / 1024:.1f})")
    return share(total_ticks), max(pss_totals) / 1024


def main():
    if not os.environ.get("DISPLAY"):
        sys.exit("idle.py: no display; run it as scripts/session.sh bench/idle.py")
    program = program_path()
    work = tempfile.mkdtemp(prefix="corvane-idle.")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "claude-memory"))
    bin_folder = os.path.join(work, "bin")
    os.makedirs(bin_folder)
    docker = DockerCalls(bin_folder)
    env = dict(os.environ, HOME=home, PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""),
               XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    children = start_children(work)
    app = None
    try:
        app = subprocess.Popen([program], env=env, cwd=work, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: main_window(app.pid) is not None, 60, "the window")
        window = main_window(app.pid)
        # The first scan asks docker last; its list is on screen a moment later.
        wait_for(lambda: docker.count() >= 1, 60, "the first list")
        time.sleep(SETTLE)
        print(f"corvane idle: {program}, {len(children)} dev processes listed, {SECONDS:.0f} s per phase")
        results = {}
        if "shown" in PHASES:
            results["shown"] = measure("window shown", app.pid, docker)

        if "minimised" in PHASES:
            subprocess.run(["xdotool", "windowminimize", str(window)], check=False)
            time.sleep(2)
            results["minimised"] = measure("window minimised", app.pid, docker)
            # A second launch brings the window back.
            subprocess.run([program], env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30, check=False)
            wait_for(lambda: is_viewable(window), 30, "showing the window again")
            time.sleep(2)

        if "hidden" in PHASES:
            request_close(window)
            wait_for(lambda: not is_viewable(window), 30, "hiding the window")
            time.sleep(2)
            results["hidden"] = measure("window hidden (closed to the tray)", app.pid, docker)

        print("summary (goals: shown <= 3 %, hidden <= 0.5 %, PSS <= 220 MiB):")
        for label, (cpu, pss) in results.items():
            print(f"  {label:<10} cpu {cpu:6.2f} % of one core   pss max {pss:7.1f} MiB")
    finally:
        if app is not None:
            # the program and the processes it started, by their pids
            started = [p for p in tree(app.pid) if p != app.pid]
            app.send_signal(signal.SIGKILL)
            app.wait()
            for p in started:
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
        for child in children:
            child.send_signal(signal.SIGKILL)
            child.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
