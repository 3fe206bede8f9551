#pragma once

#include "cmsparse/cmsparseviewstate.h"
#include "library/play/playaddress.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class ServiceRegistry;

// The player's parser of catalogue play pages: each parse is a `CmsParseViewState` shown in a
// dialog that the root view opens on `dialogRequested` (face: `viewUrl`, a "cancel" button, no
// closing by a tap outside). The dialog's close disposes the parse.
class CmsParseDialogService : public QObject, public CmsPlayParser
{
    Q_OBJECT
    Q_PROPERTY(QUrl viewUrl READ viewUrl CONSTANT)
public:
    explicit CmsParseDialogService(CmsParseViewState::Deps deps, QObject *parent = nullptr);
    ~CmsParseDialogService() override;

    // Calls Qt WebEngine needs before the application object exists.
    static void prepareWebEngine();
    // The shell's parser over its settings and HTTP clients (the plugin's, cmsparseplugin.cpp).
    static std::unique_ptr<CmsParseDialogService> createForShell(ServiceRegistry &registry);

    // The dialog's QML face.
    static QUrl faceUrl();
    QUrl viewUrl() const { return faceUrl(); }
    CmsParseViewState *current() const { return m_current; }

    void parse(const QString &pageUrl, Success onSuccess, Failure onFailure) override;
    void cancel() override;

    // The parse's answers to the player: the first address only, then nothing more.
    static void applyParsedPlayUrl(const std::shared_ptr<bool> &delivered, const Success &onSuccess,
                                   const QString &address);
    static void forwardParseFailure(const Failure &onFailure, const QString &message);

Q_SIGNALS:
    // The dialog for `state` should open; it calls state.dispose() when it closes.
    void dialogRequested(CmsParseViewState *state);

private:
    CmsParseViewState::Deps m_deps;
    QPointer<CmsParseViewState> m_current;
};
