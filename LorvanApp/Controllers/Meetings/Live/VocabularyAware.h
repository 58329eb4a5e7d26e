#pragma once
#include "LorvanCore/Dictation/Vocabulary.h"

namespace LorvanApp {

// A recogniser that takes the user's dictionary as it changes during a meeting. Callable from any thread.
class VocabularyAware {
public:
    virtual ~VocabularyAware() = default;
    virtual void setVocabulary(const LorvanCore::Vocabulary& vocabulary) = 0;
};

}  // namespace LorvanApp
