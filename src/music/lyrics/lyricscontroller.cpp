/*
 * Turns lyrics text and playback positions into a current line, and keeps a separate chosen line
 * for dragging. Position updates move only the current line, while loading sets both from the last
 * position, which outlives a release. The setters return early on an equal value, so repeated
 * calls emit nothing.
 */
#include "lyricscontroller.h"

qint64 LyricsController::chosenStartMs() const
{
    const auto &lines = m_lyrics.lines();
    // Without lyrics even index 0 is out of range, so this covers the empty case too.
    if (m_chosen < 0 || m_chosen >= lines.size())
        return 0;
    return lines.at(m_chosen).startMs;
}

QString LyricsController::formatMinutesSeconds(qint64 ms)
{
    // Negative times show as 00:00; 6125000 ms gives 6125 s, hence 102:05.
    const qint64 seconds = qMax<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void LyricsController::load(const QString &text)
{
    endChoosing();
    m_lyrics = LyricText::read(text);
    m_current = m_lyrics.currentLine(m_positionMs);
    m_chosen = m_current;
    Q_EMIT loaded();
    Q_EMIT currentLineChanged();
    Q_EMIT chosenLineChanged();
}

void LyricsController::setPosition(qint64 positionMs)
{
    if (positionMs == m_positionMs)
        return;
    m_positionMs = positionMs;
    // The line is updated before positionChanged goes out, so its handlers read a matching pair.
    const int line = m_lyrics.currentLine(positionMs);
    if (line != m_current) {
        m_current = line;
        Q_EMIT currentLineChanged();
    }
    Q_EMIT positionChanged();
}

void LyricsController::endChoosing()
{
    if (!m_choosing)
        return;
    m_choosing = false;
    setSettled(false);
    Q_EMIT choosingChanged();
}

void LyricsController::release()
{
    endChoosing();
    m_lyrics = LyricText();
    m_current = 0;
    m_chosen = 0;
    Q_EMIT loaded();
    Q_EMIT currentLineChanged();
}

void LyricsController::beginChoosing(int line)
{
    setChosenLine(line);
    if (m_choosing)
        return;
    m_choosing = true;
    Q_EMIT choosingChanged();
}

void LyricsController::setChosenLine(int line)
{
    if (line == m_chosen)
        return;
    m_chosen = line;
    // A different line has yet to be scrolled onto the selection anchor.
    setSettled(false);
    Q_EMIT chosenLineChanged();
}

void LyricsController::setSettled(bool settled)
{
    if (settled == m_settled)
        return;
    m_settled = settled;
    Q_EMIT settledChanged();
}

void LyricsController::setChosenRect(const QRectF &rect)
{
    if (rect == m_chosenRect)
        return;
    m_chosenRect = rect;
    Q_EMIT chosenRectChanged();
}
