/*
 * Turns a play source's episode list into rows of chips that each fit the view's width. New
 * episodes, a new font or new padding pass through measure() for the chip widths and then
 * relayout() for the lines; a change of width, spacing or order needs relayout() alone. Lines and
 * data() count in display positions, and sourceOf() maps these to the stored entries, which stay
 * in source order. The current chip is found by episode id rather than by position, so entries
 * that share an id are highlighted together.
 */
#include "player/videoplay/bars/episodeselectpanelstate.h"

#include <QFontMetricsF>

#include <cmath>

using namespace Qt::StringLiterals;

EpisodeSelectPanelState::EpisodeSelectPanelState(QObject *parent)
    : QAbstractListModel(parent)
{
}

int EpisodeSelectPanelState::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QHash<int, QByteArray> EpisodeSelectPanelState::roleNames() const
{
    return {{ChipsRole, "chips"}};
}

QVariant EpisodeSelectPanelState::data(const QModelIndex &index, int role) const
{
    if (role != ChipsRole || !index.isValid() || index.row() >= m_lines.size())
        return {};
    const Line &line = m_lines.at(index.row());
    const QString current = currentId();
    QVariantList chips;
    chips.reserve(line.count);
    // `d` is a display position, so the chips come out in screen order even when the source is
    // shown reversed.
    for (int d = line.first; d < line.first + line.count; ++d) {
        const Entry &e = m_entries.at(sourceOf(d));
        // The width gets the same cap as in relayout(). The two must agree, or a drawn line would
        // not match the space it was packed for.
        chips.append(QVariantMap{{u"name"_s, e.name},
                                 {u"displayIndex"_s, d},
                                 {u"width"_s, std::min(e.width, std::max(1.0, m_width))},
                                 {u"current"_s, !current.isNull() && e.id == current}});
    }
    return chips;
}

void EpisodeSelectPanelState::setEpisodes(const QVariantList &episodes)
{
    m_source = episodes;
    m_entries.clear();
    m_entries.reserve(episodes.size());
    for (const QVariant &v : episodes) {
        const QVariantMap m = v.toMap();
        m_entries.append(Entry{m.value(u"id"_s).toString(), m.value(u"name"_s).toString(), 0});
    }
    // Widths must be known before the lines are packed, so measure() comes before relayout() here
    // and in the font and padding setters.
    measure();
    relayout();
    Q_EMIT episodesChanged();
    Q_EMIT currentChanged();
}

void EpisodeSelectPanelState::setSelectedEpisodeIndex(int index)
{
    if (index == m_selected)
        return;
    // The index is stored without a range check; currentId() treats one outside the list as no
    // current episode. It may therefore be set before the episodes arrive.
    m_selected = index;
    // Every line is refreshed, since the chips losing and gaining the highlight can sit on
    // different lines and a repeated id can light up several.
    if (!m_lines.isEmpty())
        Q_EMIT dataChanged(this->index(0), this->index(int(m_lines.size()) - 1), {ChipsRole});
    Q_EMIT currentChanged();
}

void EpisodeSelectPanelState::setCurrentSource(bool current)
{
    if (current == m_currentSource)
        return;
    m_currentSource = current;
    if (!m_lines.isEmpty())
        Q_EMIT dataChanged(this->index(0), this->index(int(m_lines.size()) - 1), {ChipsRole});
    Q_EMIT currentChanged();
}

void EpisodeSelectPanelState::setAvailableWidth(double width)
{
    // qFuzzyCompare is unreliable when one side is 0, which is where the width starts, so both
    // sides are shifted by 1.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    relayout();
    Q_EMIT layoutChanged();
}

void EpisodeSelectPanelState::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    measure();
    relayout();
    Q_EMIT layoutChanged();
}

void EpisodeSelectPanelState::setChipPadding(double padding)
{
    if (qFuzzyCompare(padding + 1, m_padding + 1))
        return;
    m_padding = padding;
    measure();
    relayout();
    Q_EMIT layoutChanged();
}

void EpisodeSelectPanelState::setSpacing(double spacing)
{
    if (qFuzzyCompare(spacing + 1, m_spacing + 1))
        return;
    m_spacing = spacing;
    relayout();
    Q_EMIT layoutChanged();
}

int EpisodeSelectPanelState::sourceOf(int displayIndex) const
{
    // With 10 entries in reverse order, display position 0 is source index 9 and position 9 is
    // source index 0. The formula is its own inverse.
    return m_ascending ? displayIndex : int(m_entries.size()) - 1 - displayIndex;
}

QString EpisodeSelectPanelState::currentId() const
{
    if (!m_currentSource || m_selected < 0 || m_selected >= m_entries.size())
        return {};
    const QString &id = m_entries.at(m_selected).id;
    // A null result tells callers that nothing is current. An episode whose own id is null is
    // therefore returned as a non-null string, so that it still counts as current.
    return id.isNull() ? u""_s : id;
}

int EpisodeSelectPanelState::currentRow() const
{
    const QString current = currentId();
    if (current.isNull())
        return -1;
    // Finds the first line on screen with a matching chip. With repeated ids this can be a
    // different episode from the selected one, and it changes with the order.
    for (qsizetype r = 0; r < m_lines.size(); ++r) {
        const Line &line = m_lines.at(r);
        for (int d = line.first; d < line.first + line.count; ++d)
            if (m_entries.at(sourceOf(d)).id == current)
                return int(r);
    }
    return -1;
}

void EpisodeSelectPanelState::toggleOrder()
{
    m_ascending = !m_ascending;
    // The widths of the lines change with the order: lay them out again.
    relayout();
    Q_EMIT ascendingChanged();
    Q_EMIT currentChanged();
}

int EpisodeSelectPanelState::sourceIndexAt(int displayIndex) const
{
    if (displayIndex < 0 || displayIndex >= m_entries.size())
        return -1;
    // With ids a, b, a in reverse order, display position 0 is source index 2, whose id is a, and
    // the answer is 0. The search ends at the chip's own entry at the latest.
    const QString &id = m_entries.at(sourceOf(displayIndex)).id;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).id == id)
            return int(i);
    return -1;
}

void EpisodeSelectPanelState::measure()
{
    const QFontMetricsF metrics(m_font);
    // Text, padding on both sides and a one-pixel border on both sides, rounded up so that the
    // chips the view draws are never wider than measured.
    for (Entry &e : m_entries)
        e.width = std::ceil(metrics.horizontalAdvance(e.name) + 2 * m_padding + 2);
}

void EpisodeSelectPanelState::relayout()
{
    // The lines are rebuilt from nothing, so views get a full reset. m_lines may change only
    // between the begin and end calls.
    beginResetModel();
    m_lines.clear();
    // No lines before the view knows its width: one line of every chip would be made at once.
    const int count = m_width > 0 ? int(m_entries.size()) : 0;
    int d = 0;
    while (d < count) {
        Line line{d, 0};
        double used = 0;
        while (d < count) {
            // A chip wider than the line is cut to the line's width; the floor of 1 keeps the cap
            // positive for tiny widths.
            const double w = std::min(m_entries.at(sourceOf(d)).width, std::max(1.0, m_width));
            const double needed = line.count == 0 ? w : used + m_spacing + w;
            // The first chip of a line is taken without this test, so each pass of the outer loop
            // moves `d` on and the loop ends. With width 200, spacing 10 and chips of 60, the line
            // grows 60, 130, 200; the third chip still fits because 200 is not above 200, and a
            // fourth would need 270.
            if (line.count > 0 && needed > m_width)
                break;
            used = needed;
            ++line.count;
            ++d;
        }
        m_lines.append(line);
    }
    endResetModel();
}
