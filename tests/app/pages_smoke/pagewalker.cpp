/*
 * Drives the program's window with synthetic key presses and collects what goes wrong as lines of
 * text. A check first takes a baseline (pending messages, fault count, registry names), runs the
 * caller's opener and waits until the scene rests. It then looks at the texts, saves a screenshot,
 * walks the focus with the arrows and presses Escape to compare with the baseline. Dialogs and
 * sheets share checkOverlay(), and m_sheet or the top input popup decides which part of the scene
 * counts. QML messages come in through a process-wide handler and an engine signal, which find the
 * living walker by a global pointer under a mutex.
 */
#include "pages_smoke/pagewalker.h"

#include "core/i18n/apptranslations.h"
#include "ui/focus/spatialnavigator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QRegularExpression>

#include <cstdio>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Qt's message handler is a plain function without user data, so handleMessage() finds its object
// here. The constructor sets it and the destructor clears it, which allows for one walker at a
// time.
PageWalker *g_walker = nullptr;
// Guards g_walker and m_messages, since Qt calls the message handler on whichever thread logs. It
// is not recursive: code that holds it must not log through Qt, or handleMessage() would wait for
// its own thread.
QMutex g_messagesMutex;

// The QML type's name without the engine's suffix ("FocusButton" for "FocusButton_QMLTYPE_12").
QString typeName(const QObject *o)
{
    QString name = QString::fromLatin1(o->metaObject()->className());
    const qsizetype cut = name.indexOf("_QMLTYPE_"_L1);
    if (cut > 0)
        name.truncate(cut);
    // An object that adds properties or handlers to a type gets this other suffix:
    // "QQuickItem_QML_7" becomes "QQuickItem".
    const qsizetype cut2 = name.indexOf("_QML_"_L1);
    if (cut2 > 0)
        name.truncate(cut2);
    return name;
}

// Whether `o` is of the QML type `type` or of one built on it.
bool isOfType(const QObject *o, QLatin1StringView type)
{
    // Climbs from the object's own class to its bases. An instance class such as
    // "PageStateView_QML_5" does not match by itself, as only the other suffix is cut here, but
    // its superclass "PageStateView_QMLTYPE_3" does.
    for (const QMetaObject *mo = o->metaObject(); mo; mo = mo->superClass()) {
        QString name = QString::fromLatin1(mo->className());
        const qsizetype cut = name.indexOf("_QMLTYPE_"_L1);
        if (cut > 0)
            name.truncate(cut);
        if (name == type)
            return true;
    }
    return false;
}

bool isControl(const QQuickItem *item)
{
    // A null item answers false, so activeFocusItem() can be passed in unchecked. In Qt Quick,
    // visible and enabled already take the parents' state into account.
    return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled() && item->width() > 0
           && item->height() > 0;
}

