/*
 * Stands between a caller and an engine: it checks a request, runs the engine and, when the engine
 * refuses the text for its length, cuts the text in two and joins the results. `speak` does the
 * checks once and passes on to `speakPieces`, which calls itself for each half until the pieces
 * are accepted or cannot be cut further. `speakWhole`, `refusesLength` and `pauseSeconds` are the
 * points where an engine's behaviour enters. A stop request takes precedence over both results and
 * errors and surfaces as a CancellationError.
 */
#include "DuzudAdeve/src/TTS/SynthesizerDoor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "DuzudAdeve/TTS/TTSError.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

// A new field needs an entry here and a line in requestedFields: without the first its refusal
// names it "?", without the second it is never refused.
constexpr std::array fieldNames{
    std::pair{SynthesisField::voice, "voice"},
    std::pair{SynthesisField::voiceFile, "voiceFile"},
    std::pair{SynthesisField::language, "language"},
    std::pair{SynthesisField::speed, "speed"},
    std::pair{SynthesisField::seed, "seed"},
    std::pair{SynthesisField::referenceAudio, "referenceAudio"},
    std::pair{SynthesisField::referenceText, "referenceText"},
    std::pair{SynthesisField::textIsPhonemes, "textIsPhonemes"},
    std::pair{SynthesisField::textIsTokenIds, "textIsTokenIds"},
    std::pair{SynthesisField::styleAlpha, "styleAlpha"},
    std::pair{SynthesisField::styleBeta, "styleBeta"},
    std::pair{SynthesisField::steps, "steps"},
    std::pair{SynthesisField::silenceSeconds, "silenceSeconds"},
    std::pair{SynthesisField::temperature, "temperature"},
    std::pair{SynthesisField::topK, "topK"},
    std::pair{SynthesisField::topP, "topP"},
    std::pair{SynthesisField::minP, "minP"},
    std::pair{SynthesisField::repetitionPenalty, "repetitionPenalty"},
    std::pair{SynthesisField::cfgWeight, "cfgWeight"},
};

// The white space a blank text may hold, as UTF-8.
constexpr std::array<std::string_view, 9> spaces{" ", "\t", "\n", "\r", "\v", "\f", "\xc2\xa0", "\xe3\x80\x80",
                                                 "\xe2\x80\x8b"};

// Gives the byte length of the blank at `at`, or 0 for none, so that callers can step over blanks
// of several bytes. `at` may equal the text's size but not exceed it, as `substr` would throw.
std::size_t spaceAt(std::string_view text, std::size_t at) {
    for (auto space : spaces) {
        if (text.substr(at, space.size()) == space) return space.size();
    }
    return 0;
}

// Marks that end a sentence when white space or the text's end follows ("3.5" and "e.g.x" are no end),
// and the CJK marks that end one whatever follows.
constexpr std::array<std::string_view, 4> sentenceEnds{".", "!", "?", "\xe2\x80\xa6"};
constexpr std::array<std::string_view, 3> cjkSentenceEnds{"\xe3\x80\x82", "\xef\xbc\x81", "\xef\xbc\x9f"};
// These need a blank or the text's end behind them, so the comma in "1,000" is no boundary.
constexpr std::array<std::string_view, 5> clauseMarks{",", ";", ":", "\xe2\x80\x94", "\xe2\x80\x93"};
constexpr std::array<std::string_view, 4> cjkClauseMarks{"\xe3\x80\x81", "\xef\xbc\x8c", "\xef\xbc\x9b",
                                                         "\xef\xbc\x9a"};

