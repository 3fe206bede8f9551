#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The episode chips of one play source, packed into lines for a virtualised list: each row of
// the model is one line of chips. The displayed order can be reversed; a chip always plays the
// first episode of the source with its id, whatever the order on screen.
class EpisodeSelectPanelState : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // [{id, name}] in the source's order.
    Q_PROPERTY(QVariantList episodes READ episodes WRITE setEpisodes NOTIFY episodesChanged)
    Q_PROPERTY(int selectedEpisodeIndex READ selectedEpisodeIndex WRITE setSelectedEpisodeIndex NOTIFY currentChanged)
    Q_PROPERTY(bool currentSource READ currentSource WRITE setCurrentSource NOTIFY currentChanged)
    Q_PROPERTY(bool ascending READ ascending NOTIFY ascendingChanged)
    // The width the lines may fill, the chips' font, the chip's horizontal padding and border, and
    // the gap between chips.
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY layoutChanged)
    Q_PROPERTY(double chipPadding READ chipPadding WRITE setChipPadding NOTIFY layoutChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY layoutChanged)
    // The line holding the current chip, -1 when none is current here.
    Q_PROPERTY(int currentRow READ currentRow NOTIFY currentChanged)
    Q_PROPERTY(int episodeCount READ episodeCount NOTIFY episodesChanged)
public:
    enum Role { ChipsRole = Qt::UserRole + 1 };

    explicit EpisodeSelectPanelState(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList episodes() const { return m_source; }
    void setEpisodes(const QVariantList &episodes);
    int selectedEpisodeIndex() const { return m_selected; }
    void setSelectedEpisodeIndex(int index);
    bool currentSource() const { return m_currentSource; }
    void setCurrentSource(bool current);
    bool ascending() const { return m_ascending; }
    double availableWidth() const { return m_width; }
    void setAvailableWidth(double width);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    double chipPadding() const { return m_padding; }
    void setChipPadding(double padding);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    int currentRow() const;
    int episodeCount() const { return int(m_entries.size()); }

    // Reverses the displayed list and flips `ascending`.
    Q_INVOKABLE void toggleOrder();
    // The source index to play for the chip shown at `displayIndex`: the first episode of the
    // source with the same id; -1 when out of range.
    Q_INVOKABLE int sourceIndexAt(int displayIndex) const;

Q_SIGNALS:
    void episodesChanged();
    void currentChanged();
    void ascendingChanged();
    void layoutChanged();

private:
    struct Entry
    {
        QString id;
        QString name;
        double width = 0;
    };
    struct Line
    {
        int first = 0;
        int count = 0;
    };

    // The source index shown at `displayIndex`.
    int sourceOf(int displayIndex) const;
    QString currentId() const;
    void measure();
    void relayout();

    QVariantList m_source;
    QList<Entry> m_entries;
    QList<Line> m_lines;
    int m_selected = 0;
    bool m_currentSource = false;
    bool m_ascending = true;
    double m_width = 0;
    QFont m_font;
    double m_padding = 7;
    double m_spacing = 10;
};