QString describe(const QQuickItem *item)
{
    if (!item)
        return u"nothing"_s;
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QString label = item->property("accessibleName").toString();
    if (label.isEmpty())
        label = item->property("text").toString();
    return u"%1 (%2%3) at %4,%5 %6x%7"_s
        .arg(item->objectName().isEmpty() ? u"<no objectName>"_s : item->objectName(), typeName(item),
             label.isEmpty() ? QString() : u" \""_s + label + u'"')
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

// The delegate index of `item` when it is a cell of a list or grid view, else an invalid value.
QVariant delegateIndex(const QQuickItem *item)
{
    // A view's cells are children of its content item, whose parent is the view. The comparison
    // with `contentItem` rules out an item that merely sits two levels below a view.
    const QQuickItem *content = item->parentItem();
    const QQuickItem *view = content ? content->parentItem() : nullptr;
    if (!view || !view->inherits("QQuickItemView") || view->property("contentItem").value<QQuickItem *>() != content)
        return {};
    // The index is looked for in three places in turn: a property of the item, its QML context,
    // and last the view itself.
    QVariant index = item->property("index");
    if (!index.isValid()) {
        if (const QQmlContext *context = qmlContext(item))
            index = context->contextProperty(u"index"_s);
    }
    if (!index.isValid()) {
        // A delegate with required properties has no "index" in its context: ask the view.
        int at = -1;
        // indexAt() takes content coordinates, which the item's x and y already are because its
        // parent is the content item. The centre is asked for, clear of the edges shared with
        // neighbours; where the view finds no cell, the answer is -1.
        QMetaObject::invokeMethod(const_cast<QQuickItem *>(view), "indexAt", Q_RETURN_ARG(int, at),
                                  Q_ARG(qreal, item->x() + item->width() / 2),
                                  Q_ARG(qreal, item->y() + item->height() / 2));
        index = at;
    }
    return index.isValid() ? index : QVariant(-1);
}

// Whether a sibling of `item` has its object name (chips of a row made by a repeater).
bool sharesObjectName(const QQuickItem *item)
{
    // Needs an item with a parent; the loop in identity() makes sure of that.
    const QList<QQuickItem *> siblings = item->parentItem()->childItems();
    return std::any_of(siblings.cbegin(), siblings.cend(),
                       [item](const QQuickItem *s) { return s != item && s->objectName() == item->objectName(); });
}

// A name for `item` that stays when a list makes its cell again: the path of object names (or
// types and positions among siblings) from the window down, a cell counted by its model index.
QString identity(const QQuickItem *item)
{
    QStringList parts;
    // Ends at the item without a parent, which is left out of the path as it would be the same for
    // each item of the window.
    for (const QQuickItem *p = item; p && p->parentItem(); p = p->parentItem()) {
        QString part = p->objectName().isEmpty() ? typeName(p) : p->objectName();
        // The model index goes before the position among siblings, because a view makes and drops
        // cells as it scrolls and so shifts the positions. A cell "card" of index 7 gives
        // "card[7]", the second of two siblings named "chip" gives "chip#1", and a name unique
        // among its siblings stands alone.
        const QVariant index = delegateIndex(p);
        if (index.isValid())
            part += u'[' + index.toString() + u']';
        else if (p->objectName().isEmpty() || sharesObjectName(p))
            part += u'#' + QString::number(p->parentItem()->childItems().indexOf(const_cast<QQuickItem *>(p)));
        parts.prepend(part);
    }
    return parts.join(u'/');
}

// The item shows on screen: visible and not faded out, itself and every item around it.
bool showsOnScreen(const QQuickItem *item)
{
    if (!item->isVisible())
        return false;
    // Unlike visibility, the opacity property does not reflect the parents: a child of a faded-out
    // item still reads 1. Hence each ancestor is asked.
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (p->opacity() <= 0.01)
            return false;
    }
    return item->width() > 0 && item->height() > 0;
}

// Runs `visit` on `root` and every visible item below it, hidden branches left out.
void forEachVisible(QQuickItem *root, const std::function<void(QQuickItem *)> &visit)
{
    // Breadth first. The list holds plain pointers, so `visit` must not destroy items.
    QList<QQuickItem *> todo{root};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (!item->isVisible())
            continue;
        // Reached by visible items only, so a hidden item's children never enter the list.
        todo << item->childItems();
        visit(item);
    }
}

// A text that reads as a key the translation tables lack: camelCase or snake_case words.
bool looksLikeKey(const QString &text)
{
    // At least one hump is required: "pageTitle" matches, while "settings" and "Title" do not. A
    // single-word key is therefore found only through m_keys.
    static const QRegularExpression camel(u"^[a-z][a-z0-9]*([A-Z][a-z0-9]+)+$"_s);
    static const QRegularExpression snake(u"^[a-z][a-z0-9]*(_[a-z0-9]+)+$"_s);
    return camel.match(text).hasMatch() || snake.match(text).hasMatch();
}

const char *arrowName(Qt::Key key)
{
    // Called with the four arrows only, so the default stands for Right.
    switch (key) {
    case Qt::Key_Up:
        return "Up";
    case Qt::Key_Down:
        return "Down";
    case Qt::Key_Left:
        return "Left";
    default:
        return "Right";
    }
}

} // namespace

