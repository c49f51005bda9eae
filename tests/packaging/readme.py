#!/usr/bin/env python3
"""Runs every command block of a README, top to bottom, as a newcomer would type them.

    readme.py README CWD WORKDIR SCANNER-SIM MODE      (MODE: project or installed)

A command block is an indented block or a fenced one without a language (or sh/bash);
fenced blocks of another language (java, xml, groovy) are code to read. Each block runs in
bash with `set -e` from the folder the previous one ended in, with the variables the previous
ones exported. An HTML comment on the line before a block says how to treat it:

    <!-- readme-test: skip REASON -->        not run (Windows only, hardware, ...): reported
    <!-- readme-test: text -->               not commands (a pattern, a file shown)
    <!-- readme-test: file NAME -->          the content of file NAME, written before the run
    <!-- readme-test: background -->         runs in a terminal of its own (it ends at the end)
    <!-- readme-test: input -->              lines typed into the background block when the
                                             block before prints READY
    <!-- readme-test: scanner TYPE DEV N --> a simulated scanner of device type TYPE stands in
                                             for DEV (a device path, replaced in the block and
                                             the files, or COMn, mapped in a registry file of
                                             its own) and sends N labels when the block
                                             prints READY; Enter follows
    <!-- readme-test: installed -->          runs only in the installed README (from its folder)

Prints "FAIL ..." for each failed block and "PASS readme ..." at the end.
"""
import os, re, select, shlex, subprocess, sys, time

readme, cwd, work, sim_bin, mode = sys.argv[1:6]
readme, cwd, work, sim_bin = (os.path.abspath(p) for p in (readme, cwd, work, sim_bin))
os.makedirs(work, exist_ok=True)
LABELS = [("ean13", "4006381333931"), ("ean8", "12345670")]
failures = []


def fail(msg):
    print("FAIL " + msg, flush=True)
    failures.append(msg)


