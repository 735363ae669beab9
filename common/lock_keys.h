// The toggle state of a lock key as the system has it (Windows).
#pragma once

// Whether the lock key `vk` (VK_CAPITAL, VK_NUMLOCK, VK_SCROLL) is toggled on now.
bool LockKeyToggled(int vk);
