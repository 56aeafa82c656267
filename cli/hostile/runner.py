"""Runs one case in a fresh process and judges the answer.

Each run gets its own folder (inputs, output folder, TMPDIR, a private /tmp where the
kernel allows a mount namespace, a marker folder for stand-in programs), a time limit, and
a watch on the resident memory of its whole process tree.
"""
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import zipfile
import zlib
from dataclasses import dataclass, field
from pathlib import Path

TIMEOUT_S = float(os.environ.get("TARNWICK_HOSTILE_TIMEOUT", "60"))
MEMORY_LIMIT = 1536 << 20  # peak resident memory allowed, bytes
MEMORY_GUARD = 2560 << 20  # a run above this is stopped to spare the machine
PAGE = os.sysconf("SC_PAGE_SIZE")

# Programs the image engine and its libraries start for formats they do not read themselves.
STAND_INS = [
    "inkscape", "rsvg-convert", "dot", "neato", "pcl6", "gs", "gsx", "gsc", "ufraw-batch", "ufraw", "dcraw",
    "ffmpeg", "avconv", "mpeg2decode", "mpeg2encode", "fig2dev", "hp2xx", "ralcgm", "curl", "wget", "xdg-open",
    "dwebp", "cwebp", "soffice", "libreoffice", "enscript", "html2ps", "lpr", "lp", "mplayer", "povray",
    "potrace", "uniconvertor", "ps2pdf", "heif-convert", "exiftool", "autotrace", "display", "convert", "magick",
    "mogrify", "identify", "xterm", "wmf2eps", "JxrDecApp", "jxrdecapp", "gimp", "blender", "cat", "nc", "bash",
    "python3", "perl", "ssh",
]



def delegate_programs(path="/etc/ImageMagick-6/delegates.xml"):
    """The bare program names the installed engine's delegate table would start."""
    try:
        text = Path(path).read_text(errors="replace")
    except OSError:
        return []
    names = re.findall(r'command="(?:&quot;)?([A-Za-z][A-Za-z0-9_.+-]*)', text)
    names += re.findall(r"&quot;([A-Za-z][A-Za-z0-9_.+-]*)&quot;", text)
    return sorted(set(names))


# Passed on to the programs under test, for a build with sanitizers (their reports go to
# stderr, where judge finds them).
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
SANITIZER_REPORT = re.compile(
    rb"ERROR: (AddressSanitizer|LeakSanitizer)|: runtime error: |SUMMARY: UndefinedBehaviorSanitizer")

# Texts a user should never see in a one-line error.
JARGON = [
    (re.compile(r"/tmp/"), "a /tmp/ path"),
    (re.compile(r"magick-"), "an engine temp-file name"),
    (re.compile(r"@ (error|warning|fatal)/"), "an engine source location"),
    (re.compile(r"json\.exception|\[json"), "a JSON library text"),
    (re.compile(r"\bstd::|::|basic_string|what\(\)"), "a C++ name"),
    (re.compile(r"\bxref\b", re.I), "PDF xref jargon"),
    (re.compile(r"\bobject \d+ \d+\b|\bobj \d+\b|\d+ 0 R\b"), "PDF object numbers"),
    (re.compile(r"\boffset\b", re.I), "a file offset"),
    (re.compile(r"\b0x[0-9a-fA-F]+\b"), "a hex number"),
]


def message_problem(text, private_dir=None):
    """Why an error text is not one clear sentence for a user, or None."""
    if private_dir and private_dir in text:
        return "message carries a temp-folder path"
    if not text.strip():
        return "empty message"
    if len(text) > 400:
        return f"message of {len(text)} characters"
    for pattern, what in JARGON:
        if pattern.search(text):
            return f"message carries {what}"
    return None


# ---------------------------------------------------------------- process tree watch


def _children(pid):
    out = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


def tree_rss(pid):
    total = 0
    stack = [pid]
    seen = set()
    while stack:
        p = stack.pop()
        if p in seen:
            continue
        seen.add(p)
        try:
            with open(f"/proc/{p}/statm") as f:
                total += int(f.read().split()[1]) * PAGE
        except (OSError, IndexError, ValueError):
            continue
        stack += _children(p)
    return total


