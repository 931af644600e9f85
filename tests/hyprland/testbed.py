"""The host side of the Hyprland test bed: builds (or reuses) the Debian sid
guest image, boots it once under QEMU with a shared folder that carries the
lumencrop binary, the guest's scripts and a job, and collects what the guest
wrote back. QEMU is the only long-lived process started here; it is killed
and reaped on every path out, and a guest that powers itself off ends every
process inside it.

Usage:
  testbed.py test LUMENCROP [NAME...]       the cases (those whose names contain a NAME)
  testbed.py record LUMENCROP DIR           hyprctl answers as fixtures into DIR
  testbed.py show LUMENCROP DIR MODE [ARG...]  one run of lumencrop, the PNG into DIR
  testbed.py bench LUMENCROP [ROUNDS]       bench/own_capture.py on a 3840x2160 output
                                            (HEADLESS-1), its tables in the report

Exit status: that of the guest's job; 77 when the guest cannot be built or
brought up here for reasons outside the project (no root, no mirror, a guest
that does not boot twice, Hyprland not starting); 1 on any other failure.
LUMENCROP_HYPRLAND_REQUIRED=1 turns those skips into failures.
LUMENCROP_HYPRLAND_SETTLE=1 adds the freeze's settle figures to the report
(figures, not a test)."""

import base64
import ctypes
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WAYLAND = os.path.join(os.path.dirname(HERE), "wayland")
SKIP = 77
DESKTOP_FAILED = 3  # the guest's status when Hyprland or its helpers did not start
STARVED = 4  # the guest's status when cases failed only on compositor time-outs, twice
# The guest side: its scripts and the helpers it shares with the sway test bed.
GUEST_FILES = [os.path.join(HERE, n) for n in
               ("guest.sh", "guest_main.py", "desktop.py", "cases.py", "record.py", "show.py",
                 "backdrop.py")]
GUEST_FILES += [os.path.join(WAYLAND, n) for n in
                ("desktop_base.py", "png.py", "virtual_input.py", "wire.py",
                 "notification_server.py")]
# glibc's own libraries must come from the guest, whose loader runs the binary.
GUEST_GLIBC = ("libc.so", "libm.so", "libpthread.so", "libdl.so", "librt.so", "ld-linux",
               "linux-vdso")

CAPTURE_MODULE = "lumencrop-wayland-capture.so"
BOOT_LIMIT = float(os.environ.get("LUMENCROP_VM_BOOT_LIMIT", 300))  # to the guest's script
# The job inside a booted guest. Both looks took 10 min on a machine that
# emulates well and were on course for about 40 min on a nested one.
JOB_LIMITS = {"test": 3300, "record": 900, "show": 900, "bench": 3300}
PR_SET_PDEATHSIG = 1


class Unavailable(Exception):
    """The guest cannot be had here; not a fault of the program."""


def log(message):
    print(f"[hyprland test bed] {message}", file=sys.stderr, flush=True)


def cache_dir():
    if "LUMENCROP_VM_CACHE" in os.environ:
        return os.environ["LUMENCROP_VM_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "lumencrop", "hyprland-vm")


def _die_with_parent():
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def build_image():
    """The directory of the cached guest image, built first when missing."""
    cache = cache_dir()
    started = time.monotonic()
    proc = subprocess.Popen(["nice", "-n", "10", "sh", os.path.join(HERE, "build_image.sh"), cache],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            start_new_session=True, preexec_fn=_die_with_parent)
    try:
        out, _ = proc.communicate(timeout=1500)
    except BaseException:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        raise
    if proc.returncode == SKIP:
        raise Unavailable("the guest image cannot be built here (reason above)")
    if proc.returncode != 0:
        raise RuntimeError(f"building the guest image failed with status {proc.returncode}")
    lines = [line.strip() for line in out.decode().splitlines() if line.strip()]
    if not lines:
        raise RuntimeError("building the guest image printed no key")
    key = lines[-1]
    elapsed = time.monotonic() - started
    if elapsed > 5:
        log(f"guest image built in {elapsed:.0f} s")
    return os.path.join(cache, key)


def _host_libraries(binary):
    """The shared libraries the binary loads, apart from glibc's own."""
    done = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True)
    found = []
    for line in done.stdout.splitlines():
        parts = line.split("=>")
        if len(parts) == 2 and parts[1].strip().startswith("/"):
            name, path = parts[0].strip(), parts[1].split()[0]
            if not name.startswith(GUEST_GLIBC):
                found.append(path)
    return found


