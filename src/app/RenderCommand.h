#pragma once
// `orvanta --render INPUT OUTPUT [--from SECONDS] [--to SECONDS]`: renders a track with the effect
// settings of the settings file into a file whose extension gives its type, without a window or a
// display and without handing anything to a running copy. Progress goes to standard error when
// that is a terminal.
//
// Threading: the program's main thread, before anything else starts.

namespace orvanta::app {

// Runs the render and returns the exit code when the arguments ask for one (0: the file is
// complete; 1: it failed and no file was left; 2: the arguments are wrong); -1 otherwise.
int runRenderCommand(int argc, char** argv);

} // namespace orvanta::app
