#!/usr/bin/python3
"""Bytes the real binary sends to the terminal for one whole repair, against the characters
it shows: how much the cursor-move economy and the scroll region save.

Runs build/hdrmend (or the path given) in an 80 x 25 pseudo-terminal over a table made with
python3-dbf, answers the three questions and prints the figures. The session includes the
closing pause of about three seconds.

Usage: bench/terminal_bytes.py [PATH_TO_HDRMEND]
"""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'support'))

import dbf_tables  # noqa: E402
import dialogue_session as session_support  # noqa: E402


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'build', 'hdrmend')
    session_support.HDRMEND = os.path.abspath(binary)
    with tempfile.TemporaryDirectory() as folder:
        dbf_tables.make_tables(folder)
        shutil.copy(os.path.join(folder, 'ORIGINAL.DBF'), os.path.join(folder, 'DAMAGED.DBF'))
        session = session_support.PtySession(folder)
        try:
            session.wait_for(session_support.FIRST_QUESTION)
            session.type('DAMAGED.DBF\r')
            session.wait_for(session_support.SECOND_QUESTION)
            session.type('NEW.DBF\r')
            session.wait_for(session_support.COUNT_QUESTION)
            session.type('%d\r' % dbf_tables.RECORD_COUNT)
            status = session.finish()
        finally:
            session.close()
    sent = len(session.raw)
    shown = len(session.transcript().replace('\n', ''))
    print('exit status              %s' % status)
    print('bytes sent to terminal   %d' % sent)
    print('characters shown         %d' % shown)
    print('bytes per character      %.2f' % (sent / shown if shown else float('nan')))
    return 0 if status == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