PageWalker::PageWalker(ShellRig &rig)
    : m_rig(rig)
{
    // The keys whose text differs from the key itself: a text equal to one shows a missing
    // translation.
    const AppTranslations tables = AppTranslations::builtIn();
    for (const QString &locale : tables.locales()) {
        const AppTranslations::Table *table = tables.table(locale);
        for (auto it = table->cbegin(); it != table->cend(); ++it) {
            // One locale with a different text is enough for a key to go in. A key "OK" that reads
            // "OK" in each table stays out, as its correct text could not be told from a missing
            // one.
            if (it.value() != it.key())
                m_keys.insert(it.key());
        }
    }
    m_allowedLeftovers << u"AiChatCtr"_s;
    // Set before the handler is installed, so that a message arriving at once already finds the
    // walker.
    g_walker = this;
    m_previous = qInstallMessageHandler(&PageWalker::handleMessage);
    if (QQmlApplicationEngine *engine = rig.shell.engine()) {
        // The lambda goes through g_walker instead of capturing `this`. It uses the same "QML: "
        // prefix as handleMessage(), so a warning that comes both ways with the same text is one
        // line once takeMessages() has removed duplicates.
        m_engineWarnings = QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &errors) {
            QMutexLocker lock(&g_messagesMutex);
            for (const QQmlError &e : errors) {
                if (g_walker)
                    g_walker->m_messages << u"QML: "_s + e.toString();
            }
        });
    }
}

PageWalker::~PageWalker()
{
    // Both sources are cut off before the pointer is cleared. A handler call still running on
    // another thread either finishes its append before the lock is taken here or finds null
    // afterwards.
    QObject::disconnect(m_engineWarnings);
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_messagesMutex);
    g_walker = nullptr;
}

void PageWalker::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
        // The category alone does not catch each QML message, so the source file and the text
        // count too: "qrc:/Main.qml:12: TypeError" is taken whatever its category.
        const bool fromQml = category == "qml" || category == "js" || category.startsWith("qt.qml")
                             || category.startsWith("qt.quick")
                             || (context.file && QByteArray(context.file).endsWith(".qml"))
                             || message.contains(".qml:"_L1) || message.contains("qrc:/"_L1);
        if (fromQml) {
            QMutexLocker lock(&g_messagesMutex);
            if (g_walker)
                g_walker->m_messages << u"QML: "_s + message;
        }
    }
    QtMessageHandler previous = nullptr;
    {
        // The previous handler is read under the lock but called outside it, so that a handler
        // which logs in turn does not block on a mutex its own thread holds.
        QMutexLocker lock(&g_messagesMutex);
        previous = g_walker ? g_walker->m_previous : nullptr;
    }
    if (previous)
        previous(type, context, message);
}

QString PageWalker::report() const
{
    const QString text = m_faults.join(u'\n');
    if (!text.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(text));
    return text;
}

QString PageWalker::shotFile(const QString &name)
{
    QString file = name;
    // Each run of other characters becomes one underscore, and leading ones are dropped: "/setting
    // teen mode" gives "setting_teen_mode". A name of "/" alone ends up empty and is saved as
    // "page".
    file.replace(QRegularExpression(u"[^A-Za-z0-9_.-]+"_s), u"_"_s);
    while (file.startsWith(u'_'))
        file.remove(0, 1);
    if (file.isEmpty())
        file = u"page"_s;
    const QString dir = shotPath(u"page-shots"_s);
    QDir().mkpath(dir);
    return QDir(dir).filePath(file + u".png"_s);
}

void PageWalker::shot(const QString &name)
{
    grabSettled(m_rig.window()).save(shotFile(name));
}

void PageWalker::fault(const QString &name, const QString &what)
{
    m_faults << name + u": "_s + what;
}

void PageWalker::addFaults(const QString &name, const QStringList &what)
{
    for (const QString &w : what)
        fault(name, w);
}

QStringList PageWalker::takeMessages()
{
    QStringList out;
    {
        QMutexLocker lock(&g_messagesMutex);
        out = m_messages;
        m_messages.clear();
    }
    const QList<LogEntry> entries = m_log.entries();
    // m_logSeen is the position up to which earlier calls have read the log, which relies on
    // entries() only growing between calls.
    for (qsizetype i = m_logSeen; i < entries.size(); ++i) {
        const LogEntry &e = entries.at(i);
        // An entry with the key "exception" counts at any level, others only as errors.
        if (e.level != LogLevel::Error && e.key != "exception"_L1)
            continue;
        const QString line = u"log %1: %2 %3"_s.arg(e.key, e.title, e.message).trimmed();
        // Matched against the composed line, so an expected text may name the key or title as well
        // as the message. QML messages are not filtered by this.
        if (std::none_of(m_expectedErrors.cbegin(), m_expectedErrors.cend(),
                         [&](const QString &t) { return line.contains(t); }))
            out << line;
    }
    // Entries skipped above count as seen too: an expected error does not come back in a later
    // check, when m_expectedErrors has been cleared.
    m_logSeen = entries.size();
    out.removeDuplicates();
    return out;
}

