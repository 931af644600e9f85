"""Stand-in for the Hyprland control tool in a sway session: answers
`-j monitors|clients|activewindow|activeworkspace` in Hyprland's JSON shape,
computed from the live compositor through swaymsg. Appends each call's
arguments to $LUMENCROP_STAND_IN_RECORDS/hyprctl.log when that is set."""

import json
import os
import subprocess
import sys

# Sway's names for the wl_output transforms, in protocol order.
TRANSFORMS = ["normal", "90", "180", "270",
              "flipped", "flipped-90", "flipped-180", "flipped-270"]


def sway(kind):
    return json.loads(subprocess.run(["swaymsg", "-r", "-t", kind], check=True,
                                     capture_output=True, timeout=5).stdout)


def workspace_numbers():
    return {w["name"]: w["num"] for w in sway("get_workspaces")}


def monitors():
    numbers = workspace_numbers()
    result = []
    for index, output in enumerate(o for o in sway("get_outputs") if o.get("active")):
        mode, rect = output["current_mode"], output["rect"]
        workspace = output.get("current_workspace")
        result.append({
            "id": index,
            "name": output["name"],
            "x": rect["x"],
            "y": rect["y"],
            "width": mode["width"],
            "height": mode["height"],
            "refreshRate": mode["refresh"] / 1000,
            "scale": float(output["scale"]),
            "transform": TRANSFORMS.index(output.get("transform", "normal")),
            "activeWorkspace": {"id": numbers.get(workspace, -1), "name": workspace or ""},
            "focused": output.get("focused", False),
        })
    return result


def windows(node, workspace=None, output=None):
    """Yields (view, workspace node, output name) for every view in the tree."""
    if node.get("type") == "output":
        output = node["name"]
    if node.get("type") == "workspace":
        workspace = node
    if "shell" in node and workspace is not None and not node.get("nodes"):
        yield node, workspace, output
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from windows(child, workspace, output)


def client(view, workspace, output):
    rect = view["rect"]
    return {
        "address": hex(view["id"]),
        "mapped": True,
        "hidden": False,
        "at": [rect["x"], rect["y"]],
        "size": [rect["width"], rect["height"]],
        "workspace": {"id": workspace["num"], "name": workspace["name"]},
        "floating": view.get("type") == "floating_con",
        "monitor": output,
        "class": view.get("app_id") or "",
        "title": view.get("name") or "",
        "pid": view.get("pid", -1),
    }


def clients():
    return [client(*found) for found in windows(sway("get_tree"))
            if found[1]["name"] != "__i3_scratch"]


def activewindow():
    for found in windows(sway("get_tree")):
        if found[0].get("focused"):
            return client(*found)
    return {}


def activeworkspace():
    for w in sway("get_workspaces"):
        if w.get("focused"):
            return {"id": w["num"], "name": w["name"], "monitor": w["output"]}
    return {}


COMMANDS = {"monitors": monitors, "clients": clients,
            "activewindow": activewindow, "activeworkspace": activeworkspace}


def main(args):
    records = os.environ.get("LUMENCROP_STAND_IN_RECORDS")
    if records:
        with open(os.path.join(records, "hyprctl.log"), "a", encoding="utf-8") as log:
            log.write(json.dumps(args) + "\n")
    if len(args) != 2 or args[0] != "-j" or args[1] not in COMMANDS:
        print(f"hyprctl stand-in: unsupported arguments {args}", file=sys.stderr)
        return 1
    print(json.dumps(COMMANDS[args[1]](), indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
