"""Reading a program's pop-up menus from the menus themselves: ui.exe's menuspy
sets a hook (tools/menuspy) that, when a window is sent WM_INITMENUPOPUP, reads
the menu inside that program (another process cannot read it under Wine) and
reports every item's id, kind and text."""
import harness


class MenuSpy:

    def __init__(self, desktop):
        if not (harness.TOOLS / "menuspy.dll").is_file():
            raise harness.HarnessError("not built (run ./scripts/build.sh): menuspy.dll")
        self.desktop = desktop
        desktop.ui.cmd("menuspy")

    def menus(self):
        """Every menu reported so far, oldest first: (owner class, [(id, text)]),
        a separator's text being None."""
        out = {}
        for line in self.desktop.ui.cmd("menulog"):
            seq, _, owner, _, position, item, separator, _, text = harness.fields(line)
            items = out.setdefault(int(seq), (owner, []))[1]
            if position != "-":
                items.append((int(item), None if separator == "1" else text))
        return [out[seq] for seq in sorted(out)]

    def open(self, cls, msg, wparam, lparam):
        """Posts the message that opens a menu to the window of class `cls`, waits
        until the menu shows; returns (menu window, its items). Exactly one menu
        must have been reported meanwhile, owned by that class."""
        before = len(self.menus())
        self.desktop.post(cls, msg, wparam, lparam)
        window = self.desktop.wait_window("#32768", visible=True)
        menus = self.menus()
        if len(menus) != before + 1:
            raise AssertionError("%d menus reported, not one" % (len(menus) - before))
        owner, items = menus[before]
        if owner != cls:
            raise AssertionError("a menu of %r, not of %r" % (owner, cls))
        return window, items