def prepare_share(share, lumencrop, job, args, extra=None):
    for sub in ("tests", "host/lib", "out"):
        os.makedirs(os.path.join(share, sub))
    os.chmod(os.path.join(share, "out"), 0o777)  # the guest's user writes here
    for path in GUEST_FILES:
        shutil.copy(path, os.path.join(share, "tests"))
    shutil.copy(os.path.join(HERE, "guest.sh"), share)
    shutil.copy(lumencrop, os.path.join(share, "host", "lumencrop"))
    binaries = [lumencrop]
    # The Wayland capture module, where the build has one beside the binary.
    module = os.path.join(os.path.dirname(lumencrop), CAPTURE_MODULE)
    if os.path.exists(module):
        shutil.copy(module, os.path.join(share, "host", CAPTURE_MODULE))
        binaries.append(module)
    for binary in binaries:
        for lib in _host_libraries(binary):
            shutil.copy(lib, os.path.join(share, "host", "lib"))
    if job == "bench":
        # The benchmark and the headless-desktop modules it imports, where
        # its own path finds them.
        os.makedirs(os.path.join(share, "bench"))
        os.makedirs(os.path.join(share, "tests", "wayland"))
        for name in ("own_capture.py", "png_encoder.py"):
            shutil.copy(os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench", name),
                        os.path.join(share, "bench"))
        for name in os.listdir(WAYLAND):
            if name.endswith(".py"):
                shutil.copy(os.path.join(WAYLAND, name), os.path.join(share, "tests", "wayland"))
    with open(os.path.join(share, "job.json"), "w") as f:
        json.dump({"job": job, "args": args,
                   "settle": os.environ.get("LUMENCROP_HYPRLAND_SETTLE") == "1",
                   **(extra or {})}, f)


def kvm_usable():
    """Whether this machine lends QEMU its processor's virtualisation;
    emulation is many times slower but works anywhere."""
    try:
        os.close(os.open("/dev/kvm", os.O_RDWR | os.O_CLOEXEC))
        return True
    except OSError:
        return False


# What QEMU says when the processor's virtualisation cannot run the guest
# (seen in a nested virtual machine: KVM's own emulator meets an
# instruction it does not know while the kernel unpacks itself). The guest
# is then stopped for good.
KVM_FAILURE = b"KVM internal error"


def kvm_failed(out):
    try:
        with open(os.path.join(out, "qemu.log"), "rb") as f:
            return KVM_FAILURE in f.read()
    except OSError:
        return False


def testbed_log():
    """Where the test bed keeps what a user need not read at every run."""
    return os.path.join(cache_dir(), "testbed.log")


def machine_key():
    """What KVM's verdict holds for: this kernel, processor and QEMU."""
    parts = [os.uname().release, os.uname().machine]
    try:
        with open("/proc/cpuinfo") as f:
            parts += sorted({line.split(":", 1)[1].strip() for line in f
                             if line.startswith(("model name", "flags"))})
    except OSError:
        pass
    try:
        parts.append(subprocess.run(["qemu-system-x86_64", "--version"], capture_output=True,
                                    text=True, timeout=30).stdout.splitlines()[0])
    except (OSError, IndexError, subprocess.SubprocessError):
        pass
    return hashlib.sha256("\n".join(parts).encode()).hexdigest()


def kvm_marker():
    return os.path.join(cache_dir(), "kvm-failed")


def kvm_known_to_fail():
    try:
        with open(kvm_marker()) as f:
            return f.read().strip() == machine_key()
    except OSError:
        return False


def remember_kvm_failure(out):
    """Keeps QEMU's register dump and the console in the test bed's log, and
    the machine's key, so that later runs here emulate at once."""
    os.makedirs(cache_dir(), exist_ok=True)
    with open(testbed_log(), "a") as f:
        f.write(f"=== {time.strftime('%Y-%m-%d %H:%M:%S')}: KVM could not run the guest\n"
                f"--- QEMU's own output:\n{tail(os.path.join(out, 'qemu.log'), 200)}"
                f"--- serial console:\n{tail(os.path.join(out, 'serial.log'))}\n")
    with open(kvm_marker(), "w") as f:
        f.write(machine_key() + "\n")


