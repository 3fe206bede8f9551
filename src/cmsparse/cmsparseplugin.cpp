// The entry point of the loadable CMS parse (tavolen_cmsparse).
#include "cmsparse/cmsparsedialogservice.h"
#include "cmsparse/cmsparseplugininterface.h"

#include <QQmlEngineExtensionPlugin>

// The Tavolen.CmsParse QML module is a static plugin inside this one: it registers with the
// library's load, so `import Tavolen.CmsParse` works from then on.
Q_IMPORT_QML_PLUGIN(Tavolen_CmsParsePlugin)

class CmsParsePlugin : public QObject, public CmsParsePluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CmsParsePluginInterface_iid)
    Q_INTERFACES(CmsParsePluginInterface)
public:
    std::unique_ptr<CmsPlayParser> createParser(ServiceRegistry &registry,
                                                std::function<void(QObject *state)> showDialog) override
    {
        std::unique_ptr<CmsParseDialogService> service = CmsParseDialogService::createForShell(registry);
        QObject::connect(service.get(), &CmsParseDialogService::dialogRequested, service.get(),
                         [show = std::move(showDialog)](CmsParseViewState *state) {
                             if (show)
                                 show(state);
                         });
        return service;
    }

    QUrl viewUrl() const override { return CmsParseDialogService::faceUrl(); }
};

#include "cmsparseplugin.moc"