# ---------------------------------------------------------------- launcher (fresh process)

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_REC = 16384
MS_PRIVATE = 1 << 18
MS_BIND = 4096


def launch(private_tmp, argv):
    """Runs inside the fresh process: puts `private_tmp` over /tmp when allowed, then execs."""
    libc = ctypes.CDLL(None, use_errno=True)
    ok = False
    uid, gid = os.getuid(), os.getgid()
    flags = CLONE_NEWNS if uid == 0 else CLONE_NEWNS | CLONE_NEWUSER
    if private_tmp != "-" and libc.unshare(flags) == 0:
        if uid != 0:
            try:
                Path("/proc/self/setgroups").write_text("deny")
                Path("/proc/self/uid_map").write_text(f"{uid} {uid} 1")
                Path("/proc/self/gid_map").write_text(f"{gid} {gid} 1")
            except OSError:
                pass
        if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) == 0 and \
                libc.mount(private_tmp.encode(), b"/tmp", None, MS_BIND, None) == 0:
            ok = True
    if not ok:
        os.environ["TARNWICK_HOSTILE_SHARED_TMP"] = "1"
    os.execvp(argv[0], argv)


# Off when the runs themselves live under /tmp: a private /tmp would hide them.
USE_PRIVATE_TMP = True


def private_tmp_available(scratch):
    if not USE_PRIVATE_TMP:
        return False
    probe = subprocess.run([sys.executable, "-B", "-c",
                            "import sys;sys.path.insert(0,sys.argv[1]);import runner;"
                            "runner.launch(sys.argv[2],['sh','-c','test -z \"$TARNWICK_HOSTILE_SHARED_TMP\"'])",
                            str(Path(__file__).parent), str(scratch)], capture_output=True)
    return probe.returncode == 0


# ---------------------------------------------------------------- one run


@dataclass
class Run:
    exit: object = None  # int, "SIGSEGV", "timeout", "memory"
    stdout: bytes = b""
    stderr: bytes = b""
    peak: int = 0
    seconds: float = 0.0
    conversation: object = None


def run_process(argv, case_dir, env, stdin=b"", pass_fds=(), talk=None):
    """Runs argv in a fresh process under the launcher; `talk` runs in a thread meanwhile."""
    private_tmp = case_dir / "slash-tmp"
    private_tmp.mkdir(exist_ok=True)
    (case_dir / "stdin").write_bytes(stdin)
    launcher = [sys.executable, "-B", "-c",
                "import sys;sys.path.insert(0,sys.argv[1]);import runner;runner.launch(sys.argv[2],sys.argv[3:])",
                str(Path(__file__).parent), str(private_tmp) if USE_PRIVATE_TMP else "-"] + [str(a) for a in argv]
    run = Run()
    start = time.monotonic()
    with open(case_dir / "stdin", "rb") as i, open(case_dir / "stdout", "wb") as o, \
            open(case_dir / "stderr", "wb") as e:
        proc = subprocess.Popen(launcher, stdin=i, stdout=o, stderr=e, env=env, cwd=case_dir,
                                start_new_session=True, pass_fds=pass_fds)
    talker = None
    if talk:
        def converse():
            try:
                run.conversation = talk()
            except Exception as ex:  # reported as the run's answer
                run.conversation = {"error": f"{type(ex).__name__}: {ex}"}
        talker = threading.Thread(target=converse, daemon=True)
        talker.start()
    status = None
    rusage = None
    while True:
        pid, st, ru = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            status, rusage = st, ru
            break
        run.peak = max(run.peak, tree_rss(proc.pid))
        elapsed = time.monotonic() - start
        if run.peak > MEMORY_GUARD:
            os.killpg(proc.pid, signal.SIGKILL)
            run.exit = "memory"
        elif elapsed > TIMEOUT_S:
            os.killpg(proc.pid, signal.SIGKILL)
            run.exit = "timeout"
        time.sleep(0.02 if elapsed < 1 else 0.1)
    proc.returncode = 0  # reaped above
    try:
        os.killpg(proc.pid, signal.SIGKILL)  # stray children
    except ProcessLookupError:
        pass
    run.seconds = time.monotonic() - start
    run.peak = max(run.peak, rusage.ru_maxrss * 1024)
    if run.exit is None:
        if os.WIFSIGNALED(status):
            run.exit = signal.Signals(os.WTERMSIG(status)).name
        else:
            run.exit = os.WEXITSTATUS(status)
    if talker:
        talker.join(10)
    run.stdout = (case_dir / "stdout").read_bytes()
    run.stderr = (case_dir / "stderr").read_bytes()
    return run


