/*
 * Backs the send page: it checks and saves the receiver's address through the sender service, and
 * hands each dialog its own copy of the dependencies when it creates that dialog's state.
 */
#include "exchange/datasend/datasendctr.h"

#include "core/i18n/translate.h"
#include "core/util/validators.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

DataSendCtr::DataSendCtr(SendDialogDeps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

bool DataSendCtr::canSend() const
{
    if (m_deps.sender && !m_deps.sender->peerAddress().isEmpty())
        return true;
    if (m_deps.toast)
        m_deps.toast->showToast(translate(u"Not connected"_s));
    return false;
}

QObject *DataSendCtr::createSendState(int kind, QObject *owner) const
{
    switch (kind) {
    case SendLibrary:
        return new LibrarySendDialogState(m_deps, owner);
    case SendDanMu:
        return new ApiSendDialogState(m_deps, ApiSendDialogState::Kind::DanMu, owner);
    case SendEpg:
        return new ApiSendDialogState(m_deps, ApiSendDialogState::Kind::Epg, owner);
    case SendCmsParse:
        return new ApiSendDialogState(m_deps, ApiSendDialogState::Kind::CmsParse, owner);
    // The kind arrives as a plain int, so values outside SendKind are possible and give null.
    default:
        return nullptr;
    }
}

QString DataSendCtr::validateAddress(const QString &text) const
{
    const QString key = validateServiceUrl(text);
    return key.isEmpty() ? QString() : translate(key);
}

bool DataSendCtr::savePeerAddress(const QString &text)
{
    // An empty message means valid. Without a sender even a valid address answers false, as
    // nothing was stored.
    if (!validateAddress(text).isEmpty() || !m_deps.sender)
        return false;
    m_deps.sender->setPeerAddress(text);
    return true;
}
