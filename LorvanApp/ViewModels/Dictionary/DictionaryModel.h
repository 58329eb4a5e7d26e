#pragma once
#include <QAbstractListModel>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "LorvanCore/Settings/AppSettings.h"

namespace LorvanApp {

// The dictionary page: the user's "heard as → written as" terms, newest first and filtered by the
// search, the add card and the in-place edits. It edits only the settings' own vocabulary: every change
// is written through the settings at once, which hand it to dictation and to a meeting being recorded.
// A row finds its term by id at every read and write, never by position.
class DictionaryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(QString heard READ heard WRITE setHeard NOTIFY fieldsChanged)
    Q_PROPERTY(QString written READ written WRITE setWritten NOTIFY fieldsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY fieldsChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY fieldsChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    // The vocabulary holds no term: the empty state instead of the list.
    Q_PROPERTY(bool vocabularyEmpty READ vocabularyEmpty NOTIFY termsChanged)
    Q_PROPERTY(QString wordCount READ wordCount NOTIFY termsChanged)
    Q_PROPERTY(bool showsSearch READ showsSearch NOTIFY termsChanged)
    // "No word matches “…”." while the search leaves no row, else empty.
    Q_PROPERTY(QString noMatch READ noMatch NOTIFY termsChanged)
    // What the last add or removal did, for a screen reader to be told ("“Miravo” added, 3 words."); a
    // field stays in front of the user as it happens, so nothing on screen would be read.
    Q_PROPERTY(QString announcement READ announcement NOTIFY termsChanged)

public:
    // The row's role "term": {id, heard, written, and the names a reader hears for its controls:
    // heardName, writtenName, removeName}.
    enum Role { TermRole = Qt::UserRole + 1 };
    static constexpr std::size_t searchFrom = 7;

    explicit DictionaryModel(LorvanCore::AppSettings& settings, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QVariantMap labels();
    QString heard() const { return heard_; }
    void setHeard(const QString& text);
    QString written() const { return written_; }
    void setWritten(const QString& text);
    QString query() const { return query_; }
    void setQuery(const QString& text);
    bool canAdd() const;
    bool recording() const { return recording_; }
    void setRecording(bool recording);
    bool vocabularyEmpty() const { return vocabulary_.terms.empty(); }
    QString wordCount() const;
    bool showsSearch() const { return vocabulary_.terms.size() >= searchFrom; }
    QString noMatch() const;
    QString announcement() const { return announcement_; }
    // The page is shown anew: the add card and the search start empty.
    void startAfresh();

    // Adds the typed pair unless its written form is blank; true when the fields were cleared (added,
    // or the pair was there already), and the heard-as field takes the focus.
    Q_INVOKABLE bool add();
    Q_INVOKABLE void remove(const QString& id);
    Q_INVOKABLE void addExample();
    // A row's field: the term's text as stored, or empty when the term is gone.
    Q_INVOKABLE QString heardOf(const QString& id) const;
    Q_INVOKABLE QString writtenOf(const QString& id) const;
    // Stores a row's text exactly as typed; nothing when the term is gone.
    Q_INVOKABLE void editHeard(const QString& id, const QString& text);
    Q_INVOKABLE void editWritten(const QString& id, const QString& text);

Q_SIGNALS:
    void fieldsChanged();
    void recordingChanged();
    void termsChanged();

private:
    void write(LorvanCore::Vocabulary vocabulary);
    QString announcement_;
    void refresh();
    void edit(const QString& id, const QString& text, bool heard);
    const LorvanCore::Vocabulary::Term* find(const QString& id) const;

    LorvanCore::AppSettings& settings_;
    // The settings' value as last delivered.
    LorvanCore::Vocabulary vocabulary_;
    LorvanCore::Published<LorvanCore::Vocabulary>::Connection observer_;
    QString heard_;
    QString written_;
    QString query_;
    bool recording_ = false;
    std::vector<LorvanCore::Vocabulary::Term> rows_;
};

}  // namespace LorvanApp
