// What the availability check's drivers need from the platform. Supplied by
// check_worker_win.cpp and wait_dialog_win.cpp on Windows; faked by the unit tests.
#pragma once

// Starts the thread that runs the please-wait dialog.
void StartWaitDialog();
// Shows the please-wait dialog if it exists by now.
void ShowWaitDialog();
// Ends the please-wait dialog, also one whose thread creates it only later, and
// releases the dialog's thread.
void EndWaitDialog();
// Releases the handle of the please-wait dialog's thread, if one is held; also
// when that thread has reported its end (MSG_WORKER_DONE).
void ReleaseWaitThread();
// Starts the check worker of entry i; false when it cannot be started.
bool StartCheckWorker(int i);
// Releases the worker handle of entry i, if one is held.
void ReleaseCheckWorker(int i);
void PauseMilliseconds(unsigned milliseconds);
// An error message box; returns when the user has closed it.
void ShowCheckError(const char* text);
