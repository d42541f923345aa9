"""Test support: the calls an strace log records (strace -f -qq -xx -o LOG), as the fault
matrices read them to pick the calls they fail: each call by its place among the process's
calls of that name, as `strace -e inject=NAME:when=PLACE` counts them."""

import re

CALL = re.compile(r'^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+|\?)')


def hex_bytes(text):
    """The bytes of an strace string argument printed with -xx."""
    return bytes(int(pair, 16) for pair in re.findall(r'\\x([0-9a-f]{2})', text))


def traced_calls(trace, names):
    """(name, place among the calls of that name, arguments, result) for each call of
    `names` in the log, in order."""
    counts = {name: 0 for name in names}
    for line in trace.splitlines():
        match = CALL.match(line)
        if not match or match.group(1) not in counts:
            continue
        name, arguments, result = match.groups()
        counts[name] += 1
        yield name, counts[name], arguments, result


def opened_path(arguments):
    """The path an openat call names, as text (its bytes read as Latin-1)."""
    quoted = re.search(r'"([^"]*)"', arguments)
    return hex_bytes(quoted.group(1)).decode('latin-1') if quoted else ''


def descriptor_result(result):
    """The descriptor a call gave back, or None where it failed."""
    return int(result) if result.lstrip('-').isdigit() and int(result) >= 0 else None


def descriptor_argument(arguments):
    """The descriptor a call's first argument names."""
    return int(arguments.split(',')[0])
