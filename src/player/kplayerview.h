#pragma once

#include "player/kplayer.h"
#include "player/kplayerselector.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The video surface: the active engine's picture, centred on black. The picture is rebuilt only
// when the player's readiness, video size or aspect ratio changes, never for position or volume.
class KPlayerView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KPlayer *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(int buildCount READ buildCount NOTIFY rebuilt)
    Q_PROPERTY(QRectF pictureRect READ pictureRect NOTIFY rebuilt)
public:
    explicit KPlayerView(QQuickItem *parent = nullptr);
    ~KPlayerView() override;

    KPlayer *player() const { return m_selector.player(); }
    void setPlayer(KPlayer *player);
    // How often the picture was built (for the surface rules).
    int buildCount() const { return m_buildCount; }
    // The picture's box in view coordinates; empty before the first non-zero duration.
    QRectF pictureRect() const;
    QQuickItem *picture() const { return m_picture; }

Q_SIGNALS:
    void playerChanged();
    void rebuilt();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void build(const KPlayerValue &value);
    void ensurePicture();
    void layoutPicture();
    void dropPicture();
    void followController();

    KPlayerSelector<KPlayerValue> m_selector;
    QPointer<QQuickItem> m_picture;
    QMetaObject::Connection m_controllerConnection;
    QMetaObject::Connection m_sceneConnection;
    int m_buildCount = 0;
};
