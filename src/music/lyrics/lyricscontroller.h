#pragma once

#include "music/lyrics/lyrictext.h"

#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

// The state of one lyrics view: the lyrics read last, the playback position, the current line, and
// the line the user is choosing by dragging. The view follows it; its owner feeds it text and
// positions.
class LyricsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the panel state that owns it")
    Q_PROPERTY(int lineCount READ lineCount NOTIFY loaded)
    Q_PROPERTY(int currentLine READ currentLine NOTIFY currentLineChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(bool choosing READ choosing NOTIFY choosingChanged)
    Q_PROPERTY(int chosenLine READ chosenLine NOTIFY chosenLineChanged)
    Q_PROPERTY(qint64 chosenStartMs READ chosenStartMs NOTIFY chosenLineChanged)
    Q_PROPERTY(QString chosenTimeText READ chosenTimeText NOTIFY chosenLineChanged)
    Q_PROPERTY(bool settled READ settled NOTIFY settledChanged)
    Q_PROPERTY(QRectF chosenRect READ chosenRect NOTIFY chosenRectChanged)
public:
    using QObject::QObject;

    const LyricText &lyrics() const { return m_lyrics; }
    int lineCount() const { return static_cast<int>(m_lyrics.lines().size()); }
    int currentLine() const { return m_current; }
    qint64 positionMs() const { return m_positionMs; }
    bool choosing() const { return m_choosing; }
    int chosenLine() const { return m_chosen; }
    // The chosen line's start; 0 without lyrics.
    qint64 chosenStartMs() const;
    // The chosen line's start as "mm:ss", minutes not limited to 59.
    QString chosenTimeText() const { return formatMinutesSeconds(chosenStartMs()); }
    // The view has scrolled the chosen line onto the selection anchor.
    bool settled() const { return m_settled; }
    // Where the chosen line lies in the view, for the background behind it.
    QRectF chosenRect() const { return m_chosenRect; }

    static QString formatMinutesSeconds(qint64 ms);

    // Reads `text`, ends any choosing and has the view show the new lyrics at the current line
    // without animation.
    void load(const QString &text);
    // Stores the position and recomputes the current line (the offset applied).
    void setPosition(qint64 positionMs);
    Q_INVOKABLE void endChoosing();
    // Forgets the lyrics; the view shows nothing from then on.
    void release();

    // For the view.
    void beginChoosing(int line);
    void setChosenLine(int line);
    void setSettled(bool settled);
    void setChosenRect(const QRectF &rect);

Q_SIGNALS:
    void loaded();
    void positionChanged();
    void currentLineChanged();
    void choosingChanged();
    void chosenLineChanged();
    void settledChanged();
    void chosenRectChanged();

private:
    LyricText m_lyrics;
    qint64 m_positionMs = 0;
    int m_current = 0;
    bool m_choosing = false;
    int m_chosen = 0;
    bool m_settled = false;
    QRectF m_chosenRect;
};
