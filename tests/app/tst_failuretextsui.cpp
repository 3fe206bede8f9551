#include "app/shellrig.h"

#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"
#include "pages/home/files/filehomectr.h"
#include "pages/home/homectr.h"
#include "support/hometabsonly.h"
#include "support/testregistry.h"
#include "support/webdavfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString kShareUser = u"walker"_s;
const QString kSharePassword = u"Pa55 word"_s;

// The program with only the folder tab on its home page and one file library that cannot be
// listed: a WebDAV share on rclone asked with a wrong password, or a local folder removed since
// it was added.
struct BrokenFolderRig : WindowRig
{
    QTemporaryDir tree;
    WebDavFixture dav{WebDavFixture::Server::Rclone};

    bool prepare(const QString &kind, QString *error)
    {
        QFile file(tree.filePath(u"clip.mkv"_s));
        if (!file.open(QIODevice::WriteOnly) || file.write("mkv") != 3) {
            *error = u"tree not written"_s;
            return false;
        }
        file.close();
        LibraryBean l;
        l.name = u"Broken"_s;
        if (kind == u"rclone"_s) {
            if (!dav.start(tree.path(), kShareUser, kSharePassword, error))
                return false;
            l.type = LibraryType::Webdav;
            l.url = dav.url();
            l.account = kShareUser;
            l.password = u"changed on the server"_s;
        } else {
            l.type = LibraryType::Local;
            l.url = tree.path() + u"/moved away"_s;
        }
        if (!startAndShow()) {
            *error = u"no window"_s;
            return false;
        }
        window()->resize(1280, 720);
        if (!storeLibraryForTab(u"folder"_s, l)) {
            *error = u"library not stored"_s;
            return false;
        }
        if (!reloadHome()) {
            *error = u"no home page"_s;
            return false;
        }
        return true;
    }

    QQuickItem *shownErrorText() const
    {
        for (QQuickItem *i : sceneItems(window(), u"errorText"_s))
            if (i->isVisible())
                return i;
        return nullptr;
    }
};

} // namespace

// The folder tab tells why a library cannot be listed, where its tiles would be, and the retry
// button takes the focus by keys.
class FailureTextsUiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderTabSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("rclone") << u"rclone"_s << u"登录失败：账号或密码错误"_s;
        QTest::newRow("local") << u"local"_s << u"目录不存在: /"_s;
    }
    void folderTabSaysWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        BrokenFolderRig rig;
        QString error;
        QVERIFY2(rig.prepare(kind, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(rig.registry.lookup<FileHomeCtr>(), 20000);
        QQuickItem *shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shown = rig.shownErrorText()), 20000);
        QCOMPARE(shown->property("text").toString(), text);
        // Keys reach the retry button below the text.
        QQuickItem *retry = nullptr;
        for (QQuickItem *i : sceneItems(rig.window(), u"retryButton"_s))
            if (i->isVisible())
                retry = i;
        QVERIFY(retry);
        for (int n = 0; n < 8 && !retry->hasActiveFocus(); ++n)
            keyMovesFocus(rig.window(), Qt::Key_Down);
        QVERIFY2(retry->hasActiveFocus(), qPrintable(rig.focusedObject()));
        rig.shot(u"folder_tab_error_"_s + kind + u".png"_s);
        // Retrying by keys asks again and says the same.
        rig.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT((shown = rig.shownErrorText()), 20000);
        QCOMPARE(shown->property("text").toString(), text);
    }
};

TEST_CLASS_XVFB(FailureTextsUiTest);

#include "tst_failuretextsui.moc"
