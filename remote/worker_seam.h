// What starting the receive worker needs of the platform (connection_win.cpp;
// faked in the tests).
#pragma once

// Makes the receive worker's thread without letting it run; false when no
// thread could be made.
bool CreateWorker();
// Lets the worker that CreateWorker made run.
void RunWorker();
