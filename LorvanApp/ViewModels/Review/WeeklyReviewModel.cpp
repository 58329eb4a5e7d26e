/*
 * Produces and stores the review of one week while the user may browse others. `write` freezes the
 * shown week, its key and its meetings, has a job ask the text model, and gets the outcome back on
 * the main thread as a queued call to `finish`. `writing_` holds the frozen key for that whole
 * time and so doubles as the lock against a second write. State changes end in the one signal
 * `changed`, after the fields are set, so listeners read a consistent state.
 */
#include "WeeklyReviewModel.h"

#include <QCoreApplication>
#include <QPointer>

#include "platform/foundation/PlatformError.h"

namespace LorvanApp {

using LorvanCore::NotesModel;
using LorvanCore::WeeklyReview;

namespace {

platform::Calendar calendarFor(const std::optional<std::string>& timeZoneID) {
    return timeZoneID ? platform::Calendar(*timeZoneID) : platform::Calendar::current();
}

}  // namespace

// Members are initialised in the order of their declaration, and each step here needs the ones
// before it: the calendar reads `environment_` (the parameter is already moved from), the week
// needs the calendar, and the stored review needs all three. Reordering the fields in the class
// would break this.
WeeklyReviewModel::WeeklyReviewModel(MeetingAssistant::Environment environment, WeeklyReview::Store reviews, Date now,
                                     QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      reviews_(std::move(reviews)),
      calendar_(calendarFor(environment_.timeZoneID)),
      week_(WeeklyReview::week(now, calendar_)),
      saved_(reviews_.load(week_, calendar_)) {}

bool WeeklyReviewModel::shows(const std::string& key) const {
    return WeeklyReview::key(week_, calendar_) == key;
}

// False while another week's review is being written; returning to that week makes it true again,
// since `show` leaves `writing_` alone.
bool WeeklyReviewModel::isWritingShownWeek() const {
    return writing_ && shows(*writing_);
}

void WeeklyReviewModel::setWeek(const Week& week) {
    week_ = week;
    Q_EMIT changed();
}

void WeeklyReviewModel::setSaved(std::optional<Saved> saved) {
    saved_ = std::move(saved);
    Q_EMIT changed();
}

void WeeklyReviewModel::setWriting(std::optional<std::string> key) {
    writing_ = std::move(key);
    Q_EMIT changed();
}

void WeeklyReviewModel::setError(std::optional<std::string> error) {
    error_ = std::move(error);
    Q_EMIT changed();
}

void WeeklyReviewModel::show(const Week& week) {
    week_ = week;
    saved_ = reviews_.load(week_, calendar_);
    error_.reset();
    Q_EMIT changed();
}

void WeeklyReviewModel::write(std::vector<Entry> entries) {
    if (writing_ || entries.empty()) return;
    if (!canWrite()) {
        error_ = chooseModel;
        Q_EMIT changed();
        return;
    }
    // Frozen here because `week_` may move on before the reply arrives; the prompt and the key
    // must both speak of the week the meetings belong to.
    const Week shown = week_;
    const std::string key = WeeklyReview::key(shown, calendar_);
    writing_ = key;
    error_.reset();
    Q_EMIT changed();

    // The prompt is built per attempt: a fallback endpoint gets one sized for its own budget.
    NotesModel::Body<std::string> body = [entries, shown, name = environment_.userName(), calendar = calendar_](
                                             const LorvanCore::PromptSender& send, int budget, std::stop_token stop) {
        return WeeklyReview::cleaned(send(WeeklyReview::prompt(entries, shown, name, budget, calendar), stop));
    };
    // The pointer is made and read on the main thread only; the worker merely carries it.
    QPointer<WeeklyReviewModel> self(this);
    // `userName()`, `endpoints()` and the seams are read now, on the calling thread, so the job
    // works from copies and never reaches into the model.
    environment_.startJob([self, key, entries = std::move(entries), body = std::move(body),
                           endpoints = environment_.endpoints(), seams = environment_.seams]() mutable {
        std::optional<std::string> text;
        std::string failure;
        try {
            text = NotesModel::run<std::string>(endpoints, label, limitSeconds, body, seams);
        } catch (const std::exception& error) {
            // `text` stays without a value here, which is how `finish` tells a failed request from
            // an empty reply.
            failure = error.what();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, entries = std::move(entries), text = std::move(text), failure]() mutable {
                if (self) self->finish(key, std::move(entries), std::move(text), failure);
            },
            Qt::QueuedConnection);
    });
}

void WeeklyReviewModel::finish(const std::string& key, std::vector<Entry> entries, std::optional<std::string> text,
                               const std::string& failure) {
    std::optional<std::string> problem;
    if (!text) {
        problem = failure;
    } else if (text->empty()) {
        problem = platform::PlatformError(platform::PlatformError::Domain::file,
                                          static_cast<int>(platform::FileErrorCode::fileReadCorruptFile), "")
                      .what();
    } else {
        // The fingerprint is taken from the meetings the text was written from, not from those
        // present now: a transcript edited during the writing makes the review count as outdated
        // at once. The time loses its fraction, so 10:15:30.7 is kept as 10:15:30.
        Saved review{key, std::chrono::floor<std::chrono::seconds>(environment_.now()), WeeklyReview::fingerprint(entries), {}, std::move(*text)};
        for (const auto& entry : entries) review.meetingIDs.push_back(entry.id);
        // A review that could not be kept is still shown, but says so: the next visit would show the old state.
        try {
            reviews_.save(review);
        } catch (const std::exception& error) {
            const std::string line = notSaved + std::string(error.what());
            if (environment_.seams.log) environment_.seams.log("weekly review " + key + ": " + line);
            problem = line;
        }
        // Must follow the save, as the review is moved away here.
        if (shows(key)) saved_ = std::move(review);
    }
    // A problem with a week no longer on display is not shown, as it would seem to concern the
    // week now on the page.
    if (problem && shows(key)) error_ = std::move(problem);
    writing_.reset();
    Q_EMIT changed();
}

}  // namespace LorvanApp
