#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace LorvanApp {

// What the dictation pill shows, as a pure function of the dictation's published values: the texts,
// the symbol, the trailing element, the level meter's bars and the download bar. The pill's view only
// binds to these. The dictation controller (or a preview) sets the inputs.
class DictationPillModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root or a preview")

public:
    enum class Status { Idle, Recording, Transcribing, Polishing, Notice, Error };
    Q_ENUM(Status)
    enum class Tint { Plain, Accent, Warning };
    Q_ENUM(Tint)
    enum class Trailing { Nothing, Meter, Language };
    Q_ENUM(Trailing)

private:
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString announcement READ announcement NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(Tint symbolTint READ symbolTint NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY changed)
    Q_PROPERTY(Trailing trailing READ trailing NOTIFY changed)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY changed)
    Q_PROPERTY(bool showsDownload READ showsDownload NOTIFY changed)
    Q_PROPERTY(double downloadFillWidth READ downloadFillWidth NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(int barCount READ bars CONSTANT)
    Q_PROPERTY(QList<qreal> barHeights READ barHeights NOTIFY levelChanged)
    Q_PROPERTY(QList<qreal> barOpacities READ barOpacities NOTIFY levelChanged)

public:
    static constexpr int barCount = 7;
    static constexpr std::array<double, barCount> barWeights{0.45, 0.75, 1.0, 0.85, 1.0, 0.75, 0.45};
    static constexpr double downloadTrackWidth = 220;
    static constexpr double titleMaxWidth = 360;

    explicit DictationPillModel(QObject* parent = nullptr);

    // Inputs.
    void setStatus(Status status, const QString& message = {});  // message: the notice's or error's text
    void setElapsed(double seconds);
    void setLevel(double level);
    void setLanguage(const QString& code);  // empty: none known
    void setHandsFree(bool handsFree);
    void setKey(const QString& keySymbol);
    void setDownload(std::optional<double> fraction);  // present only while a notice shows a download

    // Derived.
    int bars() const { return barCount; }
    Status status() const { return status_; }
    QString title() const;
    QString hint() const;
    // What a screen reader is told by itself as the pill shows it: a notice or a failure, whatever window is
    // in front. Never that a dictation began or runs: the microphone would hear the reader say so.
    QString announcement() const;
    QString symbol() const;  // empty while the progress indicator stands in its place
    Tint symbolTint() const;
    bool showsProgress() const { return status_ == Status::Transcribing || status_ == Status::Polishing; }
    bool pulsing() const { return status_ == Status::Recording && !handsFree_; }
    Trailing trailing() const;
    QString languageLabel() const;
    bool showsDownload() const { return status_ == Status::Notice && download_.has_value(); }
    double downloadFillWidth() const;
    QString elapsedText() const;
    QList<qreal> barHeights() const;
    QList<qreal> barOpacities() const;

    // The level meter's rules, for a level clamped to 0...1 (NaN reads as 0).
    static double barHeight(double level, int bar);
    static double barOpacity(double level, int bar);
    // Below 60 s "12.3s", from 60 s on "m:ss" (hours from an hour on).
    static QString elapsedText(double seconds);
    // The label of a push-to-talk key by its stored name: "Right Alt", "Right Super", "Right Ctrl" or "fn"
    // (empty when unknown).
    static QString keySymbol(const QString& triggerRawValue);

Q_SIGNALS:
    void changed();
    void elapsedChanged();
    void levelChanged();

private:
    Status status_ = Status::Idle;
    QString message_;
    double elapsed_ = 0;
    double level_ = 0;
    QString language_;
    bool handsFree_ = false;
    QString key_;
    std::optional<double> download_;
};

}  // namespace LorvanApp
