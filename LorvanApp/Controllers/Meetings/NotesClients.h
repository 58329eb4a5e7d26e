#pragma once
#include "LorvanCore/Questions/NotesModel.h"

namespace LorvanApp {

// The notes job's clients over the language-model client: one per attempt, with the token saved for
// the endpoint's host (none for another program on this computer), the log file for the fallback line
// and the system's time.
LorvanCore::NotesModel::Seams notesClients();

}  // namespace LorvanApp
