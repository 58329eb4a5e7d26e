#pragma once
#include "LorvanApp/CommandLine/CommandLine.h"

namespace LorvanApp {

// The command line's collaborators over the application's settings and models folder: the
// composition root's part for the jobs, which reach for no shared instance themselves.
CommandLineSetup commandLineSetup();

}  // namespace LorvanApp
