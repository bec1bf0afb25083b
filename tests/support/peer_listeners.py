"""The command line shared by the test peers: one plain listener and one per "--tls NAME:CERT:KEY"."""

import sys


def listeners(args):
    """[("plain", None), (NAME, (CERT, KEY)), ...] from the peer's arguments."""
    found = [("plain", None)]
    while args:
        option, value = args[0], args[1]
        args = args[2:]
        if option != "--tls":
            sys.exit("unknown option " + option)
        name, cert, key = value.split(":")
        found.append((name, (cert, key)))
    return found


def announce(ports):
    """Tells the test the ports, as "ports NAME=PORT ...", once every listener is up."""
    print("ports " + " ".join("%s=%d" % pair for pair in ports), flush=True)
