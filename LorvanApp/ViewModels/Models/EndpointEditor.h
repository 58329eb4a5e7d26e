#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace LorvanApp {

// What the endpoint form under a Models pane row edits: a text endpoint (with its service, request
// format, model list and connection test) or a transcription endpoint (name, URL, model and token
// only). The form shows the lines whose fields the editor's `endpointForm` holds.
class EndpointEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Models pane")
    Q_PROPERTY(QVariantMap endpointForm READ endpointForm NOTIFY changed)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ formTexts CONSTANT)

public:
    using QObject::QObject;

    virtual QVariantMap endpointForm() const = 0;
    virtual QString apiKey() const = 0;
    virtual void setApiKey(const QString& text) = 0;
    virtual QVariantMap formTexts() const = 0;

    Q_INVOKABLE virtual void setEndpointName(const QString& name) = 0;
    Q_INVOKABLE virtual void setEndpointURL(const QString& url) = 0;
    Q_INVOKABLE virtual void setEndpointModel(const QString& model) = 0;
    Q_INVOKABLE virtual void saveToken() = 0;
    // A transcription endpoint has no service choice, request format, model list or test.
    Q_INVOKABLE virtual void choosePreset(const QString&) {}
    Q_INVOKABLE virtual void setRequestFormat(const QString&) {}
    Q_INVOKABLE virtual void listModels() {}
    Q_INVOKABLE virtual void testConnection() {}

Q_SIGNALS:
    void changed();
};

}  // namespace LorvanApp
