#pragma once
#include "LorvanApp/CommandLine/CommandLine.h"

// The jobs of the switch table, one file each; every one returns the process's exit status.
namespace LorvanApp::CLI {

int helpJob(const JobCall& call);
int transcribeJob(const JobCall& call);
int testEndpointJob(const JobCall& call);
int testFormatsJob(const JobCall& call);
int summariseJob(const JobCall& call);
int titleJob(const JobCall& call);
int nameSpeakersJob(const JobCall& call);
int askJob(const JobCall& call);
int benchPolishJob(const JobCall& call);

}  // namespace LorvanApp::CLI