bool PageWalker::waitSettled()
{
    QQuickWindow *w = m_rig.window();
    // Both conditions must hold at the same moment, as a page slide and a popup transition can
    // overlap. The answer is false after 10 s.
    return QTest::qWaitFor([&] { return m_rig.stackIdle() && popupsSettled(w); }, 10000);
}

QQuickItem *PageWalker::checkedScope() const
{
    // A QPointer: if the sheet is destroyed during a check, the scope falls back to the popup or
    // window.
    if (m_sheet)
        return m_sheet;
    QQuickItem *popup = SpatialNavigator::topInputPopup(m_rig.window());
    return popup ? popup : m_rig.window()->contentItem();
}

QList<QQuickItem *> PageWalker::scopedControls() const
{
    QList<QQuickItem *> controls = SpatialNavigator::controls(m_rig.window());
    // A sheet is no popup, so the navigator's list can hold the page's controls around it. The
    // sheet itself is dropped as well, since an item is not its own ancestor.
    if (QQuickItem *sheet = m_sheet)
        controls.removeIf([sheet](const QQuickItem *c) { return !sheet->isAncestorOf(c); });
    return controls;
}

bool PageWalker::waitForPageStates(const QString &name, int timeoutMs)
{
    const auto loadingViews = [&] {
        // Scanned afresh on each poll, because views come and go while a page builds itself. With
        // no state view in scope the wait ends at once.
        QList<QQuickItem *> out;
        forEachVisible(checkedScope(), [&](QQuickItem *item) {
            if (isOfType(item, "PageStateView"_L1) && item->property("status").toInt() == 0)
                out << item;
        });
        return out;
    };
    if (QTest::qWaitFor([&] { return loadingViews().isEmpty(); }, timeoutMs))
        return true;
    for (const QQuickItem *view : loadingViews())
        fault(name, u"still loading after %1 ms: %2"_s.arg(timeoutMs).arg(describe(view)));
    return false;
}

QStringList PageWalker::keysShown() const
{
    QStringList out;
    forEachVisible(checkedScope(), [&](QQuickItem *item) {
        // Goes by the property rather than the type, so that any item with a string `text` is
        // read; a `text` of another type is passed over.
        const int index = item->metaObject()->indexOfProperty("text");
        if (index < 0 || item->metaObject()->property(index).metaType() != QMetaType::fromType<QString>())
            return;
        const QString text = item->property("text").toString().trimmed();
        if (text.isEmpty() || !showsOnScreen(item))
            return;
        // The table finds known keys shown untranslated, even single words; the pattern finds keys
        // that no table has.
        if (m_keys.contains(text) || looksLikeKey(text))
            out << u"shows the translation key \"%1\": %2"_s.arg(text, describe(item));
    });
    out.removeDuplicates();
    return out;
}