def boot(image, share, limit, kvm):
    """Runs the guest until it powers off. Returns whether its script started
    (a guest stuck before that is killed after BOOT_LIMIT, one that KVM
    cannot run at once)."""
    out = os.path.join(share, "out")
    serial = os.path.join(out, "serial.log")
    accel = ["-accel", "kvm", "-cpu", "host"] if kvm else \
        ["-accel", "tcg,thread=multi", "-cpu", "max"]
    args = ["nice", "-n", "10", "qemu-system-x86_64", *accel, "-smp", "2", "-m", "3072",
            "-kernel", os.path.join(image, "vmlinuz"), "-initrd", os.path.join(image, "initrd.img"),
            # no_timer_check: a starved emulated processor can fail the
            # kernel's IO-APIC timer check and panic at boot.
            "-append", "root=/dev/vda rw console=ttyS0 init=/sbin/lumencrop-init panic=-1 quiet "
                       "no_timer_check",
            # -snapshot keeps the cached image as built: writes go to a temporary overlay.
            "-drive", f"file={os.path.join(image, 'root.img')},if=virtio,format=raw",
            "-snapshot",
            "-virtfs", f"local,path={share},mount_tag=share,security_model=none,id=share",
            "-vga", "std", "-device", "virtio-tablet-pci", "-device", "virtio-keyboard-pci",
            "-display", "none", "-serial", f"file:{serial}", "-monitor", "none",
            "-nic", "none", "-no-reboot"]
    with open(os.path.join(out, "qemu.log"), "ab") as qlog:
        qemu = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=qlog, stderr=qlog,
                                preexec_fn=_die_with_parent)
    started = time.monotonic()
    booted = False
    ready = False
    log("booting the guest " + ("with KVM" if kvm else "emulated (a minute or more)"))
    try:
        while qemu.poll() is None:
            elapsed = time.monotonic() - started
            if not booted and os.path.exists(os.path.join(out, "booted")):
                booted = True
                log(f"guest up after {elapsed:.0f} s; starting Hyprland there")
                started = time.monotonic()
            elif booted and not ready and "desktop ready" in tail(os.path.join(out, "report.txt")):
                ready = True
                log(f"Hyprland up after {elapsed:.0f} s; running the job")
            elif not booted and elapsed > BOOT_LIMIT:
                log(f"the guest did not reach its script within {BOOT_LIMIT:.0f} s")
                break
            elif not booted and kvm and kvm_failed(out):
                break
            elif booted and elapsed > limit:
                log(f"the guest's job did not end within {limit} s")
                break
            time.sleep(0.5)
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()
    return booted or os.path.exists(os.path.join(out, "booted"))


def tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def run(job, lumencrop, args, extra=None):
    """Boots the guest for `job` and returns the shared folder it wrote to."""
    if not os.access(lumencrop, os.X_OK):
        raise RuntimeError(f"no lumencrop binary at {lumencrop}")
    if os.geteuid() != 0:
        raise Unavailable("the test bed needs root (building the image, QEMU's shared folder)")
    for program in ("qemu-system-x86_64", "ldd"):
        if shutil.which(program) is None:
            raise Unavailable(f"{program} is missing (scripts/deps installs it)")
    image = build_image()
    kvm = kvm_usable()
    if kvm and kvm_known_to_fail():
        log(f"emulating the guest: KVM could not run it on this machine (see {testbed_log()})")
        kvm = False
    failures = 0
    while failures < 2:
        share = tempfile.mkdtemp(prefix="lumencrop-hyprland-")
        os.chmod(share, 0o755)
        prepare_share(share, lumencrop, job, args, extra)
        started = time.monotonic()
        booted = boot(image, share, JOB_LIMITS[job], kvm)
        out = os.path.join(share, "out")
        if booted:
            log(f"guest ran {time.monotonic() - started:.0f} s")
            return share
        if kvm and kvm_failed(out):
            # Emulation is slower but runs anywhere; the guest itself has
            # not failed yet. QEMU's register dump is for the log, not for
            # the user, and the verdict holds for this machine.
            remember_kvm_failure(out)
            shutil.rmtree(share, ignore_errors=True)
            kvm = False
            log(f"KVM cannot run the guest on this machine (QEMU's reason is in {testbed_log()}): "
                "booting it emulated, as later runs here will at once")
            continue
        log(f"guest ran {time.monotonic() - started:.0f} s")
        log("serial console:\n" + tail(os.path.join(out, "serial.log")))
        log("QEMU's own output:\n" + tail(os.path.join(out, "qemu.log")))
        shutil.rmtree(share, ignore_errors=True)
        failures += 1
        if failures == 1:
            log("booting the guest once more")
    raise Unavailable("the emulated guest did not come up twice (serial console and QEMU's output above)")


