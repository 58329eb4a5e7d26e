#pragma once
#include "LorvanVirel/ParakeetDownload.h"

namespace LorvanApp {

class DictationController;
class DictationPillModel;

// What the dictation pill shows, taken from the controller's published values and the speech model's
// download: a download bar only inside a notice while the model downloads.
void feedDictationPill(const DictationController& controller, const LorvanVirel::ParakeetDownload::Stage& download,
                       DictationPillModel& pill);

}  // namespace LorvanApp
