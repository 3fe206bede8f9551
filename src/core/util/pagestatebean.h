#pragma once

#include <QObject>
#include <QString>

// The load state of a page or of a service's list, in this order.
namespace PageState {
Q_NAMESPACE
enum class KStatusType { LOADING, EMPTY, ERROR, MAIN };
Q_ENUM_NS(KStatusType)
} // namespace PageState

using KStatusType = PageState::KStatusType;

struct PageStateBean
{
    KStatusType status = KStatusType::LOADING;
    QString errorText;
    QString loadingText;
};
