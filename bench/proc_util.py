"""Process helpers shared by the benchmarks that run the real program."""
import os


def private_env(root):
    env = dict(os.environ)
    for name, sub in [("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"), ("XDG_RUNTIME_DIR", "run"),
                      ("TMPDIR", "tmp"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")]:
        path = os.path.join(root, sub)
        os.makedirs(path, exist_ok=True)
        env[name] = path
    os.chmod(os.path.join(root, "run"), 0o700)
    return env


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def read_text(path):
    """The file's text, or "" when it cannot be read (a process that has gone, a log not yet there)."""
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def kill_tree(proc):
    """Kills the program and everything it started, and reaps it."""
    for p in descendants(proc.pid):
        try:
            os.kill(p, 9)
        except OSError:
            pass
    proc.kill()
    proc.wait()
