#pragma once
// Start-up: the process entry hands its arguments to run_app, which builds the application
// context on a thread of its own (8 MiB stack) while the main thread waits, then runs the window
// shell: single instance first, then the window "main", the tray and the page's bridge.

namespace corvane {

// Runs the program and returns its exit code: 0 after the tray's "Sair" and for a second launch
// (which hands its arguments to the running instance), 101 when start-up fails (after one line on
// stderr, and on Windows a message box).
int run_app(int argc, char** argv);

}  // namespace corvane
