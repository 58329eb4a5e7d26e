#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanCore/Questions/WeeklyReview.h"
#include "platform/foundation/Calendar.h"

namespace LorvanApp {

// The week in review behind its page: the week on display with its stored review, and the one review
// being written, keyed by the week that was shown when it started. Lives on the main thread; the text
// model is asked on a worker through the environment's `startJob` and its reply comes back by a queued
// call, which publishes the review only while its week is still shown (its file is written in any case).
class WeeklyReviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

public:
    using Week = LorvanCore::WeeklyReview::Week;
    using Saved = LorvanCore::WeeklyReview::Saved;
    using Entry = LorvanCore::WeeklyReview::Entry;
    using Date = LorvanCore::WeeklyReview::Date;

    static constexpr const char* label = "Weekly review";
    static constexpr double limitSeconds = 240;
    static constexpr const char* chooseModel =
        "Choose a text model under Settings \u203a Models \u203a Text to write the review.";
    static constexpr const char* notSaved = "The review could not be saved: ";

    // The environment is the assistants' own (its `canAsk` is whether a review can be written; its
    // zone, when given, is the calendar's). `now` picks the first week shown.
    WeeklyReviewModel(MeetingAssistant::Environment environment, LorvanCore::WeeklyReview::Store reviews, Date now,
                      QObject* parent = nullptr);

    const Week& week() const { return week_; }
    const std::optional<Saved>& saved() const { return saved_; }
    const std::optional<std::string>& writing() const { return writing_; }
    const std::optional<std::string>& error() const { return error_; }
    bool canWrite() const { return environment_.canAsk(); }
    bool isWritingShownWeek() const;
    const platform::Calendar& calendar() const { return calendar_; }
    Date now() const { return environment_.now(); }

    // The design previews set a week and a prepared review without the store.
    void setWeek(const Week& week);
    void setSaved(std::optional<Saved> saved);
    void setWriting(std::optional<std::string> key);
    void setError(std::optional<std::string> error);

    // Shows another week: its stored review, no message; a review being written goes on.
    void show(const Week& week);
    // Writes the shown week's review from these meetings, first to last; nothing while one is being
    // written or without meetings. Every failure ends in `error`.
    void write(std::vector<Entry> entries);
    // The settings changed: whether a review can be written is read again.
    void settingsChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    void finish(const std::string& key, std::vector<Entry> entries, std::optional<std::string> text,
                const std::string& failure);
    bool shows(const std::string& key) const;

    MeetingAssistant::Environment environment_;
    LorvanCore::WeeklyReview::Store reviews_;
    platform::Calendar calendar_;
    Week week_;
    std::optional<Saved> saved_;
    std::optional<std::string> writing_;
    std::optional<std::string> error_;
};

}  // namespace LorvanApp
