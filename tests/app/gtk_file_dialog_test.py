"""The window's Find DB File dialog for the source database, as GTK's file chooser shows it, read through the
accessibility bus (AT-SPI): the window's program is started with no arguments in the environment
gtk_file_dialog_test.sh makes, its warning is answered, the source's Find DB File is pressed, and the dialog
that opens in FOLDER lists, with each of the window's filters, the files of FOLDER whose names end as the
filter says in any letter case, and nothing else. Picking complain.mdb there puts its path in the window's
source box.

Usage: gtk_file_dialog_test.py PROGRAM FOLDER
Exit status 0 when the dialog is as it should be, 1 otherwise, saying what was seen.
"""

import os
import subprocess
import sys
import time

import pyatspi

CAPTION = "Complaint Account Data Import Utility"
# The window's filters, the one the dialog opens with first: a name, and the endings of the files it lists in
# any letter case.
FILTERS = [("DB Files", (".mdb",)), ("SQLite Files", (".db", ".sqlite", ".sqlite3"))]
WAIT_SECONDS = 10


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(find, what):
    """find()'s first true result, asked again until it has one; a failure after WAIT_SECONDS, saying `what`
    (a function of nothing, or a text) was not there. An object that goes away while it is read counts as not
    there yet."""
    end = time.monotonic() + WAIT_SECONDS
    while True:
        try:
            found = find()
        except Exception:  # pylint: disable=broad-except
            found = None
        if found:
            return found
        if time.monotonic() > end:
            fail(what() if callable(what) else "no %s after %d s" % (what, WAIT_SECONDS))
        time.sleep(0.1)


def children(accessible):
    return [c for c in accessible if c is not None]


def descendant(root, matches, depth=40):
    if matches(root):
        return root
    if depth > 0:
        for child in children(root):
            found = descendant(child, matches, depth - 1)
            if found is not None:
                return found
    return None


def top_level(matches):
    """The first top-level object of any application on the bus that `matches`, or None."""
    for app in children(pyatspi.Registry.getDesktop(0)):
        for top in children(app):
            if matches(top):
                return top
    return None


def press(button):
    button.queryAction().doAction(0)


def top_of(accessible):
    return accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y


def listed(chooser):
    """The names in the file list of GTK's chooser, in its order: the text of the Name column."""
    table = descendant(chooser, lambda a: a.getRole() == pyatspi.ROLE_TABLE and a.name == "Files")
    if table is None:
        return None
    cells = table.queryTable()
    names = []
    for row in range(cells.nRows):
        name_cell = cells.getAccessibleAt(row, 0)  # an icon and the name
        names.append(next((c.name for c in children(name_cell) if c.name), name_cell.name))
    return names


def main():
    program, folder = sys.argv[1], sys.argv[2]
    process = subprocess.Popen([program], stdin=subprocess.DEVNULL)
    try:
        check(process, folder, os.listdir(folder))
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def check(process, folder, names):
    def running():
        if process.poll() is not None:
            fail("the program ended with status %d" % process.returncode)
        return True

    # The warning first; its OK shows the window.
    warning = wait_for(lambda: running() and top_level(lambda t: t.getRole() == pyatspi.ROLE_ALERT),
                       "warning box")
    press(descendant(warning, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "OK"))
    window = wait_for(lambda: running() and top_level(lambda t: t.name == CAPTION), "window")

    # Two Find DB File buttons: the source's is the upper one.
    def find_buttons():
        buttons = [c for c in children(window)
                   if c.getRole() == pyatspi.ROLE_PUSH_BUTTON and c.name == "Find DB File"]
        if len(buttons) != 2 or not all(top_of(b) > 0 for b in buttons):
            return None  # not laid out yet
        return sorted(buttons, key=top_of)
    source_button = wait_for(find_buttons, "two Find DB File buttons shown")[0]
    press(source_button)

    chooser = wait_for(lambda: running() and top_level(lambda t: t.getRole() == pyatspi.ROLE_FILE_CHOOSER),
                       "GTK file chooser (Qt's own dialog has none)")
    if chooser.name != "Find Database":
        fail("the file chooser is captioned %r" % chooser.name)
    filter_box = descendant(chooser, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX)
    if filter_box is None or filter_box.name.strip() != FILTERS[0][0]:
        fail("the chosen filter is %r, not %s" % (filter_box.name if filter_box else None, FILTERS[0][0]))

    # Each filter as the operator picks it, then the first again. GTK fills the list as it reads the folder:
    # the files it should list, or what it lists in the end.
    for name, endings in FILTERS + FILTERS[:1]:
        if filter_box.name.strip() != name:
            press(descendant(filter_box,
                             lambda a, n=name: a.getRole() == pyatspi.ROLE_MENU_ITEM and a.name.strip() == n))
        shown = sorted(n for n in names if n.lower().endswith(endings))
        seen = [None]

        def lists_them():
            running()
            seen[0] = listed(chooser)
            return filter_box.name.strip() == name and seen[0] is not None and sorted(seen[0]) == shown
        wait_for(lists_them, lambda: "with %s, the dialog lists %s in %s; it should list %s"
                 % (filter_box.name.strip(), seen[0], folder, shown))
        print("ok: with %s, the dialog lists %s" % (name, seen[0]), flush=True)

    # Picking complain.mdb hands its path to the window.
    table = descendant(chooser, lambda a: a.getRole() == pyatspi.ROLE_TABLE and a.name == "Files")
    table.queryTable().addRowSelection(seen[0].index("complain.mdb"))
    press(descendant(chooser, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Open"))
    picked = os.path.join(folder, "complain.mdb")

    def source_box_text():
        boxes = [c for c in children(window) if c.getRole() == pyatspi.ROLE_TEXT]
        box = min(boxes, key=lambda b: abs(top_of(b) - top_of(source_button)))
        return box.queryText().getText(0, -1) == picked
    wait_for(lambda: running() and source_box_text(), "source box reading " + picked)
    print("ok: picking complain.mdb puts %s in the source box" % picked, flush=True)


if __name__ == "__main__":
    main()
