#pragma once

#include "library/play/playaddress.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class CmsParsePluginInterface;
class QPluginLoader;
class ServiceRegistry;

// The program's CMS parser: loads the CMS-parse plugin (and with it Qt WebEngine, which the
// program does not link) at the first parse, then hands every parse to it. Until then nothing of
// the plugin is mapped. A plugin that cannot be loaded (missing, not a plugin, a symbol the
// program does not export) is logged once, and that parse and every later one fail with
// "cms_parse_fail", on a later event-loop turn like any other answer.
class LazyCmsParser : public QObject, public CmsPlayParser
{
    Q_OBJECT
    // The dialog's QML face; empty until the plugin has loaded (the first dialogRequested()).
    Q_PROPERTY(QUrl viewUrl READ viewUrl NOTIFY loaded)
public:
    // `pluginPath` is the plugin's file, an absolute path; nothing else is searched.
    LazyCmsParser(ServiceRegistry &registry, QString pluginPath, QObject *parent = nullptr);
    ~LazyCmsParser() override;

    // The plugin's file beside the program's executable (the build folder and the installed
    // layout alike); never a path from the current folder or the environment.
    static QString pluginBesideProgram();
    // The program's parser (AppShell::Options::makeCmsParser) over the plugin beside it.
    static std::unique_ptr<QObject> createForShell(ServiceRegistry &registry);

    QString pluginPath() const { return m_pluginPath; }
    bool isLoaded() const { return m_parser != nullptr; }
    QUrl viewUrl() const { return m_viewUrl; }

    void parse(const QString &pageUrl, Success onSuccess, Failure onFailure) override;
    void cancel() override;

Q_SIGNALS:
    // The dialog for `state` (a CmsParseViewState) should open; it calls state.dispose() when it
    // closes.
    void dialogRequested(QObject *state);
    void loaded();

private:
    bool load();

    ServiceRegistry &m_registry;
    QString m_pluginPath;
    std::unique_ptr<QPluginLoader> m_loader;
    std::unique_ptr<CmsPlayParser> m_parser;
    QUrl m_viewUrl;
    bool m_loadFailed = false;
    // A failure queued for a later turn belongs to this parse; cancel() or a new parse moves on.
    quint64 m_generation = 0;
};
