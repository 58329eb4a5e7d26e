/*
 * Declares the model jobs, the groups they are shown under, and two static-only types that
 * translate both enums to and from text. Integer values of the enumerators are used as table
 * positions in the implementation, so a change to either enum has to be carried into its table and
 * its allCases list.
 */
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

// The tabs of the models screen.
enum class ModelJobGroup { speechToText, textGeneration, audioAnalysis };
// The jobs a model can do.
enum class ModelJob { dictation, meetingTranscription, dictationCleanup, meetingSummary, speakerSeparation };

struct ModelJobGroups {
    ModelJobGroups() = delete;
    // The count must equal the number of values listed: with a larger one, the spare places would
    // silently hold the first enumerator.
    static constexpr std::array<ModelJobGroup, 3> allCases{ModelJobGroup::speechToText, ModelJobGroup::textGeneration,
                                                           ModelJobGroup::audioAnalysis};
    static std::string rawValue(ModelJobGroup g);
    static std::optional<ModelJobGroup> fromRawValue(std::string_view raw);
    static std::string title(ModelJobGroup g);
    static std::string tabTitle(ModelJobGroup g);
    static std::string symbol(ModelJobGroup g);
    static std::string detail(ModelJobGroup g);
    static std::vector<ModelJob> jobs(ModelJobGroup g);
};

struct ModelJobs {
    ModelJobs() = delete;
    static constexpr std::array<ModelJob, 5> allCases{ModelJob::dictation, ModelJob::meetingTranscription,
                                                      ModelJob::dictationCleanup, ModelJob::meetingSummary,
                                                      ModelJob::speakerSeparation};
    static std::string rawValue(ModelJob j);
    static std::optional<ModelJob> fromRawValue(std::string_view raw);
    static std::string title(ModelJob j);
    static ModelJobGroup group(ModelJob j);
    // True for exactly the jobs whose group is speechToText, but written as its own list, so a job
    // moved between groups has to be changed here too.
    static bool isSelectable(ModelJob j) { return j == ModelJob::dictation || j == ModelJob::meetingTranscription; }
    static std::string detail(ModelJob j);
};

}  // namespace LorvanCore
