"""Test support: the real binary's dialogue in a pseudo-terminal of 80 x 25, read back as the
text it showed. HDRMEND is the binary, set by the script that uses it."""

import fcntl
import os
import re
import select
import struct
import subprocess
import termios
import time

HDRMEND = None  # the binary under test, set by the test script's main

FIRST_QUESTION = 'Enter old (damaged) FILENAME.EXT => '
SECOND_QUESTION = 'Enter new structure FILENAME.EXT => '
COUNT_QUESTION = 'To repair header, change number of records to '

SESSION_SECONDS = 20.0  # the whole dialogue, the closing pause included
ROWS, COLUMNS = 25, 80

# Terminal control sequences: CSI (with private parameters), OSC, character-set designations
# and the single-character escapes.
CONTROL_SEQUENCE = re.compile(
    r'\x1b\[[0-?]*[ -/]*[@-~]'
    r'|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)'
    r'|\x1b[()*+][0-~]'
    r'|\x1b[ -/]*[0-~]')


def screen_text(raw):
    """The characters the program wrote, control sequences and control characters removed."""
    text = CONTROL_SEQUENCE.sub('', raw.decode('utf-8', errors='replace'))
    return ''.join(ch for ch in text if ch >= ' ' or ch == '\n')


def take_terminal():
    """In the child, after setsid: the pty slave on fd 0 becomes the controlling terminal."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class PtySession:
    """The real binary in a pseudo-terminal of 80 x 25, started in `folder`; `command` runs
    in its place when given (the binary under a tracer, say)."""

    def __init__(self, folder, command=None, seconds=SESSION_SECONDS):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', ROWS, COLUMNS, 0, 0))
        env = {name: value for name, value in os.environ.items()
               if not name.startswith('LC_') and name not in ('LINES', 'COLUMNS')}
        env.update(TERM='xterm-256color', LANG='C.UTF-8')
        try:
            self.process = subprocess.Popen(
                command or [HDRMEND], stdin=slave, stdout=slave, stderr=slave, cwd=folder,
                env=env,
                start_new_session=True, preexec_fn=take_terminal, close_fds=True)
        finally:
            os.close(slave)
        self.master = master
        self.raw = bytearray()
        self.closed = False  # the slave side is gone: every writer has ended
        self.deadline = time.monotonic() + seconds

    def transcript(self):
        return screen_text(bytes(self.raw))

    def _read_some(self):
        remaining = self.deadline - time.monotonic()
        if remaining <= 0 or self.closed:
            return False
        ready, _, _ = select.select([self.master], [], [], min(remaining, 0.5))
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO once the slave is closed
                data = b''
            if not data:
                self.closed = True
            self.raw += data
        return True

    def wait_for(self, needle, start=0):
        """Reads until `needle` is in the transcript at or behind `start`; returns the index
        behind it. Fails when the program ends or the time is up first."""
        while True:
            text = self.transcript()
            found = text.find(needle, start)
            if found >= 0:
                return found + len(needle)
            if not self._read_some():
                raise AssertionError(
                    'never shown: %r\n--- transcript ---\n%s' % (needle, text))

    def type(self, keys):
        os.write(self.master, keys.encode('ascii'))

    def finish(self):
        """Reads until the program has ended; its exit status, or None when it did not end
        in time (it is then killed)."""
        while self._read_some():
            pass
        try:
            return self.process.wait(timeout=max(0.1, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return None

    def terminal_modes(self):
        """The terminal's modes as the program left them (those of the pty's other side)."""
        return termios.tcgetattr(self.master)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