// A breadth-first search over the focus: each queued control gets the four arrows, and a control
// where the focus lands is queued if it is new. `expected` collects the controls seen in scope,
// `reached` those the focus got to; what is only in the first is reported as unreachable.
QStringList PageWalker::walkKeys()
{
    QStringList faults;
    QQuickWindow *w = m_rig.window();
    QQuickItem *const popup = SpatialNavigator::topInputPopup(w);
    // Both map an identity() to a description. Pointers would not do as keys, since a list
    // destroys a cell and makes it again; the description is stored because the item may be gone
    // when the faults are written.
    QHash<QString, QString> expected;
    QHash<QString, QString> reached;
    // Whether a control came up that no earlier look saw (a seek bar once the stream has told
    // its duration, a cell a list made as it scrolled).
    bool appeared = false;
    const auto snapshot = [&] {
        for (QQuickItem *c : scopedControls()) {
            const QString id = identity(c);
            // Only an id not met before sets `appeared`, so looking at the same controls again
            // does not ask for another round.
            if (!expected.contains(id)) {
                expected.insert(id, describe(c));
                appeared = true;
            }
        }
    };
    const auto findControl = [&](const QString &id) -> QQuickItem * {
        for (QQuickItem *c : scopedControls()) {
            if (identity(c) == id)
                return c;
        }
        return nullptr;
    };

    QQuickItem *start = w->activeFocusItem();
    // Read and cleared in one step: the flag covers this walk only.
    const bool focusOnPage = std::exchange(m_focusOnPage, false);
    if (focusOnPage && start == m_rig.currentPage()) {
        // The bars are hidden at first, so the reveal key must have brought up a control before
        // Down can move the focus into them.
        QTest::keyClick(w, m_revealKey);
        (void)QTest::qWaitFor([&] { return !SpatialNavigator::controls(w).isEmpty(); }, 3000);
        QTest::keyClick(w, Qt::Key_Down);
        if (!isControl(w->activeFocusItem()))
            faults << u"the page's controls take no focus after %1 and Down (it is on %2)"_s.arg(
                QKeySequence(m_revealKey).toString(), describe(w->activeFocusItem()));
        start = w->activeFocusItem();
    }
    if (!isControl(start)) {
        faults << u"no control has the focus at the start (it is on %1)"_s.arg(describe(start));
        // The missing focus is already a fault; the walk still goes on from a control the
        // navigator picks, so the rest gets checked.
        start = SpatialNavigator::findNext(w, nullptr, SpatialNavigator::Direction::Down);
        if (!start)
            return faults;
    }
    snapshot();
    struct Node
    {
        // The pointer turns null when the item is destroyed; the id then finds the cell made in
        // its place.
        QPointer<QQuickItem> item;
        QString id;
    };
    QList<Node> queue{{start, identity(start)}};
    // Ids queued so far in this round. Each is queued once, which is what lets the walk end when
    // the focus runs in circles.
    QSet<QString> queued{queue.constFirst().id};
    reached.insert(queue.constFirst().id, describe(start));

    // Looked at after each control, not each press, so the walk may pass these limits by the
    // presses of one control.
    constexpr int kMostPresses = 4000;
    constexpr qint64 kMostMs = 120000;
    QElapsedTimer clock;
    clock.start();
    int presses = 0;
    // A control that came up after the walk had passed the controls around it is walked to in
    // another round from every control reached, as a user who sees it come up goes to it.
    constexpr int kMostRounds = 3;
    int rounds = 1;
    // The first snapshot set this for the controls there from the start; only later arrivals are
    // to count.
    appeared = false;
    for (;;) {
        if (queue.isEmpty()) {
            const bool missing = std::any_of(expected.keyBegin(), expected.keyEnd(),
                                             [&](const QString &id) { return !reached.contains(id); });
            // All three must speak for another round: something unreached, something new since the
            // round began, and rounds left. A button that was there from the start and cannot be
            // reached does not cause a repeat by itself.
            if (!missing || !appeared || rounds == kMostRounds)
                break;
            ++rounds;
            appeared = false;
            for (auto it = reached.cbegin(); it != reached.cend(); ++it)
                queue.append({findControl(it.key()), it.key()});
            // The controls just queued are marked as such, so that this round adds only ones not
            // reached before.
            queued = QSet<QString>(reached.keyBegin(), reached.keyEnd());
            continue;
        }
        const Node node = queue.takeFirst();
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
            // Looked up for each arrow, since the press before may have scrolled the item away and
            // destroyed it.
            QQuickItem *item = node.item ? node.item.data() : findControl(node.id);
            if (!isControl(item))
                break; // scrolled away and not made again, or hidden by an earlier press
            // The press before usually moved the focus on; each arrow has to start from the same
            // control.
            item->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(w, key);
            ++presses;
            QCoreApplication::processEvents();
            // In a text field the arrow moves the caret first: the user presses on until the
            // caret stops at the end of the text and the focus moves on.
            QVariant caret = item->property("cursorPosition");
            // Items without a `cursorPosition` give an invalid value and skip this. With "abc" and
            // the caret at 0, the Right above moves it to 1, two more to 3, and the next leaves it
            // at 3, which ends the loop; by then the focus should have moved on.
            for (int n = 0; caret.isValid() && n < 500 && w->activeFocusItem() == item; ++n) {
                QTest::keyClick(w, key);
                ++presses;
                const QVariant now = item->property("cursorPosition");
                if (now == caret)
                    break;
                caret = now;
            }
            // An arrow is only meant to move the focus, so the popup on top must be the one from
            // the start. Escape is sent only if there was none then; otherwise it could close the
            // dialog under check.
            if (SpatialNavigator::topInputPopup(w) != popup) {
                faults << u"%1 on %2 opened or closed a popup"_s.arg(QLatin1StringView(arrowName(key)), describe(item));
                if (SpatialNavigator::topInputPopup(w) && !popup)
                    QTest::keyClick(w, Qt::Key_Escape);
                (void)QTest::qWaitFor([&] { return SpatialNavigator::topInputPopup(w) == popup; }, 5000);
                continue;
            }
            QQuickItem *landed = w->activeFocusItem();
            if (!isControl(landed)) {
                faults << u"%1 from %2 leaves the focus on %3, no control"_s.arg(QLatin1StringView(arrowName(key)),
                                                                                 describe(item), describe(landed));
                continue;
            }
            const QString id = identity(landed);
            // A press that leaves the focus where it was lands on the control itself, which is
            // already queued and adds nothing.
            reached.insert(id, describe(landed));
            if (!queued.contains(id)) {
                queued.insert(id);
                queue.append({landed, id});
            }
            // Taken after each press, because scrolling makes new cells and a press can bring up
            // controls.
            snapshot();
        }
        if (presses > kMostPresses || clock.elapsed() > kMostMs) {
            faults << u"the walk stopped after %1 presses, %2 controls still to visit"_s.arg(presses).arg(queue.size());
            // Returns before the comparison below: after a walk cut short, controls not yet
            // visited would be reported as unreachable.
            return faults;
        }
    }
    std::fprintf(stderr, "walked %d controls of %d with %d presses in %d rounds\n", int(reached.size()),
                 int(expected.size()), presses, rounds);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!reached.contains(it.key()))
            faults << u"unreachable by arrows: "_s + it.value();
    }
    faults.removeDuplicates();
    return faults;
}

