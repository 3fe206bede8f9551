#include "app/lazycmsparser.h"

#include "cmsparse/cmsparseplugininterface.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

LazyCmsParser::LazyCmsParser(ServiceRegistry &registry, QString pluginPath, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_pluginPath(std::move(pluginPath))
{
}

// The parser goes first; the plugin itself stays mapped (Qt WebEngine does not unload).
LazyCmsParser::~LazyCmsParser() = default;

QString LazyCmsParser::pluginBesideProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(TAVOLEN_CMSPARSE_PLUGIN));
}

std::unique_ptr<QObject> LazyCmsParser::createForShell(ServiceRegistry &registry)
{
    return std::make_unique<LazyCmsParser>(registry, pluginBesideProgram());
}

bool LazyCmsParser::load()
{
    if (m_parser)
        return true;
    if (m_loadFailed)
        return false;
    // A bare or relative name would make Qt search its plugin paths, which the environment sets.
    if (!QDir::isAbsolutePath(m_pluginPath)) {
        m_loadFailed = true;
        AppLogger::error(u"CMS parse plugin not loaded => not an absolute path: "_s + m_pluginPath);
        return false;
    }
    m_loader = std::make_unique<QPluginLoader>(m_pluginPath);
    // Every symbol is bound now: one that the program does not export fails the load here, not
    // the first call that needs it.
    m_loader->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    QObject *instance = m_loader->instance();
    auto *plugin = qobject_cast<CmsParsePluginInterface *>(instance);
    if (!plugin) {
        m_loadFailed = true;
        AppLogger::error(u"CMS parse plugin not loaded => "_s + m_pluginPath + u": "_s
                         + (instance ? u"not a CMS parse plugin"_s : m_loader->errorString()));
        return false;
    }
    const QPointer<LazyCmsParser> self(this);
    m_parser = plugin->createParser(m_registry, [self](QObject *state) {
        if (self)
            Q_EMIT self->dialogRequested(state);
    });
    if (!m_parser) {
        m_loadFailed = true;
        AppLogger::error(u"CMS parse plugin not loaded => no parser"_s);
        return false;
    }
    m_viewUrl = plugin->viewUrl();
    Q_EMIT loaded();
    return true;
}

void LazyCmsParser::parse(const QString &pageUrl, Success onSuccess, Failure onFailure)
{
    const quint64 generation = ++m_generation;
    if (load()) {
        m_parser->parse(pageUrl, std::move(onSuccess), std::move(onFailure));
        return;
    }
    QTimer::singleShot(0, this, [this, generation, onFailure = std::move(onFailure)] {
        if (generation == m_generation && onFailure)
            onFailure(translate(u"cms_parse_fail"_s));
    });
}

void LazyCmsParser::cancel()
{
    ++m_generation;
    if (m_parser)
        m_parser->cancel();
}
