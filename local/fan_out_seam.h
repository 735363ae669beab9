// What the sender and the send threads ask of the platform: a wake-up each
// thread can sleep on, and the stamp's test point. Supplied by
// fan_out_seam_win.cpp on Windows; by the unit tests' fakes natively.
#pragma once
#include <stdint.h>

// WAKE_SENDER: the sender, for input; WAKE_ROOM: the sender, for room in (or the
// end of) a send thread's queue; WAKE_SEND_THREAD + t: send thread t.
enum : int { WAKE_SENDER = 0, WAKE_ROOM = 1, WAKE_SEND_THREAD = 2 };

// Platform side: makes the wakes; called before the sender starts.
void PrepareWakes();
// A wake that comes while its thread is awake is kept, and ends its next sleep at once.
void WakeThread(int point);
// Sleeps until the point's wake, or at most `ms` milliseconds (WAKE_FOREVER: no limit).
constexpr uint32_t WAKE_FOREVER = 0xFFFFFFFF;
void SleepUntilWoken(int point, uint32_t ms = WAKE_FOREVER);
// Between a control event's stamp and its push (sender.cpp), on the GUI
// thread: nothing on Windows; the unit tests' fakes hold the GUI thread there
// to show that input queued in between still comes after the event.
void ControlStamped();