QStringList PageWalker::registryNow() const
{
    QStringList names = m_rig.registry.entryNames();
    names.removeIf([this](const QString &n) {
        // "AiChatCtr" drops the entries "AiChatCtr" and "AiChatCtr#2" but keeps "AiChatCtrl". The
        // lists before and after a check both pass through here, so they stay comparable.
        return std::any_of(m_allowedLeftovers.cbegin(), m_allowedLeftovers.cend(),
                           [&](const QString &a) { return n == a || n.startsWith(a + u'#'); });
    });
    return names;
}

void PageWalker::checkRegistry(const QString &name, const QStringList &before)
{
    // A closed page's controllers go once its item is destroyed, a turn or two after its slide.
    if (QTest::qWaitFor([&] { return registryNow() == before; }, 5000))
        return;
    // The wait compares whole lists, order included, while the loops look only for names missing
    // on either side.
    const QStringList now = registryNow();
    for (const QString &n : now) {
        if (!before.contains(n))
            fault(name, u"left in the registry after Back: "_s + n);
    }
    for (const QString &n : before) {
        if (!now.contains(n))
            fault(name, u"taken from the registry by opening and closing: "_s + n);
    }
}

bool PageWalker::backTo(const QString &name, QQuickItem *page, bool player, int timeoutMs)
{
    QQuickWindow *w = m_rig.window();
    // Remembered before the key, to tell whether the first Escape moved the stack at all. A page
    // that is no player gets just one Escape.
    QQuickItem *const top = m_rig.currentPage();
    QTest::keyClick(w, Qt::Key_Escape);
    // A player's first Back hides its bars while they hold the focus; the next one leaves.
    if (player && !QTest::qWaitFor([&] { return m_rig.currentPage() != top || !m_rig.stackIdle(); }, 1000))
        QTest::keyClick(w, Qt::Key_Escape);
    if (QTest::qWaitFor([&] { return m_rig.currentPage() == page && m_rig.stackIdle(); }, timeoutMs))
        return true;
    fault(name, u"Back did not bring back the page before (%1 is on top, the focus on %2; see its screenshot)"_s.arg(
                    describe(m_rig.currentPage()), describe(w->activeFocusItem())));
    shot(name + u" after Back"_s);
    return false;
}