# ---------------------------------------------------------------- output validation


def _checker_env(path):
    # The checking tools keep their own temp files next to the output, away from /tmp.
    tmp = path.parent.parent / "check-tmp"
    tmp.mkdir(exist_ok=True)
    return {**os.environ, "TMPDIR": str(tmp), "MAGICK_TEMPORARY_PATH": str(tmp)}


def identify(path):
    try:
        r = subprocess.run(["identify", "-format", "%w %h\n", str(path)], capture_output=True, timeout=60,
                           env=_checker_env(path))
    except subprocess.TimeoutExpired:
        return "identify took over 60 s"
    if r.returncode != 0 and (b"resources exhausted" in r.stderr or b"exceeds limit" in r.stderr):
        # Debian's engine policy is stricter than ours: big outputs are checked by their header.
        r = subprocess.run(["identify", "-ping", "-format", "%w %h\n", str(path)], capture_output=True, timeout=60,
                           env=_checker_env(path))
    if r.returncode != 0:
        return f"identify cannot read it: {r.stderr.decode(errors='replace').strip().splitlines()[:1]}"
    first = r.stdout.decode().split("\n")[0].split()
    if len(first) != 2 or int(first[0]) <= 0 or int(first[1]) <= 0:
        return "identify gives no size"
    return None