def guest_status(share):
    try:
        with open(os.path.join(share, "out", "status")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def copy_results(out, dest, wanted):
    results = os.path.join(out, "results")
    copied = []
    os.makedirs(dest, exist_ok=True)
    for name in sorted(os.listdir(results)) if os.path.isdir(results) else []:
        if wanted(name):
            shutil.copy(os.path.join(results, name), dest)
            copied.append(os.path.join(dest, name))
    return copied


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


EXTENSIONS = {"image/png": "png", "image/jpeg": "jpg", "image/x-portable-pixmap": "ppm"}


def output_dir(args):
    """The folder given with -o/--output-dir, as the host names it."""
    for at, arg in enumerate(args):
        if arg in ("-o", "--output-dir") and at + 1 < len(args):
            return os.path.abspath(args[at + 1])
        if arg.startswith("--output-dir="):
            return os.path.abspath(arg.split("=", 1)[1])
    return None


# What of the caller's environment a shown run takes along: the logger's
# filter and colour choice. Everything else is the guest's own.
CARRIED_ENV = ("LUMENCROP_LOG", "NO_COLOR")


def option_value(args, name):
    """The value of the long option `name` in `args` (as CLI11 reads it),
    or None."""
    for at, arg in enumerate(args):
        if arg == name and at + 1 < len(args):
            return args[at + 1]
        if arg.startswith(name + "="):
            return arg.split("=", 1)[1]
    return None


def default_config_path():
    """The configuration lumencrop reads here without --config."""
    base = os.environ.get("XDG_CONFIG_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(base, "lumencrop", "config.toml")


def saves_a_file(args):
    """Whether the run saves a shot (it then saves into the guest's folder)."""
    if any(a in ("--raw", "--clipboard-only", "--ocr", "--qr", "--check-config") for a in args):
        return False
    # -c alone or among other short switches ("-sc").
    return not any(len(a) > 1 and a[0] == "-" and a[1] != "-" and "c" in a[1:] and
                   set(a[1:]) <= set("cszpew") for a in args)


def show_job(args):
    """What a shown run takes into the guest beside its arguments: the
    configuration this run would read here (its bytes, and whether it was
    named with --config), the carried environment; and a line for each
    thing that cannot be carried over."""
    given = option_value(args, "--config")
    path = given if given is not None else default_config_path()
    config = None
    if os.path.isfile(path):
        with open(path, "rb") as f:
            config = base64.b64encode(f.read()).decode()
    env = {name: os.environ[name] for name in CARRIED_ENV if name in os.environ}
    lost = []
    if saves_a_file(args):
        if config is not None and b"save_dir" in base64.b64decode(config):
            lost.append("the configuration's save_dir: the shot is saved in the guest and "
                        "comes back to " + (output_dir(args) or "./screenshots/"))
        elif given is None and output_dir(args) is None:
            lost.append("the save folder: the shot comes back to ./screenshots/ instead")
    if "--edit" in args or any(a.startswith("-") and not a.startswith("--") and "e" in a[1:]
                               and set(a[1:]) <= set("cszpew") for a in args):
        lost.append("--edit: the editor starts in the guest, not here")
    return {"config": config, "config_given": given is not None, "env": env,
            "host_config": path, "saves": saves_a_file(args)}, lost


def show_summary(out, dest, args, status):
    """Passes on what the run in the guest did, as if it had run here: its
    standard streams (guest paths turned into the host's), its files into
    the host's folder, the clipboard's bytes beside them. What the test bed
    adds goes to standard error. Returns lumencrop's status."""
    results = os.path.join(out, "results")
    try:
        with open(os.path.join(results, "run.json")) as f:
            run = json.load(f)
        with open(os.path.join(results, "stdout.bin"), "rb") as f:
            stdout = f.read()
    except (OSError, ValueError):
        log("the guest's run left no record")
        return status or 1
    folder = output_dir(args) or dest

    def host_paths(text):
        for guest, host in run.get("paths", {}).items():
            text = text.replace(guest, host)
        return text.replace(run["shots"], folder)

    raw = "--raw" in args
    if raw and sys.stdout.isatty():
        # Image bytes are no use on a terminal: they go where a shot would.
        if stdout:
            os.makedirs(dest, exist_ok=True)
            path = os.path.join(dest, time.strftime("%Y-%m-%d-%H%M%S_lumencrop-raw.")
                                + (EXTENSIONS.get(run["clipboard_types"][0], "png")
                                   if run["clipboard_types"] else "png"))
            with open(path, "wb") as f:
                f.write(stdout)
            log(f"standard output ({len(stdout)} bytes) saved as {os.path.relpath(path)}")
    elif raw:
        sys.stdout.buffer.write(stdout)
    else:
        sys.stdout.write(host_paths(stdout.decode(errors="replace")))
    sys.stdout.flush()
    sys.stderr.write(host_paths(run["stderr"]))
    if run["saved"]:
        os.makedirs(folder, exist_ok=True)
    for name in run["saved"]:
        shutil.copy(os.path.join(results, name), folder)
        path = os.path.join(folder, name)
        size = png_size(path)
        log(f"saved {os.path.relpath(path)}" + (f" ({size[0]}x{size[1]} pixels)" if size else ""))
    if run["clipboard"]:
        mime = run["clipboard_types"][0]
        os.makedirs(dest, exist_ok=True)
        path = os.path.join(dest, "clipboard." + EXTENSIONS.get(mime, "bin"))
        shutil.copy(os.path.join(results, run["clipboard"]), path)
        log(f"the clipboard held {mime}: its bytes are in {os.path.relpath(path)}")
    for n in run["notifications"]:
        log(f"notification from {n['app_name']}: {n['summary']}: {host_paths(n['body'])}")
    if not run["notifications"]:
        log("no notification was sent")
    log(f"lumencrop exited with {run['status']}")
    return run["status"]


def main(argv):
    if len(argv) < 3 or argv[1] not in JOB_LIMITS:
        print(__doc__, file=sys.stderr)
        return 2
    job, lumencrop = argv[1], os.path.abspath(argv[2])
    rest = argv[3:]
    dest = None
    if job in ("record", "show"):
        if not rest:
            print(__doc__, file=sys.stderr)
            return 2
        dest, rest = os.path.abspath(rest[0]), rest[1:]
    extra = None
    if job == "show":
        extra, lost = show_job(rest)
        for line in lost:
            log("not carried over: " + line)
    try:
        share = run(job, lumencrop, rest, extra)
    except Unavailable as e:
        log(f"SKIPPED: {e}")
        return 1 if os.environ.get("LUMENCROP_HYPRLAND_REQUIRED") == "1" else SKIP
    try:
        out = os.path.join(share, "out")
        status = guest_status(share)
        report = tail(os.path.join(out, "report.txt"), 400)
        if report and (job != "show" or status != 0):
            sys.stderr.write(report)
        if status is None:
            log("the guest's job left no status; its log:\n" + tail(os.path.join(out, "guest.log"), 80))
            return 1
        if status in (DESKTOP_FAILED, STARVED):
            log("SKIPPED: " + ("the desktop did not come up in the guest" if status == DESKTOP_FAILED
                               else "the guest was too starved of processor time to judge some "
                               "cases, twice (they are named above); every other case passed"))
            return 1 if os.environ.get("LUMENCROP_HYPRLAND_REQUIRED") == "1" else SKIP
        if job == "record":
            copy_results(out, dest, lambda name: name.endswith((".json", ".txt")))
        elif job == "show" and status == 0:
            return show_summary(out, dest, rest, status)
        if status != 0:
            log("the guest's log:\n" + tail(os.path.join(out, "guest.log"), 60))
        return status
    finally:
        if os.environ.get("LUMENCROP_VM_KEEP"):
            log(f"kept the shared folder {share}")
        else:
            shutil.rmtree(share, ignore_errors=True)


def _interrupt(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


if __name__ == "__main__":
    # ctest's time limit and ^C end the run through the cleanup paths: QEMU
    # killed and reaped, the shared folder removed.
    signal.signal(signal.SIGTERM, _interrupt)
    sys.exit(main(sys.argv))
