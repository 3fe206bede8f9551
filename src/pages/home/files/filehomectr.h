#pragma once

#include "pages/home/files/fileitemlistmodel.h"
#include "pages/home/hometabctr.h"
#include "library/records/livelistbean.h"
#include "library/records/musicbean.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The folder tab: browses the chosen file library folder by folder. The tab state tells whether a
// library is offered; the list state follows the loads of the current folder.
//
// Every folder load takes a number; an answer that arrives after a later load (or a later library
// choice) started is dropped, so fast taps end in the folder tapped last. The folder shown last is
// kept per library in the database's folder table (older versions kept it in the extend's
// "lastPath", still read when the table has none); the driver's extend is written only when a
// listing changed it.
class FileHomeCtr : public HomeTabCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page")
    Q_PROPERTY(QString lastPath READ lastPath NOTIFY breadcrumbChanged)
    Q_PROPERTY(PageStateBean listState READ listState NOTIFY listStateChanged)
    Q_PROPERTY(FileItemListModel *shownEntries READ shownEntries CONSTANT)
    Q_PROPERTY(QStringList breadcrumb READ breadcrumb NOTIFY breadcrumbChanged)
    Q_PROPERTY(bool noMore READ noMore NOTIFY noMoreChanged)
    Q_PROPERTY(bool gridMode READ gridMode WRITE setGridMode NOTIFY gridModeChanged)
    // The keyword field's text; each change filters the shown entries.
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY keywordChanged)
    // The driver's headers for the thumbnails.
    Q_PROPERTY(QVariantMap imageHeaders READ imageHeaders NOTIFY imageHeadersChanged)
    // A local-folder library: its thumbnails are files.
    Q_PROPERTY(bool localLibrary READ localLibrary NOTIFY currentLibraryChanged)
public:
    using HomeTabCtr::HomeTabCtr;

    int kind() const override { return 3; }
    QList<int> tabTypes() const override;
    // The folder the chosen library opens at: the one stored for it, else "/".
    QString lastPath() const;

    // Loads one page of a folder; page 1 replaces the entries, a later page adds to them.
    Q_INVOKABLE void loadPath(QString path, int page = 1) { loadPathLeaving(std::move(path), page, QString()); }
    // Page 1 of the folder the breadcrumb shows (retry and pull-down).
    Q_INVOKABLE void reloadCurrent();
    // The page after the last loaded of the folder the breadcrumb shows.
    Q_INVOKABLE void loadMore();
    // Page 1 of the folder above the one the breadcrumb shows; answers the path of the folder it
    // leaves ("/Movies/2024/"), or "" at the library's root, where nothing is loaded.
    Q_INVOKABLE QString goUp();
    // The shown row of the entry at `path` (a folder's with or without its closing "/"), or -1.
    Q_INVOKABLE int rowOfPath(const QString &path) const;
    // Stores the folder as the library's last one (when it changed) and rebuilds the breadcrumb.
    void setCurrentPath(const QString &path);
    // Shows the entries whose name holds `keyword` (case-sensitive), all for an empty one.
    void applyKeyword(const QString &keyword);
    // Opens shown entry `row` by its kind, through the openers of the tab's deps. An image
    // answers {images, headers, index} for the viewer (the page opens it); everything else is
    // opened here and answers an empty map.
    Q_INVOKABLE QVariantMap openItem(int row);
    // The path of breadcrumb segment `index`: segments 0 to index, each followed by "/".
    Q_INVOKABLE QString pathOfSegment(int index) const;

    PageStateBean listState() const { return m_listState; }
    FileItemListModel *shownEntries() { return &m_shown; }
    const QList<FileItemBean> &entries() const { return m_entries; }
    QStringList breadcrumb() const { return m_breadcrumb; }
    int page() const { return m_page; }
    bool noMore() const { return m_noMore; }
    bool gridMode() const { return m_gridMode; }
    void setGridMode(bool on);
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &text);
    QVariantMap imageHeaders() const;
    // The headers of a cover at `address`: a drive's cookie goes only to the hosts its play links
    // may reach, never to another image host.
    Q_INVOKABLE QVariantMap imageHeadersFor(const QString &address) const;
    bool localLibrary() const;
    // The library being browsed, with the extend the last listing and folder change left.
    const LibraryBean &browsedLibrary() const { return m_browsed; }

    // The video the shown videos make when `tapped` is played: one source of direct links, the
    // current folder as its id and name.
    VideoBean buildFolderVideo(const FileItemBean &tapped, int *episodeIndex) const;
    // The viewer's images of the shown entries and where the tapped one is among them: by path,
    // else by thumbnail, else the first.
    static int imageIndexOf(const QList<FileItemBean> &images, const FileItemBean &tapped);

Q_SIGNALS:
    void listStateChanged();
    void breadcrumbChanged();
    void noMoreChanged();
    void gridModeChanged();
    void keywordChanged();
    // A folder load ended (whatever its answer) and was applied; dropped answers do not count.
    // `leftPath` is the folder Back left ("" for any other load): the view puts the focus on its
    // entry. It rides on the signal because a listing may answer before goUp() returns.
    void folderLoaded(const QString &leftPath);
    void imageHeadersChanged();
    // The channel-list read of a "Live" entry ended.
    void liveItemOpened(bool opened);

protected:
    QString countLogPrefix() const override;
    int savedChoice() const override;
    void saveChoice(int id) override;
    void resetContent() override;
    void startContent(const LibraryBean &library, quint64 ticket) override;

private:
    void loadPathLeaving(QString path, int page, QString leftPath);
    QCoro::Task<> runLoad(quint64 number, QString path, int page, QString leftPath);
    QCoro::Task<> openLiveItem(FileItemBean item);
    // Reads the library's last folder, then loads it (unless another choice came meanwhile).
    QCoro::Task<> restoreFolder(quint64 ticket, LibraryBean library);
    // Writes the record's extend (the driver's maps) and hands it to the library list.
    void storeExtend();
    void setListState(PageStateBean state);
    void setNoMore(bool noMore);
    void openAudio(const FileItemBean &tapped);
    void showToast(const QString &message);
    void showLoading(bool shown);

    LibraryBean m_browsed = emptyHomeLibrary();
    PageStateBean m_listState = PageStateBean::loading();
    QList<FileItemBean> m_entries;
    FileItemListModel m_shown;
    QStringList m_breadcrumb;
    int m_page = 1;
    bool m_noMore = false;
    bool m_gridMode = true;
    QString m_keyword;
    QString m_appliedKeyword;
    quint64 m_loadNumber = 0;
    // Library id → its last folder, as read or stored by this controller.
    QHash<qint64, QString> m_lastPaths;
    // A first page is on its way (another folder, a reload): a further page of the folder shown
    // would answer in its place, so none starts until it is applied.
    bool m_firstPagePending = false;
};