bool PageWalker::checkPage(const QString &name, const std::function<void()> &open,
                           const std::function<void()> &whileOpen)
{
    // Messages still pending belong to what ran earlier. They are taken before the fault count is
    // read, so they are reported but do not fail this check.
    addFaults(u"before "_s + name, takeMessages());
    const qsizetype ownFaults = m_faults.size();
    waitSettled();
    QQuickItem *const before = m_rig.currentPage();
    // Read once the stack rests, so that a page still closing does not count as part of the
    // baseline.
    const QStringList registryBefore = registryNow();
    open();
    QQuickItem *page = nullptr;
    // `page` is set inside the condition and keeps its last value. It must differ from the page
    // before, with the slide over.
    if (!QTest::qWaitFor([&] { return (page = m_rig.currentPage()) != before && page && m_rig.stackIdle(); }, 20000)) {
        fault(name, u"no page came on top"_s);
        return false;
    }
    waitForPageStates(name);
    waitSettled();
    addFaults(name, keysShown());
    // Saved before the walk, which scrolls lists and moves the focus.
    shot(name);
    // Copied now because walkKeys() clears the flag, while backTo() needs it later.
    const bool player = m_focusOnPage;
    addFaults(name, walkKeys());
    if (player)
        shot(name + u" controls"_s); // the bars the walk brought up
    addFaults(name, takeMessages());
    if (whileOpen)
        whileOpen();
    // Escape would act on the wrong page here, so Back and the registry comparison are left out.
    if (m_rig.currentPage() != page)
        fault(name, u"another page is on top after the checks on it"_s);
    else if (backTo(name, before, player))
        checkRegistry(name, registryBefore);
    addFaults(name + u" (Back)"_s, takeMessages());
    m_expectedErrors.clear();
    // Faults added by checks inside `whileOpen` count towards this answer too.
    return m_faults.size() == ownFaults;
}

bool PageWalker::checkShown(const QString &name)
{
    // The content is already up when this is called, so messages from bringing it up are listed
    // under "before" and do not change the answer.
    addFaults(u"before "_s + name, takeMessages());
    const qsizetype ownFaults = m_faults.size();
    waitSettled();
    waitForPageStates(name);
    waitSettled();
    addFaults(name, keysShown());
    shot(name);
    addFaults(name, walkKeys());
    addFaults(name, takeMessages());
    return m_faults.size() == ownFaults;
}

bool PageWalker::checkSheet(const QString &name, const QString &sheetName, const std::function<void()> &open)
{
    QQuickWindow *w = m_rig.window();
    const auto shown = [w, sheetName]() -> QQuickItem * { return sceneItem(w, sheetName); };
    // The same function serves as `started` and `shown`: a sheet is no popup, so being visible
    // under its name is the one sign of it.
    return checkOverlay(name, u"sheet"_s, open, shown, shown, [this, w](QQuickItem *sheet) {
        // Narrows the texts, page states and controls to the sheet until checkOverlay() clears it
        // before Back.
        m_sheet = sheet;
        // Its slide in ends with the focus inside it.
        (void)QTest::qWaitFor([&] { return m_sheet && m_sheet->isAncestorOf(w->activeFocusItem()); }, 3000);
    });
}

bool PageWalker::checkDialog(const QString &name, const std::function<void()> &open,
                             const std::function<void()> &whileOpen)
{
    QQuickWindow *w = m_rig.window();
    waitSettled();
    // Not null when a dialog is opened from another dialog; the new one is then told apart by
    // being a different popup. Read after settling, so that a popup on its way out is not taken
    // for the one below.
    QQuickItem *const below = SpatialNavigator::topInputPopup(w);
    // The top popup above the one below; once up, the dialog counts until its popup has left
    // the screen, even when the navigator no longer sends it keys.
    const auto came = std::make_shared<QPointer<QQuickItem>>();
    // Shared, because this lambda is copied into `shown` and into the function objects of
    // checkOverlay(): each copy must see the same remembered popup.
    const auto started = [w, below, came]() -> QQuickItem * {
        if (QQuickItem *top = SpatialNavigator::topInputPopup(w); top && top != below) {
            *came = top;
            return top;
        }
        if (*came && (*came)->isVisible())
            return *came;
        return nullptr;
    };
    const auto shown = [w, started]() -> QQuickItem * { return popupsSettled(w) ? started() : nullptr; };
    return checkOverlay(name, u"dialog"_s, open, started, shown, {}, whileOpen);
}

