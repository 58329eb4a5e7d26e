/*
 * Holds two compile-time tables of old and new wording and two static lookups over them. `text`
 * takes a whole message, or one fixed piece of a composed one, and swaps it only when a row of
 * `texts` equals it byte for byte; `apply` searches a longer text for the `phrases` and rewrites
 * every occurrence. Neither consults the other's table, so a text that may need both must go
 * through `text` first: `apply` would turn "this Mac" inside a key into "this computer", and that
 * row would no longer match. There is no mutable state, so calls need no locking.
 */
#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// User-visible texts whose first wording names something of the desktop the application was first
// written for (its frameworks, package manager, settings application), and what they say here
// instead. Every such replacement is in this one table, so each one is deliberate and tests can read
// them.
struct PlatformWording {
    // Everything below is static, so an object would carry no state; the deleted constructor makes
    // `PlatformWording wording;` a compile error and leaves `PlatformWording::text(...)` as the
    // way in. The tables are static constexpr members, which are implicitly inline, so many source
    // files can include this header without a second definition at link time. Both columns are
    // views of string literals, which live as long as the program. A row that pointed at anything
    // shorter-lived would not compile as a constant, so a replacement handed out from here cannot
    // dangle.
    PlatformWording() = delete;

    // Whole texts (or the fixed start of a composed text), matched exactly.
    static constexpr std::pair<std::string_view, std::string_view> texts[] = {
        // Speech package.
        {"Failed to compile CoreML models.", "Failed to load the ONNX Runtime models."},
        {"Failed to allocate ANE-aligned memory.", "Failed to allocate aligned memory."},
        {"Failed to load Parakeet CoreML models.", "Failed to load Parakeet ONNX Runtime models."},
        {"CoreML model compilation failed after recovery attempts.",
         "ONNX Runtime model loading failed after recovery attempts."},
        {"Encoder ANE program failed to instantiate: ", "Encoder model failed to instantiate: "},
        {"Failed to load G2P CoreML model: ", "Failed to load G2P ONNX Runtime model: "},
        {"Loaded G2P CoreML models", "Loaded G2P ONNX Runtime models"},
        {"Loading PocketTTS CoreML models (language=", "Loading PocketTTS ONNX Runtime models (language="},
        {") language pack from HuggingFace (", ") language pack from the model hub ("},
        {" from HuggingFace (", " from the model hub ("},
        {"Failed to load multilingual G2P CoreML model: ", "Failed to load multilingual G2P ONNX Runtime model: "},
        {"Loaded multilingual G2P CoreML models from ", "Loaded multilingual G2P ONNX Runtime models from "},
        {"Failed to initialize HuggingFace tokenizer: ", "Failed to initialize tokenizer: "},
        {"Failed to load offline Sortformer model from HuggingFace",
         "Failed to load offline Sortformer model from the model hub"},
        {"Offline Sortformer model loaded from HuggingFace in ", "Offline Sortformer model loaded from the model hub in "},
        {"HF download completed but mlmodelc missing at ", "The model hub download completed but the model is missing at "},
        {"Expected HF path: ", "Expected path on the model hub: "},
        {"Probs innermost stride must be 1. CoreML model produced strides: ",
         "Probs innermost stride must be 1. The model produced strides: "},
        {"Downloading FSMN-VAD models from HuggingFace...", "Downloading FSMN-VAD models from the model hub..."},
        {"Downloading CAM++ models from HuggingFace...", "Downloading CAM++ models from the model hub..."},
        {"Downloading Paraformer models from HuggingFace...", "Downloading Paraformer models from the model hub..."},
        {"Downloading SenseVoice models from HuggingFace...", "Downloading SenseVoice models from the model hub..."},
        {"Loading Sortformer models from HuggingFace...", "Loading Sortformer models from the model hub..."},
        {"Downloading Sortformer models from HuggingFace from bundle: ",
         "Downloading Sortformer models from the model hub from bundle: "},
        {"Failed to load Sortformer models from HuggingFace", "Failed to load Sortformer models from the model hub"},
        {"Sortformer models loaded from HuggingFace in ", "Sortformer models loaded from the model hub in "},
        {"GB device with .cpuOnly to avoid the multi-minute ANE compile hang (issue #726). Use "
         "SortformerConfig.precision = .palettized for an ANE-friendly ~330MB build, or pass computeUnits "
         "explicitly to override.",
         "GB machine on the CPU only, where a model this large runs best on a small machine. Use the palettized "
         "precision for the smaller ~330MB build, or pass computeUnits explicitly to override."},
        {"Sortformer config mismatch — diarizer config does not match the loaded model. This produces incorrect "
         "and much slower diarization (issue #726). diarizer",
         "Sortformer config mismatch — diarizer config does not match the loaded model. This produces incorrect "
         "diarization, and the model refuses chunks of other shapes. diarizer"},
        {"vDSP.FFT setup failed for n=", "FFT setup failed for n="},
        {"Loading CoreML models from ", "Loading models from "},
        {"Loading Nemotron CoreML models from ", "Loading Nemotron models from "},
        {"Loading Nemotron multilingual CoreML models from ", "Loading Nemotron multilingual models from "},
        {"Loading Parakeet Unified CoreML models from ", "Loading Parakeet Unified models from "},
        {"Loading Parakeet Unified offline CoreML models from ", "Loading Parakeet Unified offline models from "},
        {"int8 unified encoder failed to load. On some A-series chips (A16 verified) it cannot build an execution "
         "plan on any compute unit even from an intact download \u2014 retry with encoderPrecision: .fp16 (issue "
         "#828). Underlying error: ",
         "int8 unified encoder failed to load. The runtime could not build an execution plan for it even from an "
         "intact download \u2014 retry with encoderPrecision: .fp16. Underlying error: "},
        {"Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 the ANE program did not "
         "instantiate (see CoreML ANEProgramProcessRequestDirect status=0x12). This is the iPadOS cold-start failure "
         "in issue #739; re-download or update the encoder model.",
         "Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 ONNX Runtime ran the encoder but "
         "it produced nothing; re-download or update the encoder model."},
        {") from HuggingFace...", ") from the model hub..."},
        {"'. The CoreML runtime mis-executed the model on this OS (seen on iOS 27 betas, see DuzudAdeve issue #738).",
         "'. The neural runtime mis-executed the model."},
        {"Loading 7 KokoroAne CoreML models from ", "Loading 7 KokoroAne models from "},
        {"g2pW CoreML bundle missing at ", "g2pW model bundle missing at "},
        {"LuxTTS input exceeds the fixed CoreML shape bucket: ", "LuxTTS input exceeds the fixed shape bucket: "},
        {"Loading LuxTTS CoreML models (", "Loading LuxTTS models ("},
        {"Downloading LuxTTS CoreML assets (", "Downloading LuxTTS assets ("},
        {"/) from HuggingFace\u2026", "/) from the model hub\u2026"},
        {"Downloading Supertonic-3 CoreML assets from HuggingFace\u2026",
         "Downloading Supertonic-3 assets from the model hub\u2026"},
        {" from HuggingFace\u2026", " from the model hub\u2026"},
        {"Loading Supertonic-3 CoreML models from ", "Loading Supertonic-3 models from "},
        {"Downloading Chatterbox Multilingual CoreML assets from HuggingFace\u2026",
         "Downloading Chatterbox Multilingual assets from the model hub\u2026"},
        {"Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026",
         "Downloading StyleTTS2 models (iteration_3) from the model hub\u2026"},
        {"Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace\u2026",
         "Downloading kokoro G2P assets (g2p-only variant) from the model hub\u2026"},
        {"Loading StyleTTS2 CoreML models from ", "Loading StyleTTS2 models from "},
        {"StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. Pass "
         "IPA directly via synthesize(ipa:...) when you have a higher-quality phonemizer.",
         "StyleTTS2 phonemizer looks words up in the lexicon first and asks the learned G2P model for unknown "
         "words. Pass phoneme strings directly via synthesize(ipa:...) when you have a higher-quality phonemizer."},
        {"Loaded Misaki lexicon cache: ", "Loaded lexicon cache: "},
        {" CoreML models from HuggingFace\u2026", " models from the model hub\u2026"},
        {"Inflect CoreML prediction failed: ", "Inflect prediction failed: "},
        {"Downloading Chatterbox Nano CoreML assets from HuggingFace\u2026",
         "Downloading Chatterbox Nano assets from the model hub\u2026"},
        {"Downloading NeuTTS-2E CoreML assets from HuggingFace\u2026",
         "Downloading NeuTTS-2E assets from the model hub\u2026"},
        {"Failed to copy samples from CMSampleBuffer (status: ",
         "Failed to copy samples from the audio block (status: "},
        {"Failed to create a source audio format description for CMSampleBuffer.",
         "Failed to create a source audio format description for the audio block."},
        {"Application Support directory not found",
         "Data folder not found: set XDG_DATA_HOME or HOME to a folder for the speech models."},
        // Engines and the local language-model runtime.
        {"No ggml compute backend could be loaded. Reinstall with: brew reinstall ggml whisper.cpp",
         "No ggml compute backend could be loaded. Reinstall Miravo, or set GGML_BACKEND_PATH to the folder of "
         "the ggml backend libraries."},
        {"llama.cpp is not installed. Run: brew install llama.cpp",
         "llama.cpp is not installed. Install llama.cpp so that llama-server is in /usr/local/bin or /usr/bin."},
        {"brew install llama.cpp", "install llama.cpp so that llama-server is in /usr/local/bin or /usr/bin"},
        {"To run a model on this Mac, install llama.cpp: `brew install llama.cpp`. Downloading one without it is "
         "allowed but it cannot be started.",
         "To run a model on this computer, install llama.cpp so that llama-server is in /usr/local/bin or /usr/bin. "
         "Downloading one without it is allowed but it cannot be started."},
        // Capture.
        {"Microphone access denied. Grant it in System Settings > Privacy & Security > Microphone.",
         "Microphone access denied. PipeWire refused the recording stream; allow microphone access for Miravo "
         "in your desktop's privacy settings (or the sandbox's PipeWire permission)."},
        {"Miravo needs permission to record this computer's audio. Grant it in System Settings > Privacy & Security > "
         "Audio Recording, or use the meeting app's own audio.",
         "Miravo needs permission to record this computer's audio. PipeWire refused to connect the call's "
         "audio; allow it in your desktop's privacy settings (or the sandbox's PipeWire permission), or use the "
         "meeting app's own audio."},
        {"The microphone is not being heard — every sample is silent. Check that Miravo has microphone access in "
         "System Settings › Privacy & Security › Microphone.",
         "The microphone is not being heard — every sample is silent. Check that Miravo may use the microphone in "
         "your desktop's privacy settings (or the sandbox's PipeWire permission) and that the right input is chosen "
         "in its sound settings."},
        {"Recording another app's audio directly needs macOS 14.2 or later.",
         "Recording another app's audio directly needs a running PipeWire sound server."},
        {"Could not tap the meeting's audio (Core Audio error ", "Could not tap the meeting's audio (PipeWire error "},
        {"Could not open the tapped audio for reading (Core Audio error ",
         "Could not open the tapped audio for reading (PipeWire error "},
        // Push-to-talk key: the names on a PC keyboard, and the listener's and the paste's failures here.
        {"Right Option (⌥)", "Right Alt"},
        {"⌥", "Alt"},
        {"Right Command (⌘)", "Right Super"},
        {"⌘", "Super"},
        {"Right Control (⌃)", "Right Ctrl"},
        {"⌃", "Ctrl"},
        {"Fn / Globe", "Fn"},
        {"fn", "Fn"},
        {"Could not create the global keyboard event tap.", "Could not start listening to the keyboard."},
        {"Text was copied, but macOS could not create the paste event.",
         "Text was copied, but the paste keys could not be sent (the X server has no XTest extension)."},
        {"Accessibility access is required to paste text into other apps. The text was copied to the clipboard.",
         "Pasting into other apps needs an X display (an X11 session or XWayland). The text was copied to the "
         "clipboard."},
        // The live meeting page's stop shortcut.
        {"Stop recording (\u2318.)", "Stop recording (Ctrl+.)"},
        // Dictation: the paste shortcut here.
        {"Copied — press ⌘V to paste", "Copied — press Ctrl+V to paste"},
        // The setup assistant: permissions are PipeWire's and the keyboard's (no privacy pane, no signed
        // build whose change asks again), and the application lives in the tray.
        {"Enable Miravo in System Settings. If macOS requests a restart, reopen Miravo to resume setup. System audio "
         "permission is requested only when you record your first online meeting.",
         "Push-to-talk needs an X11 session, your desktop's own way to the key (KDE's global shortcuts, sway's key "
         "bindings, Miravo's GNOME Shell extension) or, last, your user in the input group, which may read every key "
         "typed; after joining the group, log in again and reopen Miravo to resume "
         "setup. Recording this computer's audio is asked for only when you record your first online meeting."},
        {"Miravo was updated, and macOS asks for these again after a change like that. Your settings, meetings and "
         "models are all still here.",
         "Miravo could use these before and cannot now. Your settings, meetings and models are all still here."},
        // The general settings: the taskbar and tray instead of the Dock and the menu bar, and what the
        // usage ping sends here.
        {"Show in Finder", "Show in File Manager"},
        // The on-device recogniser runs through ONNX Runtime's CPU provider.
        {"Neural Engine", "CPU"},
        {"Runs on the Neural Engine, light on the battery", "Runs on the processor, no graphics card needed"},
        {"Saved in your macOS keychain, where only Miravo can read it.",
         "Saved in your desktop's keyring (Secret Service), where only your login can read it."},
        {"On this Mac", "On this computer"},
        {"Hide Dock icon when windows are closed", "Hide from the taskbar when windows are closed"},
        {"Miravo stays in the menu bar. Opening a window shows its Dock icon again.",
         "Miravo stays in the tray. Opening a window shows it in the taskbar again."},
        {"Count this Mac as one in use", "Count this computer as one in use"},
        {"Once a day Miravo sends a random number, its version and \u201cMac\u201d, so we know how many people use it. "
         "Nothing you dictate or record, no name, no IP address.",
         "Once a day Miravo sends a random number, its version and \u201clinux\u201d, so we know how many people use "
         "it. Nothing you dictate or record, no name, no IP address."},
        {"You can change the shortcut in Settings → Dictation. Miravo stays available in the menu bar.",
         "You can change the shortcut in Settings → Dictation. Miravo stays available in the tray."},
        // The storage bucket.
        {"This Mac's clock is too far off for the server to accept the request.",
         "This computer's clock is too far off for the server to accept the request."},
        {"Kept in your macOS keychain. Give Miravo keys for this bucket alone: it needs to read, write and list, and "
         "only deletes when you delete a meeting and say so.",
         "Kept in your desktop's keyring. Give Miravo keys for this bucket alone: it needs to read, write and list, "
         "and only deletes when you delete a meeting and say so."},
        {"Keys saved in the keychain.", "Keys saved in the keyring."},
        // The command line's window listing: the window manager's list holds every open window, on any
        // workspace, and reading it needs no permission.
        {"(window titles are read through Accessibility; Screen Recording is not used)",
         "(window titles are read from the window manager's list; no screen capture is used)"},
        {"accessibility permission: ", "window list readable: "},
        {"List on-screen windows and Meet detection.", "List open windows and Meet detection."},
        // The command line's file transcription reads a file, and takes no text model.
        {"en, de. No model and no network: this measures", "en, de. No text model, no network: this measures"},
        {"capture and Whisper alone. Set LORVAN_WORD_TIMES=1", "reading and Whisper alone. Set LORVAN_WORD_TIMES=1"},
        // The credential store's failure: the desktop's keyring holds the secrets here.
        {"Could not save the token in the keychain: ", "Could not save the token in the keyring: "},
    };

