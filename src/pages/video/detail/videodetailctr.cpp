#include "pages/video/detail/videodetailctr.h"

#include "core/i18n/translate.h"
#include "library/driver/headermapvalues.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/video/videoopener.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// A fact worth a chip: not empty and not the text a missing value leaves.
bool detailChipShown(const QString &text)
{
    return !text.isEmpty() && text != u"null"_s;
}

QVariantList detailPeople(const std::optional<QList<PersonBean>> &people)
{
    QVariantList out;
    for (const PersonBean &p : people.value_or(QList<PersonBean>()))
        out << QVariantMap{{u"name"_s, p.nameText()}, {u"avatar"_s, p.avatarText()}};
    return out;
}

} // namespace

VideoDetailCtr::VideoDetailCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
}

VideoDetailCtr::~VideoDetailCtr() = default;

void VideoDetailCtr::setState(PageStateBean state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void VideoDetailCtr::setVideo(VideoBean video, OpenedVideo opened)
{
    m_video = std::move(video);
    m_history = std::move(opened.history);
    Q_EMIT videoChanged();
    if (opened.facade) {
        m_library = opened.facade->library();
        m_facade = std::move(opened.facade);
        setState(PageStateBean::main());
        return;
    }
    QCoro::connect(loadLibrary(), this, [] {});
}

QCoro::Task<> VideoDetailCtr::loadLibrary()
{
    const QPointer<VideoDetailCtr> self(this);
    auto reading = LibraryRepository::readLibrary(m_deps.database, m_deps.settings, m_video.libraryId);
    const std::optional<LibraryBean> found = co_await std::move(reading);
    if (!self)
        co_return;
    if (!found || !m_deps.drivers) {
        setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
        co_return;
    }
    m_library = *found;
    m_facade = std::make_shared<VideoFacade>(*m_deps.drivers, *found);
    setState(PageStateBean::main());
}

bool VideoDetailCtr::episodeCards() const
{
    switch (libraryType()) {
    case LibraryType::Jellyfin:
    case LibraryType::Emby:
    case LibraryType::FeiNiuMovie:
    case LibraryType::TavolenPro:
        return true;
    default:
        return false;
    }
}

QVariantMap VideoDetailCtr::imageHeaders() const
{
    return m_facade ? headerMapToVariant(m_facade->getDriverHeaders()) : QVariantMap();
}

QVariantList VideoDetailCtr::factChips() const
{
    QVariantList out;
    const auto add = [&out](const QString &text, const QString &icon = QString()) {
        if (detailChipShown(text))
            out << QVariantMap{{u"text"_s, text}, {u"icon"_s, icon}};
    };
    add(m_video.year);
    add(m_video.area);
    add(m_video.language);
    add(m_video.rating, u"star"_s);
    add(m_video.criticRating, u"tomato"_s);
    for (const GenreBean &g : m_video.genres.value_or(QList<GenreBean>()))
        add(g.name);
    add(m_video.date);
    return out;
}

QVariantList VideoDetailCtr::sources() const
{
    QVariantList out;
    for (const VideoGroupBean &g : m_video.groups.value_or(QList<VideoGroupBean>())) {
        QVariantList episodes;
        for (const VideoPlayBean &e : g.episodes) {
            episodes << QVariantMap{{u"id"_s, e.id},
                                    {u"name"_s, e.name},
                                    {u"cover"_s, e.cover},
                                    {u"overview"_s, e.overview},
                                    {u"premiereDate"_s, e.premiereDate}};
        }
        out << QVariantMap{{u"name"_s, g.name}, {u"episodes"_s, episodes}};
    }
    return out;
}

QVariantList VideoDetailCtr::directors() const
{
    return detailPeople(m_video.directors);
}

QVariantList VideoDetailCtr::actors() const
{
    return detailPeople(m_video.actors);
}

void VideoDetailCtr::play()
{
    startPlay(-1, -1);
}

void VideoDetailCtr::playEpisode(int sourceIndex, int episodeIndex)
{
    startPlay(sourceIndex, episodeIndex);
}

void VideoDetailCtr::startPlay(int sourceIndex, int episodeIndex)
{
    if (!m_deps.opener) {
        Q_EMIT playFinished(false);
        return;
    }
    VideoOpener::Options options;
    options.sourceIndex = sourceIndex;
    options.item = m_video;
    options.forcePlay = true;
    options.episodeIndex = episodeIndex;
    options.opened = OpenedVideo{m_facade, std::exchange(m_history, std::nullopt)};
    QCoro::connect(m_deps.opener->openVideo(m_video.libraryId, m_video.id, std::move(options)), this,
                   [this](const std::optional<VideoBean> &opened) {
                       // The episode started becomes the page's current one.
                       if (opened) {
                           m_video.groupIndex = opened->groupIndex;
                           m_video.playIndex = opened->playIndex;
                           Q_EMIT videoChanged();
                       }
                       Q_EMIT playFinished(opened.has_value());
                   });
}

void VideoDetailCtr::showDeveloping()
{
    if (m_deps.toast)
        m_deps.toast->showToast(translate(u"developing"_s));
}
