# SPDX-License-Identifier: MIT
"""A private tmux server in a work directory, for timing the real program
from the outside the way a user meets it."""
import os
import subprocess


def private_tmux(work):
    """Returns tmux(*args) -> its standard output, on a server of its own."""
    sock = os.path.join(work, "tmux.sock")
    conf = os.path.join(work, "tmux.conf")
    with open(conf, "w") as f:
        f.write("set -g default-terminal tmux-256color\nset -g status off\n")

    def tmux(*args):
        return subprocess.run(["tmux", "-S", sock, "-f", conf, *args], check=True,
                              capture_output=True, text=True).stdout.strip()
    return tmux


def stop(work):
    subprocess.run(["tmux", "-S", os.path.join(work, "tmux.sock"), "kill-server"],
                   capture_output=True)