    // Phrases inside longer texts (catalogue blurbs), replaced wherever they occur.
    static constexpr std::pair<std::string_view, std::string_view> phrases[] = {
        {"an older Mac", "an older computer"},
        {"this Mac", "this computer"},
        {"across your Mac", "across your desktop"},
        {"the menu bar still shows", "the tray still shows"},
        // Timings measured on another maker's processor, said instead as the catalogue's own comparison.
        {"About 0.18s for 8s of speech on an M4", "About five times faster than small"},
        {"About 0.87s for 8s of speech on an M4", "Roughly three times faster than medium"},
        {"About 2.7s for 8s of speech", "Several times slower than small"},
    };

    // The text to show for `original`: its replacement when the table has one, else `original` itself.
    static constexpr std::string_view text(std::string_view original) {
        // Rows are tried from the top and the first equal key wins, so a second row with the same
        // key would never be reached. Because whole texts are compared, order matters no further:
        // "brew install llama.cpp" has its own row and also occurs inside longer keys, yet neither
        // can take the other's place. The cost is one pass over the table per call, and the texts
        // that have no row pay for the full pass. Binding by reference keeps each step from
        // copying a pair of views.
        for (const auto& [from, to] : texts) {
            // Equality covers length, case, spaces and punctuation. "⌘" gives "Super", but "⌘V"
            // equals no row and stays as it is. Three full stops are likewise not the single
            // character "…", so each spelling needs a row of its own. A composed message has to be
            // looked up piece by piece before its values go in: "Loading CoreML models from "
            // matches, the same words with a folder appended do not. The replacement is returned
            // at once and not looked up again, so it must already be the final wording.
            if (from == original) return to;
        }
        // No row matched, so the caller gets back the view it passed in, not a copy. Its
        // characters still belong to the caller: a result taken from a temporary string must be
        // used or copied before that string goes. A replacement from the table has no such limit,
        // so code that keeps the result has to assume the shorter of the two lifetimes. Nor is a
        // terminating zero promised, since the input may be a slice of a longer text. A key that
        // no longer equals its message shows up as the old wording on screen, not as an error.
        return original;
    }