def validate_png(path):
    """Decodes a PNG's chunk structure and inflates its whole image data (no size limits)."""
    with open(path, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            return "not a PNG"
        inflate = zlib.decompressobj()
        total = 0
        width = height = channels = None
        while True:
            head = f.read(8)
            if len(head) < 8:
                return "PNG without IEND"
            length, kind = struct.unpack(">I4s", head)
            data = f.read(length)
            crc = f.read(4)
            if len(data) != length or len(crc) != 4 or zlib.crc32(kind + data) != struct.unpack(">I", crc)[0]:
                return f"PNG chunk {kind!r} damaged"
            if kind == b"IHDR":
                width, height, depth, color = struct.unpack(">IIBB", data[:10])
                channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(color, 0) * depth / 8
                if data[12]:  # interlaced: the passes have their own row lengths
                    channels = 0
            elif kind == b"IDAT":
                while data:
                    total += len(inflate.decompress(data, 1 << 24))
                    data = inflate.unconsumed_tail
            elif kind == b"IEND":
                break
        if not width or not height:
            return "PNG without a size"
        expected = height * (1 + int(-(-width * channels // 1))) if channels >= 1 else None
        if expected and total != expected:
            return f"PNG holds {total} image bytes, its header needs {expected}"
    return None


CLI = None  # set by the suite: our own probe checks what Debian's stricter policy refuses


def page_count_problem(path, pages):
    """None when the output holds `pages` pages (PDF) or entries (ZIP), else why not."""
    if path.suffix.lower() == ".zip":
        with zipfile.ZipFile(path) as z:
            found = len(z.namelist())
        return None if found == pages else f"{found} entries for {pages} pages"
    if path.suffix.lower() == ".pdf":
        r = subprocess.run(["pdfinfo", str(path)], capture_output=True, timeout=60, env=_checker_env(path))
        m = re.search(rb"^Pages:\s+(\d+)", r.stdout, re.M)
        found = int(m.group(1)) if m else None
        return None if found == pages else f"{found} pages for {pages}"
    return None if pages == 1 else f"one image for {pages} pages"


def validate_file(path):
    """None when the output decodes, else why not."""
    ext = path.suffix.lower()
    if path.stat().st_size == 0:
        return "empty file"
    if ext == ".png":
        return validate_png(path)
    if ext == ".pdf":
        try:
            r = subprocess.run(["pdfinfo", str(path)], capture_output=True, timeout=60, env=_checker_env(path))
        except subprocess.TimeoutExpired:
            return "pdfinfo took over 60 s"
        pages = re.search(rb"^Pages:\s+(\d+)", r.stdout, re.M)
        if r.returncode != 0 or not pages or int(pages.group(1)) < 1:
            return "pdfinfo cannot read it"
        return None
    if ext == ".zip":
        try:
            with zipfile.ZipFile(path) as z:
                names = z.namelist()
                if not names:
                    return "empty ZIP"
                if z.testzip() is not None:
                    return "ZIP with a bad member"
                check = path.parent.parent / "zip-check"
                check.mkdir(exist_ok=True)
                for n in names[:5]:
                    member = check / Path(n).name
                    member.write_bytes(z.read(n))
                    why = validate_file(member)
                    if why:
                        return f"ZIP member {n}: {why}"
        except zipfile.BadZipFile:
            return "not a ZIP"
        return None
    if ext == ".svg":
        import xml.etree.ElementTree as ET
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError:
            return "not XML"
        return None if root.tag.endswith("svg") else "no svg root"
    why = identify(path)
    if why and CLI and path.stat().st_size > (16 << 20):
        r = subprocess.run([CLI, "probe", str(path)], capture_output=True, timeout=60, env=_checker_env(path))
        if r.returncode == 0:
            return None
    return why


# ---------------------------------------------------------------- cases and verdicts


@dataclass
class Case:
    name: str
    argv: list  # "{in}/name" inputs, "{out}" output folder; argv[0] is a command of the CLI
    files: dict = field(default_factory=dict)  # name -> bytes ("@MARKERS@" is replaced)
    stdin: bytes = b""
    expect: str = "any"  # "any": valid output or clear error; "error": must refuse; "ok": must work
    stdout_json: bool = False
    kind: str = "cli"  # "cli" or "worker"
    trace: bool = False  # also record every program started (strace), where strace exists
    frames: object = None  # worker: callable(sock) -> list of answers
    status: object = None  # the exit status a refusal must have (None: 1, or 3 for a password)
    pages: object = None  # pages a successful answer must hold (pdf-info's count, PDFs, ZIP entries)


# A refusal exits 1 (the file), 2 (the arguments; only for cases that pass a bad value) or
# 3 (a password is needed: any PDF may claim an encryption).
FAILURE_STATUSES = (1, 2, 3)


def prepare(case, root):
    d = root / re.sub(r"[^A-Za-z0-9_.-]", "_", case.name)
    for sub in ("in", "out", "tmp", "markers", "slash-tmp"):
        (d / sub).mkdir(parents=True, exist_ok=True)
    for name, data in case.files.items():
        (d / "in" / name).write_bytes(data.replace(b"@MARKERS@", str(d / "markers").encode()))
    return d


def environment(case_dir, stand_in_dir):
    env = {
        "PATH": f"{stand_in_dir}:/usr/local/bin:/usr/bin:/bin",
        "HOME": os.environ.get("HOME", "/root"),
        "LANG": "C.UTF-8",
        "TMPDIR": str(case_dir / "tmp"),
        "TARNWICK_MARKERS": str(case_dir / "markers"),
    }
    for name in ("XDG_CACHE_HOME",) + SANITIZER_OPTIONS:
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def make_stand_ins(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in sorted(set(STAND_INS) | set(delegate_programs())):
        p = folder / name
        p.write_text('#!/bin/sh\nd="${TARNWICK_MARKERS:-/nonexistent}"\n'
                     f'echo "$0 $*" >> "$d/{name}" 2>/dev/null\n'
                     f'echo "$0 $*" >> "{folder}/../ran-{name}" 2>/dev/null\nexit 1\n')
        p.chmod(0o755)


def leftovers(case_dir):
    found = []
    for sub, label in (("tmp", "TMPDIR"), ("slash-tmp", "/tmp")):
        names = sorted(os.listdir(case_dir / sub))
        if names:
            found.append(f"{label}: {', '.join(names[:4])}")
    return found


def sanitizer_report(stderr):
    """The first line of a sanitizer's report on stderr, or None."""
    found = SANITIZER_REPORT.search(stderr)
    if not found:
        return None
    start = stderr.rfind(b"\n", 0, found.start()) + 1
    end = stderr.find(b"\n", found.start())
    return stderr[start:end if end >= 0 else len(stderr)].decode(errors="replace").strip()


def judge(case, case_dir, run):
    """The list of faults in one run (empty when it passed)."""
    faults = []
    report = sanitizer_report(run.stderr)
    if report:
        faults.append(f"sanitizer report: {report}")
    markers = sorted(os.listdir(case_dir / "markers"))
    if markers:
        faults.append("started " + ", ".join(markers))
    started = programs_started(case_dir / "strace.log")
    if started:
        faults.append("executed " + ", ".join(started))
    if run.exit == "timeout":
        faults.append(f"no answer within {TIMEOUT_S:.0f} s")
    elif run.exit == "memory":
        faults.append(f"memory over {MEMORY_GUARD >> 20} MiB, stopped")
    elif isinstance(run.exit, str):
        faults.append(f"crashed ({run.exit})")
    if run.peak > MEMORY_LIMIT and run.exit != "memory":
        faults.append(f"peak memory {run.peak >> 20} MiB")
    faults += ["left in " + x for x in leftovers(case_dir)]
    if case.kind == "worker":
        return faults + worker_faults(case, run, str(case_dir / "tmp"))
    if not isinstance(run.exit, int):
        return faults
    err = run.stderr.decode(errors="replace")
    lines = err.splitlines()
    if run.exit in FAILURE_STATUSES:
        if case.status is not None and run.exit != case.status:
            faults.append(f"exit {run.exit}, must be {case.status}")
        elif run.exit == 2 and not case.name.startswith("args/"):
            faults.append("exit 2 (wrong usage) for a hostile file")
        if len(lines) != 1 or not lines[0].startswith("error: "):
            faults.append(f"stderr is not one 'error: ' line ({len(lines)} lines)")
        if lines:
            why = message_problem(lines[0][len("error: "):] if lines[0].startswith("error: ") else lines[0],
                                  str(case_dir / "tmp"))
            if why:
                faults.append(why)
        if case.expect == "ok":
            faults.append("failed, but must work")
    elif run.exit == 0:
        if case.expect == "error":
            faults.append("succeeded, but must refuse")
        if lines:
            faults.append("printed on stderr while succeeding")
        if case.stdout_json:
            try:
                json.loads(run.stdout.decode())
            except (ValueError, UnicodeDecodeError):
                faults.append("stdout is not JSON")
        elif "{out}" in case.argv:
            outs = sorted((case_dir / "out").iterdir())
            if not outs:
                faults.append("exit 0 without an output")
            for o in outs:
                why = validate_file(o)
                if why:
                    faults.append(f"output {o.name}: {why}")
            if case.pages is not None:
                faults += [f"output {o.name}: {why}" for o in outs for why in [page_count_problem(o, case.pages)] if why]
        if case.pages is not None and case.stdout_json and case.argv[0] == "pdf-info":
            try:
                found = json.loads(run.stdout.decode()).get("pageCount")
            except (ValueError, UnicodeDecodeError, AttributeError):
                found = None
            if found != case.pages:
                faults.append(f"pdf-info says {found} pages, the file has {case.pages}")
    elif run.exit == 4 and case.argv and case.argv[0] == "compress-pdf":
        # Compressing would not make the file smaller: nothing written, one line saying so.
        if len(lines) != 1:
            faults.append(f"stderr is not one line ({len(lines)} lines)")
        if "{out}" in case.argv and any((case_dir / "out").iterdir()):
            faults.append("exit 4 but an output was written")
    else:
        faults.append(f"exit {run.exit}")
    return faults


OWN_PROGRAMS = {"tarnwick-cli", "tarnwick-worker"}
EXEC_LINE = re.compile(r'^\d+\s+execve(?:at)?\((?:\d+, )?"([^"]+)".*\)\s+=\s+0\b')


_strace = []


def _working_strace():
    # Some containers forbid ptrace: then the stand-in markers alone tell what ran.
    if not _strace:
        tool = shutil.which("strace")
        ok = tool and subprocess.run([tool, "-f", "-qq", "-e", "trace=execve", "-o", os.devnull, "true"],
                                     capture_output=True, timeout=30).returncode == 0
        _strace.append(tool if ok else None)
    return _strace[0]


def trace_prefix(case_dir):
    """strace arguments that log every successful program start, or [] without strace."""
    tool = _working_strace()
    if not tool:
        return []
    return [tool, "-f", "-qq", "-e", "trace=execve,execveat", "-e", "signal=none", "-o", str(case_dir / "strace.log")]


def programs_started(log):
    """Programs other than our own that a traced run executed."""
    try:
        lines = log.read_text(errors="replace").splitlines()
    except OSError:
        return []
    seen = []
    for line in lines:
        m = EXEC_LINE.match(line)
        # Stand-ins by name; anything else (a shell, /bin/mv) by its path.
        prog = m.group(1) if m else ""
        shown = Path(prog).name if "/stand-ins/" in prog else prog
        if m and Path(prog).name not in OWN_PROGRAMS and shown not in seen:
            seen.append(shown)
    return seen


# ---------------------------------------------------------------- worker frames


def frame_bytes(header, parts=()):
    h = dict(header)
    h.setdefault("parts", [len(p) for p in parts])
    raw = json.dumps(h).encode()
    return struct.pack("<I", len(raw)) + raw + b"".join(parts)


def _recv_exact(sock, n):
    buf = bytearray()
    while len(buf) < n:
        chunk = sock.recv(min(1 << 20, n - len(buf)))
        if not chunk:
            return None
        buf += chunk
    return bytes(buf)


def read_answer(sock):
    """The next reply or error header (skipping progress), or None when the worker closed."""
    while True:
        head = _recv_exact(sock, 4)
        if head is None:
            return None
        (n,) = struct.unpack("<I", head)
        if n > 64 << 20:
            return {"type": "bad", "why": f"header length {n}"}
        raw = _recv_exact(sock, n)
        if raw is None:
            return None
        header = json.loads(raw)
        for length in header.get("parts", []):
            if _recv_exact(sock, length) is None:
                return None
        if header.get("type") != "progress":
            return header


def worker_faults(case, run, private_dir):
    faults = []
    if isinstance(run.exit, int) and run.exit not in (0, 1, 2):
        faults.append(f"worker exit {run.exit}")
    conv = run.conversation or {}
    if "error" in conv:
        faults.append(f"conversation failed: {conv['error']}")
    for answer in conv.get("answers", []):
        if answer is None:
            continue
        if answer.get("type") == "error":
            why = message_problem(str(answer.get("message", "")), private_dir)
            if "\n" in str(answer.get("message", "")):
                why = why or "message of several lines"
            if why:
                faults.append(why)
        elif answer.get("type") != "reply":
            faults.append(f"answer of type {answer.get('type')}")
    if case.expect == "error" and any(a and a.get("type") == "reply" for a in conv.get("answers", [])):
        faults.append("worker replied success, but must refuse")
    return faults


def worker_run(case, case_dir, env, worker_binary):
    parent, child = socket.socketpair()
    fd = child.fileno()

    def talk():
        parent.settimeout(TIMEOUT_S)
        try:
            answers = case.frames(parent, case_dir)
        except (socket.timeout, TimeoutError):
            answers = [{"type": "timeout"}]
        except (BrokenPipeError, ConnectionResetError):
            answers = []
        parent.close()
        return {"answers": answers}

    try:
        prefix = trace_prefix(case_dir) if case.trace else []
        run = run_process(prefix + [worker_binary, "--fd", str(fd)], case_dir, env, pass_fds=(fd,), talk=talk)
    finally:
        child.close()
    return run
