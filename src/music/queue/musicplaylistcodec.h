#pragma once

#include "library/records/musicbean.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The saved form of the music queue: a JSON array of the songs' records in their key order.
namespace MusicPlayListCodec {

// The songs as saved. "url" is written null for a song whose address is a network one (its
// driver rebuilds it from the song, and it may hold a token or a signature; only a local file's
// path is kept), "cover" null where the cover address carries a credential.
QByteArray encode(const QList<MusicBean> &songs);
// The saved songs in their order; an entry that is no song record is skipped. Empty, with
// `error` set, when the text is no JSON array; empty without error for an empty text.
QList<MusicBean> decode(QByteArray text, QString *error);

} // namespace MusicPlayListCodec
