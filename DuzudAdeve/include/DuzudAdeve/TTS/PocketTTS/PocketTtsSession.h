#pragma once
#include <memory>
#include <string>
#include <thread>

#include "DuzudAdeve/TTS/PocketTTS/PocketTtsSynthesizer.h"

namespace DuzudAdeve {

// A long-lived PocketTTS synthesis: texts handed in one after another, from any thread, come out as one
// stream of frames. Every chunk of every text starts from the voice alone, while the audio decoder's
// state and the random generator run on, so the session's audio is one continuous stream. Made (and
// started) by PocketTtsManager::makeSession; a generation thread of its own speaks the texts in order.
class PocketTtsSession : public std::enable_shared_from_this<PocketTtsSession> {
public:
    // cancel(), then the generation thread is joined.
    ~PocketTtsSession();
    PocketTtsSession(const PocketTtsSession&) = delete;
    PocketTtsSession& operator=(const PocketTtsSession&) = delete;

    // The frames, each with its text's utterance index (non-blank texts from 0). Read by one consumer:
    // the stream keeps the session alive while it is held, and dropping it cancels the generation. It
    // ends after finish() once every queued text is spoken, or after cancellation; it ends with the
    // error of a chunk that failed (texts still queued are not spoken).
    PocketTtsSynthesizer::FrameStream frames();
    // Queues a text and returns at once; after finish() or cancel() the text is dropped.
    void enqueue(std::string text);
    // No more text: what is queued is still spoken, then the frame stream ends.
    void finish();
    // Stops before the next text, chunk or frame step (a model call under way runs to its end), closes
    // the queue and waits for the generation to end. The frame stream ends without an error.
    void cancel();

private:
    struct Core;
    explicit PocketTtsSession(std::shared_ptr<Core> core);
    void start();
    std::shared_ptr<Core> core_;
    std::jthread generation_;
    friend struct PocketTtsSessionInternals;
};

}  // namespace DuzudAdeve
