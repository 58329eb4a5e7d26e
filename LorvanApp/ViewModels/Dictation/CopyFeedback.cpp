#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"

namespace LorvanApp {

CopyFeedback::CopyFeedback(std::function<void(const QString&)> putOnClipboard, platform::TimerService& timers,
                           std::function<void(std::function<void()>)> postToMain, QObject* parent)
    : QObject(parent), putOnClipboard_(std::move(putOnClipboard)), timers_(timers), post_(std::move(postToMain)) {}

CopyFeedback::~CopyFeedback() {
    *alive_ = false;
    for (const auto& handle : std::as_const(resets_)) handle.cancel();
}

void CopyFeedback::copy(const QString& rowID, const QString& text) {
    putOnClipboard_(text);
    if (!copied_.contains(rowID)) {
        copied_.append(rowID);
        Q_EMIT copiedChanged();
    }
    if (auto it = resets_.find(rowID); it != resets_.end()) it->cancel();
    // A generation per copy: a cancelled reset whose callback was already on its way finds a newer one
    // and does nothing.
    const quint64 generation = ++nextGeneration_;
    generations_[rowID] = generation;
    resets_[rowID] = timers_.schedule(showFor, [this, alive = alive_, post = post_, rowID, generation] {
        post([this, alive, rowID, generation] {
            if (*alive) reset(rowID, generation);
        });
    });
}

void CopyFeedback::reset(const QString& rowID, quint64 generation) {
    if (generations_.value(rowID) != generation) return;
    resets_.remove(rowID);
    generations_.remove(rowID);
    if (copied_.removeAll(rowID) > 0) Q_EMIT copiedChanged();
}

void CopyFeedback::rowGone(const QString& rowID) {
    if (auto it = resets_.find(rowID); it != resets_.end()) it->cancel();
    resets_.remove(rowID);
    generations_.remove(rowID);
    // The state lived with the row: a row that comes back starts plain.
    if (copied_.removeAll(rowID) > 0) Q_EMIT copiedChanged();
}

}  // namespace LorvanApp
