# Prints every accessible object of the running KORVALRemote whose name
# starts with "Channel", as a screen reader sees it on the AT-SPI bus:
# name<TAB>description, one per line. Exit 1 when the program is not there.
import sys

import pyatspi


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


found = False
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != "KORVAL Remote Control":
        continue
    found = True
    for node in walk(app):
        if node.name.startswith("Channel"):
            print(f"{node.name}\t{node.description}")
sys.exit(0 if found else 1)
