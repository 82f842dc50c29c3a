// Seam for tests: the sticky shutdown of BeginShutdown made undone, so one
// test process can close many dialogs. The program itself never calls it.
#pragma once

// Clears the shutdown and forgets any signal seen, so the next signal again
// begins a shutdown instead of ending the process.
void ResetShutdownForTesting();
