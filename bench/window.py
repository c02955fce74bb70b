"""The window under a real X server (Xvfb), watched from outside by quorvantelix-winprobe.

1. The event loop: _NET_WM_PING round trips every few milliseconds, first with the window
   idle, then during a full check run of 4 lists of 100 entries at 10 threads behind local
   proxies that fetch the file from the window's built-in server.
2. Memory: resident memory before the run and the peak (VmHWM) at the end.
3. Commands on the full tree, from the key press (or the button release) to the end of the
   repaint it causes (XDamage), each beside a reference that goes the same way with no work:
   sort and NG deletion (menu keys) beside closing the menu with Escape, a paste of 100
   lines beside a cursor move, a drop beside a drop back on the dragged entry.
Afterwards the lists are saved (Ctrl+S) and the files checked against what the commands
should have made of them.

Run by bench/window, which installs and builds what is needed.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from lower_bound import lower_bound_ms

ROWS_LIST = 100


def fail(text):
    sys.exit(f"bench/window: FAILED: {text}")


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def tasks(pid):
    return set(os.listdir(f"/proc/{pid}/task"))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class WinProbe:
    def __init__(self, exe, env, quiet_ms):
        self.p = subprocess.Popen([exe, "--quiet-ms", str(quiet_ms)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=env)

    def __call__(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        answer = self.p.stdout.readline().split()
        if not answer:
            fail(f"the window probe gave no answer to '{line}'")
        return [int(x) for x in answer[1:]]

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, _, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return width, height, pixels


def row_geometry(probe, work):
    """Selects the first row (Home), then the third (Down, Down), and finds both on the
    picture: the selection is painted from the row's left edge, where nothing else
    changes, so the lines that changed there are the two rows. Gives the centre of row 0,
    the row height and the x range of the third row's highlight."""
    probe("key Home")
    probe(f"snap {work}/rows-a.ppm")
    probe("key Down")
    probe("key Down")
    probe(f"snap {work}/rows-b.ppm")
    width, height, a = read_ppm(f"{work}/rows-a.ppm")
    _, _, b = read_ppm(f"{work}/rows-b.ppm")
    px = lambda img, x, y: img[(y * width + x) * 3:(y * width + x) * 3 + 3]
    changed = [y for y in range(height) if any(px(a, x, y) != px(b, x, y) for x in range(2, 9))]
    bands = []
    for y in changed:
        if bands and y == bands[-1][-1] + 1:
            bands[-1].append(y)
        else:
            bands.append([y])
    if len(bands) != 2:
        fail(f"a cursor move by two rows changed {len(bands)} bands of lines, not two")
    y0 = (bands[0][0] + bands[0][-1]) / 2
    h = ((bands[1][0] + bands[1][-1]) / 2 - y0) / 2
    y = bands[1][len(bands[1]) // 2]
    x1 = 2
    while x1 + 1 < width and px(a, x1 + 1, y) != px(b, x1 + 1, y):
        x1 += 1
    return y0, h, (2, x1)


def ms(us):
    return us / 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--delay", type=int, default=200)
    ap.add_argument("--spread", type=int, default=300)
    ap.add_argument("--wrong", type=int, default=10)
    ap.add_argument("--threads", type=int, default=10)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--ping-ms", type=int, default=5)
    ap.add_argument("--idle-s", type=float, default=10)
    ap.add_argument("--quiet-ms", type=int, default=500)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    bench = os.path.join(a.bin, "tools", "bench")
    for tool in ("quorvantelix-winprobe", "quorvantelix-benchproxy"):
        if not os.access(os.path.join(bench, tool), os.X_OK):
            fail(f"{tool} was not built")

    children = []
    work = tempfile.mkdtemp()
    try:
        return run(a, bench, work, children)
    finally:
        for c in reversed(children):
            if c.poll() is None:
                c.terminate()
                try:
                    c.wait(5)
                except subprocess.TimeoutExpired:
                    c.kill()
        subprocess.run(["rm", "-rf", work], check=False)


def run(a, bench, work, children):
    print(f"load before: {load()} on {os.cpu_count()} cores")
    # The proxies: the last `wrong` change a byte (their entries end NG); the delays are
    # spread so that the sort has an order to find.
    proxies = subprocess.Popen([f"{bench}/quorvantelix-benchproxy", "--count", str(ROWS_LIST),
                                "--delay", str(a.delay), "--spread", str(a.spread),
                                "--wrong", str(a.wrong)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    children.append(proxies)
    ports = [int(proxies.stdout.readline()) for _ in range(ROWS_LIST)]
    delay_of = {p: a.delay + a.spread * ((i * 37) % ROWS_LIST) // ROWS_LIST for i, p in enumerate(ports)}
    wrong = set(ports[ROWS_LIST - a.wrong:])
    lists = [os.path.join(work, f"list{l}.txt") for l in range(4)]
    for path in lists:
        with open(path, "w") as f:
            f.writelines(f"127.0.0.1:{p}\n" for p in ports)
    appdir = os.path.join(work, "app")
    os.mkdir(appdir)
    server_port = free_port()
    subprocess.run([f"{a.bin}/src/cli/quorvantelix-check", "--dir", appdir, "--serve",
                    "--port", str(server_port), "--host-addr", "127.0.0.1",
                    "--threads", str(a.threads), "--repeat", str(a.repeat), "--no-check",
                    "--save-settings", *lists],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=[w], stderr=subprocess.DEVNULL)
    children.append(xvfb)
    os.close(w)
    display = os.read(r, 100).decode().strip()
    os.close(r)
    if not display or xvfb.poll() is not None:
        fail("Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    app = subprocess.Popen([f"{a.bin}/src/ui/quorvantelix"], cwd=appdir, env=env,
                           stderr=subprocess.DEVNULL)
    children.append(app)
    probe = WinProbe(f"{bench}/quorvantelix-winprobe", env, a.quiet_ms)
    children.append(probe.p)
    _, wx, wy, ww, wh = probe(f"window {app.pid}")
    probe("focus")
    # The pointer rests outside the window: hovering over a bar would change the status line.
    probe(f"pointer {ww + 100} {wh + 100}")
    time.sleep(1)

    # 1. The event loop, idle and during the run.
    tasks_idle = tasks(app.pid)
    rss_idle = proc_status(app.pid, "VmRSS")
    probe(f"ping-start {a.ping_ms}")
    time.sleep(a.idle_s)
    idle = probe("ping-stop")
    # The method's own check: a window whose process is stopped for 200 ms must show a
    # round trip of at least that.
    probe(f"ping-start {a.ping_ms}")
    time.sleep(0.5)
    os.kill(app.pid, signal.SIGSTOP)
    time.sleep(0.2)
    os.kill(app.pid, signal.SIGCONT)
    time.sleep(0.5)
    stopped = probe("ping-stop")
    if stopped[4] < 200000:
        fail(f"a 200 ms stop of the window's process showed as {ms(stopped[4]):.1f} ms at most")
    probe("press alt+m")
    time.sleep(0.5)
    probe("press Return")  # the first item of the menu: start the check
    start = time.monotonic()
    probe(f"ping-start {a.ping_ms}")
    most = 0
    seen_run = False
    # The run is over when the threads it started (the dispatcher and its workers) are gone.
    while time.monotonic() - start < 600:
        new = tasks(app.pid) - tasks_idle
        most = max(most, len(new))
        seen_run = seen_run or bool(new)
        if seen_run and not new:
            break
        time.sleep(0.02)
    length = time.monotonic() - start
    running = probe("ping-stop")
    if not seen_run:
        fail("the check run did not start")
    probe(f"ping-start {a.ping_ms}")
    time.sleep(a.idle_s)
    idle_after = probe("ping-stop")
    peak = proc_status(app.pid, "VmHWM")
    rss_after = proc_status(app.pid, "VmRSS")
    entries = 4 * ROWS_LIST
    work_ms = [a.repeat * delay_of[p] for _ in range(4) for p in ports]
    bound = lower_bound_ms(work_ms, a.threads) / 1000

    print(f"== the event loop (_NET_WM_PING every {a.ping_ms} ms)")

    def ping_line(name, s):
        sent, answered, p50, p99, top, damage = s
        return (f"{name:<10} {answered} of {sent} pings answered; p50 {ms(p50):.3f} ms, "
                f"p99 {ms(p99):.3f} ms, max {ms(top):.3f} ms; {damage} repaints")
    print(ping_line("idle", idle))
    print(ping_line("run", running))
    print(ping_line("idle after", idle_after))
    if any(s[1] != s[0] for s in (idle, running, idle_after)):
        fail("pings went unanswered")
    print(f"check of the method: the process stopped for 200 ms shows as a round trip of "
          f"{ms(stopped[4]):.1f} ms")
    print(f"run / idle: p50 {running[2] / idle[2]:.2f}, p99 {running[3] / idle[3]:.2f}, "
          f"max {running[4] / idle[4]:.2f}")
    print(f"the run: {entries} entries, {a.repeat} probes each, at most {most} threads "
          f"of its own beside the window's {len(tasks_idle)}; {length:.2f} s against the rules' bound of "
          f"{bound:.2f} s (ratio {length / bound:.3f}; ends seen by polling every 20 ms)")
    print(f"== memory: {rss_idle} kB resident before the run, {rss_after} kB after it, "
          f"peak {peak} kB (peak / before: {peak / rss_idle:.2f})")

    # 2. Commands on the full tree.
    probe(f"pointer {ww + 100} {wh + 100}")
    results = {}

    def timed(name, line):
        first, last, n = probe(line)
        if n == 0:
            fail(f"{name}: no repaint followed")
        results.setdefault(name, []).append((first, last, n))

    y0, h, (x0, x1) = row_geometry(probe, work)
    x = (x0 + x1) // 2
    row = lambda k: int(y0 + k * h)
    for _ in range(a.rounds):
        probe("key Home")
        for _ in range(3):
            timed("cursor move (Down)", "key Down")
        probe("press alt+m")
        time.sleep(0.3)
        timed("menu closed (Escape)", "key Escape")
        probe("key Escape")  # leaves the menu bar
    # Sort: the fifth item of the menu (the separator is skipped), then NG deletion.
    for _ in range(a.rounds):
        for key in ("alt+m", "Down", "Down", "Down"):
            probe(f"press {key}")
            time.sleep(0.2)
        timed("sort by speed", "key Return")
    for key in ("alt+m", "Down"):
        probe(f"press {key}")
        time.sleep(0.2)
    timed("NG deletion", "key Return")
    probe(f"snap {work}/after-delete.ppm")

    # Paste: 100 new lines on the clipboard, list 0's folder selected, so they go to the
    # top of list 0 and push its entries out. Each round pastes other addresses.
    pasted = []
    for r in range(a.rounds):
        lines = [f"127.0.0.{2 + r}:{10000 + i}" for i in range(ROWS_LIST)]
        pasted.append(lines)
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, text=True)
        children.append(clip)
        clip.stdin.write("\r\n".join(lines) + "\r\n")
        clip.stdin.close()
        time.sleep(0.5)
        probe("key Home")
        timed("paste of 100 lines (Ctrl+V)", "key ctrl+v")
    # Drops within list 0: its second entry onto its fifth, and for reference the same drag
    # that comes back and ends on the dragged entry itself (no move, no rebuild).
    for _ in range(a.rounds):
        probe("key Home")
        timed("drop on itself", f"drag {x} {row(2)} {x} {row(5)} {x} {row(2)}")
        probe("key Home")
        timed("drop", f"drag {x} {row(2)} {x} {row(5)}")
    probe(f"pointer {ww + 100} {wh + 100}")

    print(f"== commands on the full tree, from the key press or button release to the last "
          f"repaint of the burst it causes (quiet for {a.quiet_ms} ms)")
    refs = {"sort by speed": "menu closed (Escape)", "NG deletion": "menu closed (Escape)",
            "paste of 100 lines (Ctrl+V)": "cursor move (Down)", "drop": "drop on itself"}
    median = lambda name: statistics.median(last for _, last, _ in results[name])
    for name, runs in results.items():
        lasts = [last for _, last, _ in runs]
        firsts = [first for first, _, _ in runs]
        text = (f"{name:<28} median {ms(statistics.median(lasts)):8.2f} ms (first repaint "
                f"{ms(statistics.median(firsts)):7.2f} ms), max {ms(max(lasts)):8.2f} ms, "
                f"{len(runs)} times")
        if name in refs:
            text += f"; / {refs[name]}: {median(name) / median(refs[name]):.1f}"
        print(text)

    # 3. Save and check what the commands made of the lists.
    mtimes = [os.stat(p).st_mtime_ns for p in lists]
    probe("key ctrl+s")
    for _ in range(100):
        if all(os.stat(p).st_mtime_ns != m for p, m in zip(lists, mtimes)):
            break
        time.sleep(0.1)
    saved = [[l.strip() for l in open(p) if l.strip()] for p in lists]
    expected0 = list(pasted[-1])
    for _ in range(a.rounds):
        expected0.insert(4, expected0.pop(1))
    if saved[0] != expected0:
        fail("list 0 is not the last pasted lines with its drops applied")
    for l in (1, 2, 3):
        got = [int(s.split(":")[1]) for s in saved[l]]
        if sorted(got) != sorted(set(ports) - wrong):
            fail(f"list {l} does not hold exactly the proxies that answered right")
    order = [delay_of[int(s.split(":")[1])] for s in saved[1]]
    ranks = sorted(range(len(order)), key=lambda i: order[i])
    rho = spearman(list(range(len(order))), [ranks.index(i) for i in range(len(order))])
    answered = finish(proxies)
    print(f"checks: the saved lists: list 0 holds the last 100 pasted lines with the {a.rounds} "
          f"drops applied; lists 1-3 hold the {len(ports) - len(wrong)} proxies that answered "
          f"right, none of the {len(wrong)} NG ones; in list 1 the sorted order against the "
          f"proxies' delays: Spearman {rho:.3f}; the proxies answered {answered} requests "
          f"({entries * a.repeat} probes)")
    print(f"load after: {load()}")
    probe.close()
    return 0


def spearman(x, y):
    n = len(x)
    d2 = sum((a - b) ** 2 for a, b in zip(x, y))
    return 1 - 6 * d2 / (n * (n * n - 1))


def finish(proxies):
    proxies.stdin.close()
    err = proxies.stderr.read()
    proxies.wait(10)
    for line in err.splitlines():
        if line.startswith("quorvantelix-benchproxy: answered "):
            return int(line.split()[2])
    return -1


def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


if __name__ == "__main__":
    sys.exit(main())
