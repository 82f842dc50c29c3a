"""Runs one whole job of the real brevant through AT-SPI alone, as a screen
reader user's tools would: no mouse and no key. Checks what the main window
and the closing box show to assistive technology on the way, and writes the
trees it saw to OUTPUT_DIR (main-window.txt, closing-box.txt).

Usage: atspi_job.py FOLDER OUTPUT_DIR
Every wait is bounded; a failure exits 1 with what went wrong.
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The interface getters are deprecated in favour of the same calls on the
# object; both work on Debian 12's bindings.
warnings.simplefilter("ignore", DeprecationWarning)

folder, out = sys.argv[1], sys.argv[2]
CHOOSER_TITLE = "Please select a folder for storing received files :"
events = []


def fail(message):
    print(f"atspi: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(what, predicate, seconds):
    """Services AT-SPI's events until predicate() gives a value."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except GLib.Error:
            value = None  # the tree changed under the walk (a window closing): look again
        if value:
            return value
        if not context.iteration(False):
            time.sleep(0.02)
    fail(f"timed out waiting for {what}")


def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def walk(node):
    yield node
    for child in children(node):
        if child is not None:
            yield from walk(child)


def find(root, role, name=None, editable=False):
    for node in walk(root):
        if node.get_role() != role:
            continue
        if name is not None and node.get_name() != name:
            continue
        if editable and not node.get_state_set().contains(Atspi.StateType.EDITABLE):
            continue
        return node
    return None


SHOWN_STATES = ("focusable", "focused", "showing", "sensitive", "editable", "modal")


def describe(node, depth=0):
    states = [s.value_nick for s in node.get_state_set().get_states() if s.value_nick in SHOWN_STATES]
    line = f"{'  ' * depth}{node.get_role_name()} '{node.get_name()}'"
    value = node.get_value_iface()
    if value is not None:
        line += f" value={value.get_current_value():g}"
    labelled = [r for r in node.get_relation_set() if r.get_relation_type() == Atspi.RelationType.LABELLED_BY]
    if labelled:
        line += f" labelled-by '{labelled[0].get_target(0).get_name()}'"
    lines = [line + (f" [{' '.join(states)}]" if states else "")]
    for child in children(node):
        if child is not None:
            lines.extend(describe(child, depth + 1))
    return lines


def press(node):
    action = node.get_action_iface()
    if action is None:
        fail(f"'{node.get_name()}' has no action")
    for i in range(action.get_n_actions()):
        if action.get_action_name(i) in ("Press", "press", "click"):
            action.do_action(i)
            return
    action.do_action(0)


def record(event):
    try:
        source = event.source
        events.append((event.type, source.get_role_name(), source.get_name(), event.detail1))
    except GLib.Error:
        pass  # an object gone by the time its event is read: a closed chooser's


listener = Atspi.EventListener.new(record)
listener.register("object:property-change:accessible-name")
listener.register("object:property-change:accessible-value")


def application():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app is not None and app.get_name() == "brevant":
            return app
    return None


app = wait_for("the program on the accessibility bus", application, 30)
dialog = wait_for("the main window as a dialog", lambda: find(app, Atspi.Role.DIALOG, "Tessaline..."), 30)

picture = find(dialog, Atspi.Role.IMAGE, "Product picture")
cd_button = find(dialog, Atspi.Role.PUSH_BUTTON, "Download Product CD")
bar = find(dialog, Atspi.Role.PROGRESS_BAR)
if picture is None:
    fail("no image named 'Product picture':\n" + "\n".join(describe(dialog)))
if cd_button is None or bar is None:
    fail("no CD button or no progress bar:\n" + "\n".join(describe(dialog)))
before = describe(dialog)

press(cd_button)
chooser = wait_for("the folder chooser", lambda: find(app, Atspi.Role.DIALOG, CHOOSER_TITLE), 30)
field = wait_for("the chooser's editable name field", lambda: find(chooser, Atspi.Role.TEXT, editable=True), 10)
if not field.get_editable_text_iface().set_text_contents(folder):
    fail("the name field refused the folder")
choose = find(chooser, Atspi.Role.PUSH_BUTTON, "Choose")
if choose is None:
    fail("the chooser has no 'Choose' button:\n" + "\n".join(describe(chooser)))
press(choose)

box = wait_for("the closing box as an alert", lambda: find(app, Atspi.Role.ALERT), 90)
box_tree = describe(box)
if find(box, Atspi.Role.LABEL, "Download complete") is None:
    fail("the box does not read 'Download complete':\n" + "\n".join(box_tree))
ok = find(box, Atspi.Role.PUSH_BUTTON, "OK")
if ok is None:
    fail("the box has no OK button")
press(ok)
wait_for("the box to close", lambda: find(app, Atspi.Role.ALERT) is None, 10)
wait_for("the buttons enabled again",
         lambda: cd_button.get_state_set().contains(Atspi.StateType.SENSITIVE), 10)
after = describe(dialog)

# What a screen reader heard while the job ran.
bar_names = [name for kind, role, name, _ in events
             if kind.startswith("object:property-change:accessible-name") and role == "progress bar"]
bar_values = [detail for kind, role, _, detail in events
              if kind.startswith("object:property-change:accessible-value") and role == "progress bar"]
if not any(name.startswith("File: ") for name in bar_names):
    fail(f"the progress bar never announced the status line as its name: {events}")
if not bar_values:
    fail(f"the progress bar never announced a value change: {events}")

with open(f"{out}/main-window.txt", "w", encoding="utf-8") as f:
    f.write("before the job:\n" + "\n".join(before) + "\n\nafter the job:\n" + "\n".join(after) + "\n")
with open(f"{out}/closing-box.txt", "w", encoding="utf-8") as f:
    f.write("\n".join(box_tree) + "\n")
print(f"atspi: whole job done; the bar announced {len(bar_names)} names and {len(bar_values)} values")