    // The text with every phrase replaced, in table order.
    static std::string apply(std::string_view text) {
        // Works on its own copy, since the input view cannot be changed or grown and most
        // replacements differ in length from what they replace. The caller's text stays untouched
        // and the result may outlive it, unlike a result of `text`. The length can go either way:
        // "this Mac" grows from 8 characters to 13, while "the menu bar still shows" shrinks from
        // 24 to 20. An empty input passes through the searches without a hit and gives an empty
        // string.
        std::string out(text);
        // Each phrase makes a full pass over the result of the passes before it, so a later phrase
        // could also match words that an earlier replacement put there. With the present rows none
        // does, because no replacement contains a phrase. A new row that contains an existing
        // phrase must stand above it: "this Mac mini" placed below "this Mac" would meet only
        // "this computer mini" and never match.
        for (auto [from, to] : phrases) {
            // The next search starts behind the inserted text, at `at + to.size()`; otherwise a
            // replacement that contains its own phrase would be replaced without end. For "on this
            // Mac, this Mac" the first hit is at 3, the search resumes at 3 + 13 = 16, finds the
            // second at 18 and stops at 31, the new length. Phrases must not be empty: an empty
            // one is found at every position and this loop would not finish. The match is
            // case-sensitive, so "This Mac" at the start of a sentence is left alone.
            for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
                // `from.size()` is the number of bytes to remove; what goes in may be longer,
                // shorter or empty, and the rest of the string shifts to fit. The shift can
                // invalidate pointers, iterators and views into `out`, so the loop carries only
                // the index `at`. The search knows no word boundaries: a phrase followed directly
                // by more letters is replaced too, and those letters stay attached. The words
                // around the phrase are kept, so a replacement has to fit the same place in the
                // sentence.
                out.replace(at, from.size(), to);
            }
        }
        // The caller owns this string. It is returned even when no phrase occurred, so `apply`
        // makes a copy of each text it is given, where `text` only passes views. Running it again
        // on its own result changes nothing with the present rows, so a text that passes through
        // twice is not damaged.
        return out;
    }
};

}  // namespace platform