def parse(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks, i = [], 0

    def marker(start):
        j = start - 1
        while j >= 0 and not lines[j].strip():
            j -= 1
        m = re.match(r"\s*<!--\s*readme-test:\s*(.*?)\s*-->\s*$", lines[j]) if j >= 0 else None
        return [d.strip() for d in m.group(1).split(";")] if m else []

    while i < len(lines):
        line = lines[i]
        m = re.match(r"\s*```(\S*)", line)
        if m:
            j = i + 1
            while j < len(lines) and not re.match(r"\s*```", lines[j]):
                j += 1
            lang = m.group(1)
            blocks.append(dict(line=i + 1, text="\n".join(lines[i + 1:j]) + "\n",
                               code=lang not in ("", "sh", "bash", "shell"), marks=marker(i)))
            i = j + 1
            continue
        if line.startswith("    ") and line.strip() and (i == 0 or not lines[i - 1].strip()):
            j = i
            while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
                j += 1
            while not lines[j - 1].strip():
                j -= 1
            body = lines[i:j]
            indent = min(len(l) - len(l.lstrip(" ")) for l in body if l.strip())
            blocks.append(dict(line=i + 1, text="\n".join(l[indent:] for l in body) + "\n",
                               code=False, marks=marker(i)))
            i = j
            continue
        i += 1
    return blocks


def directive(block, name):
    for d in block["marks"]:
        words = d.split()
        if words and words[0] == name:
            return words[1:]
    return None


def first_line(block):
    return block["text"].strip().split("\n")[0][:90]


class Sim:
    def __init__(self, dtype, link):
        self.link = link
        if os.path.lexists(link):
            os.remove(link)
        self.p = subprocess.Popen([sim_bin, "--type", dtype, "--pty", "--link", link],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if not wait_line(self.p.stdout, lambda l: l == "READY", 30):
            fail("scanner-sim (type %s) did not start" % dtype)

    def cmd(self, c):
        self.p.stdin.write(c + "\n")
        self.p.stdin.flush()
        ans = read_line(self.p.stdout, 60)
        if not isinstance(ans, str) or not ans.startswith("OK"):
            fail("scanner-sim: %s -> %r" % (c, ans))

    def stop(self):
        try:
            self.p.stdin.write("quit\n")
            self.p.stdin.flush()
            self.p.wait(30)
        except Exception:
            self.p.kill()


EOF = object()
_pending = {}  # fd -> bytes read but not yet returned as lines


def read_line(stream, timeout):
    """The next line; None when none came within the time-out, EOF at the end. Reads the file
    descriptor itself: a buffered reader would hold lines that select() then does not see."""
    fd = stream.fileno()
    end = time.time() + timeout
    while True:
        buf = _pending.get(fd, b"")
        if b"\n" in buf:
            line, rest = buf.split(b"\n", 1)
            _pending[fd] = rest
            return line.decode("utf-8", "replace")
        r, _, _ = select.select([fd], [], [], max(0, end - time.time()))
        if not r:
            return None
        chunk = os.read(fd, 65536)
        if not chunk:
            _pending[fd] = b""
            return buf.decode("utf-8", "replace") if buf else EOF
        _pending[fd] = buf + chunk


def wait_line(stream, pred, timeout):
    end = time.time() + timeout
    while time.time() < end:
        line = read_line(stream, max(0.1, end - time.time()))
        if line is None or line is EOF:
            return False
        if pred(line.strip()):
            return True
    return False


blocks = parse(readme)
name = os.path.basename(readme) + (" (installed)" if mode == "installed" else "")
env_file, cwd_file = os.path.join(work, "env"), os.path.join(work, "cwd")
open(env_file, "w").close()
with open(cwd_file, "w") as f:
    f.write(cwd)

# Stand-in devices: each named device path gets a link of its own, replaced everywhere.
subst = {}
for b in blocks:
    s = directive(b, "scanner")
    if s and s[1].startswith("/"):
        subst[s[1]] = os.path.join(work, "standin-" + os.path.basename(s[1]))


def substitute(text):
    for k, v in subst.items():
        text = text.replace(k, v)
    return text


# Files first: a command may use a file that the text shows after it.
written = []
for b in blocks:
    f = directive(b, "file")
    if f is not None:
        path = os.path.join(cwd, f[0])
        with open(path, "w") as out:
            out.write(substitute(b["text"]))
        written.append(path)

background, ran, skipped = None, 0, []
consumed = set()
for idx, b in enumerate(blocks):
    where = "%s:%d" % (name, b["line"])
    if b["code"] or directive(b, "text") is not None or directive(b, "file") is not None:
        continue
    if directive(b, "input") is not None:
        if idx not in consumed:
            fail("%s: input block not typed (no READY before it): %s" % (where, first_line(b)))
        continue
    skip = directive(b, "skip")
    if skip is not None:
        skipped.append("%s (%s): %s" % (where, " ".join(skip), first_line(b)))
        continue
    if directive(b, "installed") is not None and mode != "installed":
        skipped.append("%s (runs in the installed README): %s" % (where, first_line(b)))
        continue
    text = substitute(b["text"])
    cur = open(cwd_file).read().strip()
    pre = ['[ -s %s ] && source %s' % (shlex.quote(env_file), shlex.quote(env_file)),
           'cd %s' % shlex.quote(cur),
           "trap 'pwd >%s; export -p >%s' EXIT" % (shlex.quote(cwd_file), shlex.quote(env_file))]
    sim = None
    sc = directive(b, "scanner")
    if sc:
        dtype, dev, count = sc[0], sc[1], int(sc[2])
        link = subst.get(dev, os.path.join(work, "standin-" + dev))
        sim = Sim(dtype, link)
        if not dev.startswith("/"):
            reg = os.path.join(work, "standin-%s.reg" % dev)
            with open(reg, "w") as f:
                f.write('Windows Registry Editor Version 5.00\n\n'
                        '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrix\\COM]\n"%s"="%s"\n' % (dev, link))
            # The block's own registry; the text's KOLVEX_REGISTRY carries on after it.
            pre[2] = ("trap 'if [ -n \"$__set\" ]; then export KOLVEX_REGISTRY=\"$__was\"; "
                      "else unset KOLVEX_REGISTRY; fi; pwd >%s; export -p >%s' EXIT"
                      % (shlex.quote(cwd_file), shlex.quote(env_file)))
            pre.append('__set=${KOLVEX_REGISTRY+x} __was=${KOLVEX_REGISTRY-}')
            pre.append("export KOLVEX_REGISTRY=%s" % shlex.quote(reg))
    script = "\n".join(pre) + "\nset -e\n" + text
    print("=== %s: %s" % (where, first_line(b)), flush=True)
    ran += 1
    if directive(b, "background") is not None:
        background = subprocess.Popen(["bash", "-c", script], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if not wait_line(background.stdout, lambda l: l == "READY", 60):
            fail("%s: the background block did not print READY" % where)
        continue
    p = subprocess.Popen(["bash", "-c", script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    if not sim:
        p.stdin.close()  # only a program waiting for Enter reads its terminal
    want, pending, sending = [], set(), []
    end = time.time() + 1800
    while True:
        # A label that was sent shows within two minutes, or never.
        timeout = 120 if sim and sending else max(1, end - time.time())
        line = read_line(p.stdout, timeout)
        if line is EOF:
            break
        if line is None:
            p.kill()
            fail("%s: nothing printed for %d s" % (where, timeout))
            break
        print("    " + line, flush=True)
        if sim and sending and sending[0][1] in line:
            # The label arrived: the next one (a scanner leaves time between labels, and two
            # labels in one burst would be one frame), or Enter after the last, for a
            # program that runs until it is pressed.
            sending.pop(0)
            if sending:
                sim.cmd("scan %s %s" % sending[0])
            else:
                p.stdin.write("\n")
                p.stdin.close()
        for label in list(pending):
            if label in line:
                pending.discard(label)
        if line.strip() != "READY":
            continue
        if sim:
            sending = [LABELS[n % len(LABELS)] for n in range(count)]
            pending.update(l for _, l in sending)
            sim.cmd("scan %s %s" % sending[0])
        else:
            nxt = next((j for j in range(idx + 1, len(blocks))
                        if directive(blocks[j], "input") is not None and j not in consumed), None)
            if nxt is not None and background:
                consumed.add(nxt)
                for l in blocks[nxt]["text"].strip().split("\n"):
                    m = re.match(r"scan \S+ (\S+)", l)
                    if m:
                        want.append(m.group(1))
                        pending.add(m.group(1))
                    background.stdin.write(l + "\n")
                    background.stdin.flush()
    rc = p.wait()
    if sim:
        sim.stop()
    if rc != 0:
        fail("%s: exit status %s: %s" % (where, rc, first_line(b)))
    if pending:
        fail("%s: the labels %s did not arrive" % (where, " ".join(sorted(pending))))

if background:
    background.stdin.write("quit\n")
    background.stdin.flush()
    try:
        background.wait(30)
    except subprocess.TimeoutExpired:
        background.kill()
        fail("%s: the background block did not end at quit" % name)
for path in written:
    os.remove(path)
for s_ in skipped:
    print("SKIP " + s_)
if ran == 0:
    fail("%s: no command block ran" % name)
if not failures:
    print("PASS readme %s: %d blocks ran, %d skipped" % (name, ran, len(skipped)))
sys.exit(1 if failures else 0)
