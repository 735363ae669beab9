// The release of this PC's platform calls on Windows. The seam's declarations
// of the programs' own functions meet the Windows ones here, so that the build
// fails where they part.
#include "release_seam.h"

#include "hook_library_win.h"
#include "platform_win.h"

void InjectLeftButtonUp() { mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0); }

int ShowCursorStep(bool show) { return ShowCursor(show ? TRUE : FALSE); }
