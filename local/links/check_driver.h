// The availability check's drivers: which entries are checked, how their results
// are collected and counted. Portable; the threads, sockets and the please-wait
// dialog are behind check_seam.h.
#pragma once
#include <stdint.h>

#include <atomic>

extern uint8_t checkDone;                 // a full check has completed since last cleared
extern std::atomic<uint8_t> checkRunning;  // a full check is running

// The full check of every registered remote PC, with the please-wait dialog; does
// nothing while checkDone is set.
void RunAvailabilityCheck();
// The program's end, after the wait dialog has been abandoned: a full check
// still marked running lets the dialog's thread go and is running no more.
void StopAvailabilityCheck();
// Checks again the remote PCs found reachable; those that stopped answering
// are marked in silent[0..TABLE_SLOTS-1] and made not reachable. The caller
// reports each with ReportNoAnswer, and shows no further box once the attempt
// that asked has been ended inside one (README, Conventions: boxes run nested message loops).
void RecheckReachable(bool* silent);
// The box for an entry that no longer answers; returns when it has been closed.
void ReportNoAnswer(int i);
// A check worker's last act: reachable[i] when it answered, then checking[i]
// cleared with release order, which hands the entry back to the driver.
void PublishCheckResult(int i, bool answered);
