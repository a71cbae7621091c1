#!/usr/bin/env python3
"""Launch to first image under Wayland: sway on its headless backend (output 1280x800 at
scale 2, run as nobody when started as root), the viewer native on it. The time is from the
launch until the compositor reports the viewer's first frame shown (the first frame callback
done), read from the protocol trace, whose times are the real-time clock's microseconds
modulo 2^32, printed as milliseconds.

    bench/wayland_first_image.py BUILD/app/vimb ROUNDS IMAGE...

The viewer is set up as ../shared/bench/compare.sh sets it up under X11: a 1280x720 window,
Scale, Name; each image is alone in its folder.
"""
import os, pwd, re, shutil, statistics, struct, subprocess, sys, tempfile, time

def start_sway(runtime):
    config = os.path.join(runtime, "config")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 1280x800 scale 2\nxwayland disable\n"
                "default_border none\nfor_window [app_id=\"vimb\"] floating enable\n")
    command = []
    if os.getuid() == 0:
        nobody = pwd.getpwnam("nobody")
        os.chown(runtime, nobody.pw_uid, nobody.pw_gid)
        command = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                   "--clear-groups", "--pdeathsig=SIGTERM", "--"]
    env = {"PATH": os.environ["PATH"], "HOME": runtime, "XDG_RUNTIME_DIR": runtime,
           "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
    sway = subprocess.Popen(command + ["sway", "-c", config], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(400):
        sockets = [n for n in os.listdir(runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
        if sockets:
            return sway, os.path.join(runtime, sockets[0])
        time.sleep(0.05)
    sway.kill()
    sys.exit("sway did not start")

def first_frame(vimb, image, socket, home):
    env = dict(os.environ, WAYLAND_DISPLAY=socket, VIMB_DISPLAY="wayland", WAYLAND_DEBUG="client",
               HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    trace = os.path.join(home, "trace")
    launched = time.time_ns() // 1000
    with open(trace, "w") as out:
        viewer = subprocess.Popen([vimb, "--open", image], env=env, stderr=out,
                                  stdout=subprocess.DEVNULL)
        done = None
        for _ in range(2000):
            time.sleep(0.005)
            text = open(trace).read()
            m = re.search(r"^\[\s*(\d+)\.(\d+)\] wl_callback@\d+\.done", text, re.M)
            # The frame callback asked with a commit; the registry's sync callbacks come first.
            commit = text.find(".frame(new id wl_callback@")
            if m and commit >= 0:
                for m in re.finditer(r"^\[\s*(\d+)\.(\d+)\] wl_callback@(\d+)\.done", text, re.M):
                    if m.start() > commit:
                        done = int(m.group(1)) * 1000 + int(m.group(2))
                        break
            if done is not None:
                break
        viewer.terminate()
        viewer.wait()
    if done is None:
        return None
    # The trace's microseconds wrap at 2^32 (a run across the wrap is left out).
    start = launched % 2**32
    return (done - start) / 1000.0 if done >= start else None

def set_up(home):
    """The settings compare.sh gives: written by the viewer itself, then these values."""
    f = os.path.join(home, ".config", "dorvakin", "Vimb")
    rect = lambda l, t, r, b: b"RECT" + struct.pack("<4f", l, t, r, b)
    os.setxattr(f, "user.position", rect(100, 100, 1379, 819))
    os.setxattr(f, "user.normal_position", rect(100, 100, 1379, 819))
    os.setxattr(f, "user.mode", b"LONG" + struct.pack("<i", 1))
    os.setxattr(f, "user.sort", b"LONG" + struct.pack("<i", 0))

def main():
    vimb, rounds, images = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    runtime = tempfile.mkdtemp(prefix="vimb-bench-sway-")
    home = tempfile.mkdtemp(prefix="vimb-bench-home-")
    sway, socket = start_sway(runtime)
    try:
        alone = []
        for i, image in enumerate(images):
            folder = os.path.join(home, f"images{i}")
            os.makedirs(folder)
            alone.append(os.path.join(folder, os.path.basename(image)))
            shutil.copy(image, alone[-1])
        images = alone
        results = {image: [] for image in images}
        for image in images:
            first_frame(vimb, image, socket, home)  # warm the page cache; writes the settings
        set_up(home)
        for _ in range(rounds):
            for image in images:
                t = first_frame(vimb, image, socket, home)
                if t is not None:
                    results[image].append(t)
        for image, times in results.items():
            if times:
                print(f"{os.path.basename(image)}\t{statistics.median(times):.0f} "
                      f"[{min(times):.0f}-{max(times):.0f}] ms\t({len(times)} runs)")
    finally:
        sway.terminate()
        sway.wait()
        shutil.rmtree(runtime, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)

main()
