#pragma once

#include "library/records/categorybean.h"
#include "library/records/videobean.h"

#include <QJsonValue>
#include <QList>

// Conversions of the Tavolen Pro server's answers into the shared records. Values are read
// leniently: missing or null gives the stated default and numbers become text.
namespace TavolenProRecords {

// A media library: id and name (empty when missing); cover and type stay unset.
CategoryBean category(const QJsonValue &item);
// A season episode: named episode_number + ". " + name; position 0; links unset.
VideoPlayBean episode(const QJsonValue &item);
// People of the "actors" and "directors" lists; name and avatar unset when absent.
ActorBean actor(const QJsonValue &item);
DirectorBean director(const QJsonValue &item);
// Every text of a "genres" list as a genre.
QList<GenreBean> genres(const QJsonValue &list);

} // namespace TavolenProRecords
