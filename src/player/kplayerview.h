#pragma once

#include "player/kplayer.h"
#include "player/kplayerselector.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The video surface: the active engine's picture, centred on black. The picture is rebuilt only
// when the player's readiness, video size or aspect ratio changes, never for position or volume.
// For the mpv engine the video output (the item holding mpv's render context) is there from the
// moment the view shows the player, before any open: the first frame of a file, or of a live
// channel after a channel change, reaches the screen. It paints black until then.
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
    // The picture, once the player has reported its first non-zero duration; null before.
    QQuickItem *picture() const;
    // The mpv engine's video output, from the moment the view shows the player; null for the
    // plugin engines.
    QQuickItem *videoOutput() const { return m_output; }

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
    void ensureOutput();
    void layoutPicture();
    void dropPicture();
    void dropOutput();
    void followController();

    KPlayerSelector<KPlayerValue> m_selector;
    QPointer<QQuickItem> m_picture; // plugin engines
    QPointer<QQuickItem> m_output;  // mpv engine
    QMetaObject::Connection m_controllerConnection;
    QMetaObject::Connection m_sceneConnection;
    int m_buildCount = 0;
};
