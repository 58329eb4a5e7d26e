#pragma once

// The one list of stored settings. Keys, members, loading, setters, the key list and the Qt bridge
// are all generated from it: a new setting is one row here (and a hook, when it has a side effect).
//
// A row: X(kind, Type, name, Name, keyMember, key, fallback, effect)
// - kind: how the stored object is read and how an assignment writes it:
//     boolean    Boolean read (absent, false); writes a Boolean
//     typedBool  the stored object only when it is a Boolean, else fallback; writes a Boolean
//     typedInt   the stored object only when it is an integer, else fallback; writes an integer
//     text       the stored text, else fallback; writes the text
//     converted  text written as text, read through a conversion named by fallback
//     flag       a key of the store with no setting (kept in the key list, never loaded)
//     json       JSON bytes decoded whole, else empty; an encoding failure writes nothing
//     jsonOrRemove  as json, but an encoding failure removes the key
//     endpoints  a JSON list decoded entry by entry (a damaged entry is skipped); writes JSON
//     date       a stored date, else nothing; nothing removes the key
//     textLists  a dictionary of text lists, else empty; writes the dictionary (not JSON), and
//                is not one of the keys the store owns
// - fallback: an expression evaluated in AppSettings::load (it may name `modelDefault`)
// - effect: `plain`, or `hooked` when an assignment ends in `didSet<Name>(previous)` (written by hand)
//
// Rows are in the order of the key list; loading in this order reads the same values as any other,
// since no read depends on another setting.
// clang-format off
#define LORVAN_APP_SETTINGS(X) \
    X(boolean,      bool,            hideDockIcon,                HideDockIcon,                hideDockIcon,                "hideDockIcon",                    false,             plain) \
    X(text,         std::string,     polishPromptRaw,             PolishPromptRaw,             polishPrompt,                "polishPrompt",                    "",                plain) \
    X(typedBool,    bool,            emailShortParagraphs,        EmailShortParagraphs,        emailShortParagraphs,        "polishEmailShortParagraphs",      false,             plain) \
    X(typedBool,    bool,            emailBlankLines,             EmailBlankLines,             emailBlankLines,             "polishEmailBlankLines",           true,              plain) \
    X(typedBool,    bool,            emailBullets,                EmailBullets,                emailBullets,                "polishEmailBullets",              true,              plain) \
    X(text,         std::string,     hotkeyTriggerRaw,            HotkeyTriggerRaw,            hotkey,                      "hotkeyTrigger",                   "rightOption",     plain) \
    X(text,         std::string,     dictationModelRaw,           DictationModelRaw,           dictationModel,              "dictationModel",                  modelDefault,      plain) \
    X(text,         std::string,     meetingModelRaw,             MeetingModelRaw,             meetingModel,                "meetingModel",                    modelDefault,      plain) \
    X(converted,    std::string,     polishBackendRaw,            PolishBackendRaw,            polishBackend,               "polishBackend",                   convertPolishBackend(), plain) \
    X(flag,         bool,            polishMigrated,              PolishMigrated,              polishMigrated,              "polishBackendMigratedToAdaptive", false,             plain) \
    X(typedInt,     std::int64_t,    dictationRetentionHours,     DictationRetentionHours,     dictationRetentionHours,     "dictationRetentionHours",         5,                 plain) \
    X(boolean,      bool,            verbatimDictation,           VerbatimDictation,           verbatimDictation,           "verbatimDictation",               false,             plain) \
    X(text,         std::string,     localModelID,                LocalModelID,                localModelID,                "localModelID",                    "",                plain) \
    X(boolean,      bool,            localModelEnabled,           LocalModelEnabled,           localModelEnabled,           "localModelEnabled",               false,             plain) \
    X(text,         std::string,     localUserName,               LocalUserName,               localUserName,               "localUserName",                   accountFullName(), plain) \
    X(typedBool,    bool,            playSounds,                  PlaySounds,                  playSounds,                  "playSounds",                      true,              plain) \
    X(typedBool,    bool,            countsAsActiveUser,          CountsAsActiveUser,          countsAsActiveUser,          "countsAsActiveUser",              true,              hooked) \
    X(text,         std::string,     languageRaw,                 LanguageRaw,                 language,                    "language",                        "auto",            plain) \
    X(text,         std::string,     microphoneUID,               MicrophoneUID,               microphoneUID,               "microphoneUID",                   "",                plain) \
    X(text,         std::string,     summaryBackendRaw,           SummaryBackendRaw,           summaryBackend,              "summaryBackend",                  "endpoint",        plain) \
    X(typedBool,    bool,            autoDetectMeetings,          AutoDetectMeetings,          autoDetect,                  "autoDetectMeetings",              false,             plain) \
    X(typedInt,     std::int64_t,    meetingSilenceStopMinutes,   MeetingSilenceStopMinutes,   meetingSilenceStop,          "meetingSilenceStopMinutes",       15,                plain) \
    X(typedInt,     std::int64_t,    handsFreeSilenceStopSeconds, HandsFreeSilenceStopSeconds, handsFreeSilenceStop,        "handsFreeSilenceStopSeconds",     30,                plain) \
    X(typedBool,    bool,            showWindowWhenRecording,     ShowWindowWhenRecording,     showWindowWhenRecording,     "showWindowWhenRecording",         true,              plain) \
    X(typedBool,    bool,            showsTalkShare,              ShowsTalkShare,              showsTalkShare,              "showsTalkShare",                  true,              plain) \
    X(typedBool,    bool,            echoCancellation,            EchoCancellation,            echoCancellation,            "echoCancellation",                false,             plain) \
    X(text,         std::string,     obsidianFolder,              ObsidianFolder,              obsidianFolder,              "obsidianFolder",                  "",                hooked) \
    X(boolean,      bool,            obsidianIncludesTranscript,  ObsidianIncludesTranscript,  obsidianIncludesTranscript,  "obsidianIncludesTranscript",      false,             plain) \
    X(jsonOrRemove, ObsidianFilings, obsidianFilings,             ObsidianFilings,             obsidianFilings,             "obsidianFilings",                 {},                plain) \
    X(date,         OptionalDate,    obsidianSince,               ObsidianSince,               obsidianSince,               "obsidianSince",                   {},                plain) \
    X(jsonOrRemove, MeetingFolders,  meetingFolders,              MeetingFolders,              meetingFolders,              "meetingFolders",                  {},                plain) \
    X(text,         std::string,     summaryPromptRaw,            SummaryPromptRaw,            summaryPrompt,               "summaryPrompt",                   "",                plain) \
    X(text,         std::string,     cloudFormatRaw,              CloudFormatRaw,              cloudFormat,                 "cloudFormat",                     "openAICompatible", hooked) \
    X(text,         std::string,     cloudPresetID,               CloudPresetID,               cloudPreset,                 "cloudPreset",                     "custom",          hooked) \
    X(text,         std::string,     cloudEndpoint,               CloudEndpoint,               cloudEndpoint,               "cloudEndpoint",                   "",                hooked) \
    X(text,         std::string,     cloudModel,                  CloudModel,                  cloudModel,                  "cloudModel",                      "",                hooked) \
    X(text,         std::string,     endpointName,                EndpointName,                endpointName,                "endpointName",                    "",                hooked) \
    X(text,         std::string,     notesModel,                  NotesModel,                  notesModel,                  "notesModel",                      "",                plain) \
    X(endpoints,    SavedEndpoints,  savedEndpoints,              SavedEndpoints,              savedEndpoints,              "savedEndpoints",                  {},                plain) \
    X(text,         std::string,     activeEndpointID,            ActiveEndpointID,            activeEndpoint,              "activeEndpoint",                  "",                plain) \
    X(endpoints,    SavedEndpoints,  savedSpeechEndpoints,        SavedSpeechEndpoints,        savedSpeechEndpoints,        "savedSpeechEndpoints",            {},                plain) \
    X(text,         std::string,     activeSpeechEndpointID,      ActiveSpeechEndpointID,      activeSpeechEndpoint,        "activeSpeechEndpoint",            "",                plain) \
    X(json,         Vocabulary,      vocabulary,                  Vocabulary,                  vocabulary,                  "vocabulary",                      {},                plain) \
    X(json,         LocalLLMs,       customTextModels,            CustomTextModels,            customTextModels,            "customTextModels",                {},                plain) \
    X(boolean,      bool,            storageEnabled,              StorageEnabled,              storageEnabled,              "storageEnabled",                  false,             plain) \
    X(text,         std::string,     storageEndpoint,             StorageEndpoint,             storageEndpoint,             "storageEndpoint",                 "",                plain) \
    X(text,         std::string,     storageRegion,               StorageRegion,               storageRegion,               "storageRegion",                   "",                plain) \
    X(text,         std::string,     storageBucket,               StorageBucket,               storageBucket,               "storageBucket",                   "",                plain) \
    X(text,         std::string,     storagePrefix,               StoragePrefix,               storagePrefix,               "storagePrefix",                   "miravo",          plain) \
    X(typedBool,    bool,            storagePathStyle,            StoragePathStyle,            storagePathStyle,            "storagePathStyle",                true,              plain) \
    X(typedBool,    bool,            storageUploadsRecordings,    StorageUploadsRecordings,    storageUploadsRecordings,    "storageUploadsRecordings",        true,              plain) \
    X(typedInt,     std::int64_t,    recordingRetentionDays,      RecordingRetentionDays,      recordingRetentionDays,      "recordingRetentionDays",          0,                 plain) \
    X(textLists,    EndpointModels,  endpointModels,              EndpointModels,              endpointModels,              "endpointModels",                  {},                plain)
// clang-format on