// The rank of the boundary right after `at`'s mark (0 sentence, 1 clause, 2 blank) and the mark's length.
std::optional<std::pair<int, std::size_t>> boundaryAt(std::string_view text, std::size_t at) {
    const auto followedBySpace = [&](std::size_t length) {
        // The end of the text counts as a blank, so a final mark is still recognised.
        return at + length >= text.size() || spaceAt(text, at + length) > 0;
    };
    for (auto mark : cjkSentenceEnds) {
        if (text.substr(at, mark.size()) == mark) return std::pair{0, mark.size()};
    }
    for (auto mark : sentenceEnds) {
        if (text.substr(at, mark.size()) == mark && followedBySpace(mark.size())) return std::pair{0, mark.size()};
    }
    // A newline is also in `spaces`; tested here first it ranks as a sentence end instead of a
    // mere blank.
    if (text[at] == '\n') return std::pair{0, std::size_t{1}};
    for (auto mark : cjkClauseMarks) {
        if (text.substr(at, mark.size()) == mark) return std::pair{1, mark.size()};
    }
    for (auto mark : clauseMarks) {
        if (text.substr(at, mark.size()) == mark && followedBySpace(mark.size())) return std::pair{1, mark.size()};
    }
    if (const auto space = spaceAt(text, at)) return std::pair{2, space};
    return std::nullopt;
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto space = spaceAt(text, begin);
        if (space == 0) break;
        begin += space;
    }
    std::size_t end = text.size();
    while (end > begin) {
        bool cut = false;
        // Blanks differ in byte length, so each one is tried as a suffix of what is left. The size
        // test keeps the cut from reaching back past `begin`.
        for (auto space : spaces) {
            if (end - begin >= space.size() && text.substr(end - space.size(), space.size()) == space) {
                end -= space.size();
                cut = true;
                break;
            }
        }
        if (!cut) break;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

const char* synthesisFieldName(SynthesisField field) {
    for (const auto& [value, name] : fieldNames) {
        if (value == field) return name;
    }
    // Reached only for a field without an entry in the table.
    return "?";
}

// An optional counts as requested once it holds a value, whatever that value is, and a flag only
// when true. The order of the calls below decides which field `speak` names when several cannot be
// honoured.
std::vector<SynthesisField> requestedFields(const SynthesisRequest& request) {
    std::vector<SynthesisField> fields;
    const auto add = [&](bool set, SynthesisField field) {
        if (set) fields.push_back(field);
    };
    add(request.voice.has_value(), SynthesisField::voice);
    add(request.voiceFile.has_value(), SynthesisField::voiceFile);
    add(request.language.has_value(), SynthesisField::language);
    // Speed is a plain number, so it counts only when it differs from 1; an explicit 1.0 looks the
    // same as none.
    add(request.speed != 1.0f, SynthesisField::speed);
    add(request.seed.has_value(), SynthesisField::seed);
    add(request.referenceAudio.has_value(), SynthesisField::referenceAudio);
    add(request.referenceText.has_value(), SynthesisField::referenceText);
    add(request.textIsPhonemes, SynthesisField::textIsPhonemes);
    add(request.textIsTokenIds, SynthesisField::textIsTokenIds);
    add(request.styleAlpha.has_value(), SynthesisField::styleAlpha);
    add(request.styleBeta.has_value(), SynthesisField::styleBeta);
    add(request.steps.has_value(), SynthesisField::steps);
    add(request.silenceSeconds.has_value(), SynthesisField::silenceSeconds);
    add(request.temperature.has_value(), SynthesisField::temperature);
    add(request.topK.has_value(), SynthesisField::topK);
    add(request.topP.has_value(), SynthesisField::topP);
    add(request.minP.has_value(), SynthesisField::minP);
    add(request.repetitionPenalty.has_value(), SynthesisField::repetitionPenalty);
    add(request.cfgWeight.has_value(), SynthesisField::cfgWeight);
    return fields;
}

bool isBlankText(const std::string& text) { return trimmed(text).empty(); }

std::optional<std::pair<std::string, std::string>> splitNearMiddle(const std::string& text) {
    const std::string_view view(text);
    // Positions and the middle are measured in bytes, so in mixed scripts the halves may differ in
    // characters.
    const double middle = static_cast<double>(text.size()) / 2;
    // best[rank]: the cut (end of the first piece, start of the second) nearest the middle.
    std::array<std::optional<std::pair<std::size_t, std::size_t>>, 3> best;
    for (std::size_t at = 0; at < view.size(); ++at) {
        if ((static_cast<unsigned char>(view[at]) & 0xC0) == 0x80) continue;  // inside a character
        const auto boundary = boundaryAt(view, at);
        if (!boundary) continue;
        const auto [rank, length] = *boundary;
        // The mark stays with the first piece, a blank with neither.
        const std::size_t end = rank == 2 ? at : at + length;
        const std::size_t start = at + length;
        // Both pieces must hold something to speak. This also makes each of them shorter than the
        // whole, which is what ends the recursion in speakPieces.
        if (trimmed(view.substr(0, end)).empty() || trimmed(view.substr(start)).empty()) continue;
        auto& slot = best[static_cast<std::size_t>(rank)];
        const auto distance = [&](std::size_t cut) { return std::abs(static_cast<double>(cut) - middle); };
        // The strict comparison keeps the earlier of two cuts that are equally far from the
        // middle.
        if (!slot || distance(end) < distance(slot->first)) slot = std::pair{end, start};
    }
    // The slots are read in rank order: sentence, clause, blank.
    for (const auto& cut : best) {
        if (cut) return std::pair{trimmed(view.substr(0, cut->first)), trimmed(view.substr(cut->second))};
    }
    return std::nullopt;
}

SynthesizerDoor::SynthesizerDoor(std::string name, std::initializer_list<SynthesisField> honoured)
    : name_(std::move(name)), honoured_(honoured) {}

// With false, speakPieces passes every engine error on and never splits the text.
bool SynthesizerDoor::refusesLength(const std::exception&) const { return false; }

// With 0 the halves are joined without silence between them.
float SynthesizerDoor::pauseSeconds(const SynthesisRequest&) const { return 0.0f; }

SynthesizedSpeech SynthesizerDoor::speak(const SynthesisRequest& request, std::stop_token stop) {
    if (isBlankText(request.text)) throw TTSError::processingFailed("nothing to speak: the text is blank");
    // Each has_value() adds 0 or 1, so the sum is the number of voice sources given; none at all
    // is accepted.
    if ((request.voice.has_value() + request.voiceFile.has_value() + request.referenceAudio.has_value()) > 1) {
        throw TTSError::processingFailed("a request takes its voice from one of voice, voiceFile and referenceAudio");
    }
    // A field the engine does not list ends the request with an error instead of being ignored
    // silently.
    for (auto field : requestedFields(request)) {
        if (std::find(honoured_.begin(), honoured_.end(), field) == honoured_.end()) {
            throw TTSError::processingFailed("the " + name_ + " engine cannot honour a request's " +
                                             synthesisFieldName(field));
        }
    }
    return speakPieces(request, stop);
}

SynthesizedSpeech SynthesizerDoor::speakPieces(const SynthesisRequest& request, std::stop_token stop) {
    // This runs again for every piece, so a stop that arrives during the first half keeps the
    // second from starting.
    if (stop.stop_requested()) throw platform::CancellationError();
    std::exception_ptr refusal;
    try {
        auto speech = speakWhole(request, stop);
        // What an engine made before it saw the stop is not a finished synthesis.
        if (stop.stop_requested()) throw platform::CancellationError();
        return speech;
    } catch (const platform::CancellationError&) {
        // This handler must stand before the general one, so that a cancellation is never taken
        // for a refused length and answered with a split.
        throw;
    } catch (const std::exception& error) {
        // Once a stop is requested, whatever error the engine raised is reported as a
        // cancellation.
        if (stop.stop_requested()) throw platform::CancellationError();
        if (!refusesLength(error)) throw;
        // Kept beyond the handler because the caller must get the engine's own error if the text
        // turns out to have no place to cut.
        refusal = std::current_exception();
    }
    const auto halves = splitNearMiddle(request.text);
    if (!halves) std::rethrow_exception(refusal);
    // Both halves are copies of the request and differ from it only in their text, so voice, seed
    // and all other settings carry over.
    auto first = request;
    first.text = halves->first;
    auto second = request;
    second.text = halves->second;
    auto speech = speakPieces(first, stop);
    // The halves run one after the other; if this one throws, the samples of the first are
    // discarded.
    auto rest = speakPieces(second, stop);
    // A negative pause is raised to 0 before it becomes an unsigned count. For example, 0.25 s at
    // 24000 samples a second gives 6000 zeros. The rate is that of the first half, which the
    // joined speech keeps.
    const auto pause = static_cast<std::size_t>(std::lround(std::max(0.0f, pauseSeconds(request)) *
                                                            static_cast<float>(speech.sampleRate)));
    speech.samples.insert(speech.samples.end(), pause, 0.0f);
    speech.samples.insert(speech.samples.end(), rest.samples.begin(), rest.samples.end());
    // Each piece's account follows a line with its text; a piece split again has its pieces' lines.
    const auto named = [](SynthesizedSpeech& piece, const std::string& text) {
        // A leading "piece" line shows that this half was itself split and is already labelled. If
        // A stays whole and B is split into B1 and B2, the account lists A, B1 and B2, with no
        // line for B.
        if (piece.details.empty() || piece.details.front().first != "piece") {
            piece.details.insert(piece.details.begin(), {"piece", text});
        }
    };
    named(speech, first.text);
    named(rest, second.text);
    speech.details.insert(speech.details.end(), rest.details.begin(), rest.details.end());
    return speech;
}

}  // namespace DuzudAdeve
