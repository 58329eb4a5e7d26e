/*
 * Decides whether a dictation is rewritten by an endpoint or passed through, and words that
 * decision for the user. The explanation takes both the configured and the resolved kind, because
 * a fallback needs a different sentence from a deliberate choice.
 */
#include "LorvanCore/Polishing/PolishRouter.h"

#include "platform/foundation/PlatformWording.h"

namespace LorvanCore {

PolishBackendKind PolishRouter::resolve(PolishBackendKind backend, Capabilities capabilities) {
    // Both conditions must hold; every other combination ends in passthrough.
    if (backend == PolishBackendKind::endpoint && capabilities.endpointConfigured) return PolishBackendKind::endpoint;
    return PolishBackendKind::passthrough;
}

std::string PolishRouter::explain(PolishBackendKind configured, PolishBackendKind resolved, bool endpointIsLocal) {
    std::string_view sentence;
    // The configured kind matters only in this branch, and endpointIsLocal only in the other,
    // where it decides what is said about data leaving the machine.
    if (resolved == PolishBackendKind::passthrough) {
        sentence = configured == PolishBackendKind::passthrough
                       ? "No polishing. Whisper's transcription is inserted unchanged, including any fillers and "
                         "repetitions. Everything stays on this Mac."
                       : "No endpoint is configured, so Whisper's transcription is inserted unchanged. Configure an "
                         "endpoint under Models to enable polishing.";
    } else {
        sentence = endpointIsLocal
                       ? "A language model running on this Mac rewrites each dictation — it removes fillers by meaning "
                         "and shapes the text into an email, a list or a short message on its own. Nothing leaves the "
                         "machine."
                       : "The configured endpoint rewrites each dictation — it removes fillers by meaning and shapes "
                         "the text into an email, a list or a short message on its own. What you dictate is sent to "
                         "that server.";
    }
    // All four sentences pass through here, so a new one needs no platform wording of its own.
    return platform::PlatformWording::apply(sentence);
}

}  // namespace LorvanCore
