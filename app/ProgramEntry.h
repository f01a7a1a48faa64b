#pragma once

// The program entry: single instance, then the main window and the event
// loop. Returns the process exit status.
int ZelkaMain(int argc, char** argv);

// In a second copy: asks the running copy of the same executable to show its
// window. True when a window of this program answered.
bool NotifyRunningInstance();