bool PageWalker::checkOverlay(const QString &name, const QString &kind, const std::function<void()> &open,
                              const std::function<QQuickItem *()> &started, const std::function<QQuickItem *()> &shown,
                              const std::function<void(QQuickItem *)> &entered, const std::function<void()> &whileOpen)
{
    addFaults(u"before "_s + name, takeMessages());
    const qsizetype ownFaults = m_faults.size();
    QQuickWindow *w = m_rig.window();
    waitSettled();
    const QStringList registryBefore = registryNow();
    // The control that had the focus last before the overlay came up opened it.
    QPointer<QQuickItem> opener = w->activeFocusItem();
    // Openers usually focus a control and then press a key, so the focus at the start need not be
    // the opener. Each control focused while nothing has come up replaces it; once started()
    // answers, focus moves belong to the overlay.
    const QMetaObject::Connection tracking = QObject::connect(w, &QQuickWindow::activeFocusItemChanged, w, [&] {
        if (!started() && isControl(w->activeFocusItem()))
            opener = w->activeFocusItem();
    });
    open();
    QObject::disconnect(tracking);
    QQuickItem *overlay = nullptr;
    if (!QTest::qWaitFor([&] { return (overlay = shown()) != nullptr; }, 10000)) {
        fault(name, u"no %1 came up"_s.arg(kind));
        return false;
    }
    if (entered)
        entered(overlay);
    waitForPageStates(name);
    waitSettled();
    addFaults(name, keysShown());
    shot(name);
    addFaults(name, walkKeys());
    addFaults(name, takeMessages());
    if (whileOpen) {
        whileOpen();
        waitSettled();
    }
    // Cleared before Back, so that later checks see the whole window again.
    m_sheet = nullptr;
    QTest::keyClick(w, Qt::Key_Escape);
    // Both are needed: `started` tells that this overlay has gone, popupsSettled() that no
    // transition is still running.
    if (!QTest::qWaitFor([&] { return !started() && popupsSettled(w); }, 10000)) {
        fault(name, u"Back did not close the %1"_s.arg(kind));
    } else {
        // `opener` turns null by itself if its control was destroyed while the overlay was open,
        // which is a different fault from the focus landing elsewhere.
        if (!opener)
            fault(name, u"the control that opened the %1 is gone after Back"_s.arg(kind));
        else if (!QTest::qWaitFor([&] { return w->activeFocusItem() == opener; }, 2000))
            fault(name,
                  u"Back leaves the focus on %1, not on %2 that opened the %3"_s.arg(describe(w->activeFocusItem()),
                                                                                     describe(opener), kind));
        // Only after a proper close; entries of an overlay still open would be reported as left
        // behind.
        checkRegistry(name, registryBefore);
    }
    addFaults(name + u" (Back)"_s, takeMessages());
    m_expectedErrors.clear();
    return m_faults.size() == ownFaults;
}

std::function<void()> pressOn(ShellRig &rig, const QString &objectName, Qt::Key key)
{
    // Holds the rig by reference, so the rig must outlive the returned function; the name and key
    // are copied.
    return [&rig, objectName, key] {
        QQuickItem *item = nullptr;
        if (!QTest::qWaitFor([&] { return (item = sceneItem(rig.window(), objectName)) != nullptr; }, 10000)) {
            // qFail() records the failure but does not leave the function, hence the return.
            QTest::qFail(qPrintable(u"no visible item named "_s + objectName), __FILE__, __LINE__);
            return;
        }
        // Key events sent to the window go to the item with the active focus, so it has to be
        // given first.
        item->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(rig.window(), key);
    };
}
