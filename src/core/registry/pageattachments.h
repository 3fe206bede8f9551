#pragma once

#include "core/registry/serviceregistry.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

// Counts the views attached to each page controller a tab registers under a tag. When the last
// view of a tag goes, the controller is removed on a later turn (the view's bindings still read it
// while the view is torn down) unless a new view attached to it meanwhile.
template<typename Ctr>
class PageAttachments
{
public:
    void attach(const QString &tag) { ++m_attached[tag]; }

    // `owner` (the tab controller holding this) runs the deferred removal; nothing is removed
    // once it is gone.
    void detach(QObject *owner, ServiceRegistry *registry, const QString &tag)
    {
        auto it = m_attached.find(tag);
        if (it == m_attached.end())
            return;
        if (--it.value() > 0)
            return;
        m_attached.erase(it);
        QTimer::singleShot(0, owner, [this, registry, tag] {
            if (registry && !m_attached.contains(tag))
                registry->remove<Ctr>(tag);
        });
    }

    bool isAttached(const QString &tag) const { return m_attached.contains(tag); }

private:
    QHash<QString, int> m_attached;
};
