/*
 * Declares the command line's jobs under one signature, so that a single table can hold them all.
 * A job gets its arguments, output streams and setup through the JobCall. Operands start at
 * arguments[2], and jobs such as echoTestJob read them unchecked, so the argument count has to be
 * verified before the call.
 */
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
int showPromptJob(const JobCall& call);
int credentialStatusJob(const JobCall& call);
int obsidianJob(const JobCall& call);
int rebuildTranscriptJob(const JobCall& call);
int speakerHintsJob(const JobCall& call);
int reliabilityChecksJob(const JobCall& call);
int repairTranscriptsJob(const JobCall& call);
int devicesJob(const JobCall& call);
// This job and loadTimeJob do not return to their caller: they flush the streams and leave through
// _exit, so destructors further up the stack do not run.
int checkBackendsJob(const JobCall& call);
int loadTimeJob(const JobCall& call);
int speakerModelJob(const JobCall& call);
int segmentsJob(const JobCall& call);
int roomJob(const JobCall& call);
int echoTestJob(const JobCall& call);
int echoFollowJob(const JobCall& call);
int tapJob(const JobCall& call);
int audioProcessesJob(const JobCall& call);
int permissionsJob(const JobCall& call);
int echoSimJob(const JobCall& call);
int probeOutputJob(const JobCall& call);
int designPreviewsJob(const JobCall& call);
int testMicJob(const JobCall& call);
// Returns 2 for a refused length, but 0 even when the recording could not start.
int micStreamJob(const JobCall& call);
int windowsJob(const JobCall& call);
int watchJob(const JobCall& call);
int liveFileJob(const JobCall& call);
int recordCallJob(const JobCall& call);
int recordMeetingJob(const JobCall& call);
int benchDictationJob(const JobCall& call);

}  // namespace LorvanApp::CLI
