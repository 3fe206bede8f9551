#pragma once

#include "core/json/orderedjson.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The answers of Apple-CMS sites: the provide API ("ac=list", "ac=videolist", "ac=detail") and the
// data list of "/index.php/ajax/data.html". Every field is read leniently (a missing key or a value
// of another type gives "", 0 or 0.0); toJson writes the keys in the order the sites send them.
//
// fromJson answers nothing, with the reason in `error`, only where the shape itself is wrong: a
// "list" (or "class") that is not an array, an element of the provide lists that is not an object,
// or a data-list "type" that is not an object.

// The fields of a full video record. X(type, member, key) with type T (text), I (int) or D (double),
// in the order of the record's keys. The data list carries groups 1 to 6 without the two "time"
// counters of group 5; the detail carries all seven groups.
// clang-format would take each X(...) of these lists for a continuation of the one before.
// clang-format off
#define APPLECMS_VOD_FIELDS_1_4(X)                                                                                     \
    X(T, vodId, "vod_id") X(T, typeId, "type_id") X(T, typeId1, "type_id_1") X(T, groupId, "group_id")                 \
    X(T, vodName, "vod_name") X(T, vodSub, "vod_sub") X(T, vodEn, "vod_en") X(I, vodStatus, "vod_status")              \
    X(T, vodLetter, "vod_letter") X(T, vodColor, "vod_color") X(T, vodTag, "vod_tag") X(T, vodClass, "vod_class")      \
    X(T, vodPic, "vod_pic") X(T, vodPicThumb, "vod_pic_thumb") X(T, vodPicSlide, "vod_pic_slide")                      \
    X(T, vodPicScreenshot, "vod_pic_screenshot") X(T, vodActor, "vod_actor") X(T, vodDirector, "vod_director")         \
    X(T, vodWriter, "vod_writer") X(T, vodBehind, "vod_behind") X(T, vodBlurb, "vod_blurb")                            \
    X(T, vodRemarks, "vod_remarks") X(T, vodPubdate, "vod_pubdate") X(I, vodTotal, "vod_total")                        \
    X(I, vodSerial, "vod_serial") X(T, vodTv, "vod_tv") X(T, vodWeekday, "vod_weekday") X(T, vodArea, "vod_area")      \
    X(T, vodLang, "vod_lang") X(T, vodYear, "vod_year") X(T, vodVersion, "vod_version") X(T, vodState, "vod_state")    \
    X(T, vodAuthor, "vod_author") X(T, vodJumpurl, "vod_jumpurl") X(T, vodTpl, "vod_tpl")                              \
    X(T, vodTplPlay, "vod_tpl_play") X(T, vodTplDown, "vod_tpl_down") X(I, vodIsend, "vod_isend")                      \
    X(I, vodLock, "vod_lock") X(I, vodLevel, "vod_level") X(I, vodCopyright, "vod_copyright")                          \
    X(I, vodPoints, "vod_points") X(I, vodPointsPlay, "vod_points_play") X(I, vodPointsDown, "vod_points_down")        \
    X(I, vodHits, "vod_hits") X(I, vodHitsDay, "vod_hits_day") X(I, vodHitsWeek, "vod_hits_week")                      \
    X(I, vodHitsMonth, "vod_hits_month") X(T, vodDuration, "vod_duration") X(I, vodUp, "vod_up")                       \
    X(I, vodDown, "vod_down")
#define APPLECMS_VOD_FIELDS_5A(X)                                                                                      \
    X(T, vodScore, "vod_score") X(I, vodScoreAll, "vod_score_all") X(I, vodScoreNum, "vod_score_num")                  \
    X(T, vodTime, "vod_time") X(T, vodTimeAdd, "vod_time_add")
#define APPLECMS_VOD_FIELDS_5_TIME(X) X(I, vodTimeHits, "vod_time_hits") X(I, vodTimeMake, "vod_time_make")
#define APPLECMS_VOD_FIELDS_5B_6(X)                                                                                    \
    X(I, vodTrysee, "vod_trysee") X(I, vodDoubanId, "vod_douban_id") X(D, vodDoubanScore, "vod_douban_score")          \
    X(T, vodReurl, "vod_reurl") X(T, vodRelVod, "vod_rel_vod") X(T, vodRelArt, "vod_rel_art")                          \
    X(T, vodPwd, "vod_pwd") X(T, vodPwdUrl, "vod_pwd_url") X(T, vodPwdPlay, "vod_pwd_play")                            \
    X(T, vodPwdPlayUrl, "vod_pwd_play_url") X(T, vodPwdDown, "vod_pwd_down") X(T, vodPwdDownUrl, "vod_pwd_down_url")   \
    X(T, vodContent, "vod_content") X(I, vodPlot, "vod_plot") X(T, vodPlotName, "vod_plot_name")                       \
    X(T, vodPlotDetail, "vod_plot_detail")
#define APPLECMS_VOD_FIELDS_7(X)                                                                                       \
    X(T, vodPlayFrom, "vod_play_from") X(T, vodPlayServer, "vod_play_server") X(T, vodPlayNote, "vod_play_note")       \
    X(T, vodPlayUrl, "vod_play_url") X(T, vodDownFrom, "vod_down_from") X(T, vodDownServer, "vod_down_server")         \
    X(T, vodDownNote, "vod_down_note") X(T, vodDownUrl, "vod_down_url") X(T, typeName, "type_name")

// One element of the provide lists' "list": 14 texts.
#define APPLECMS_LIST_VOD_FIELDS(X)                                                                                    \
    X(T, vodId, "vod_id") X(T, vodName, "vod_name") X(T, typeId, "type_id") X(T, typeName, "type_name")                \
    X(T, vodEn, "vod_en") X(T, vodTime, "vod_time") X(T, vodRemarks, "vod_remarks")                                    \
    X(T, vodPlayFrom, "vod_play_from") X(T, vodContent, "vod_content") X(T, vodArea, "vod_area")                       \
    X(T, vodLang, "vod_lang") X(T, vodYear, "vod_year") X(T, vodScore, "vod_score") X(T, vodPic, "vod_pic")
// clang-format on

#define APPLECMS_FIELD_TYPE_T QString
#define APPLECMS_FIELD_TYPE_I int
#define APPLECMS_FIELD_TYPE_D double
#define APPLECMS_DECLARE_FIELD(type, member, key) APPLECMS_FIELD_TYPE_##type member{};

// One element of "list" of "ac=list" and "ac=videolist".
struct AppleCmsVodBean
{
    APPLECMS_LIST_VOD_FIELDS(APPLECMS_DECLARE_FIELD)

    static std::optional<AppleCmsVodBean> fromJson(const QJsonValue &value, QString *error = nullptr);
    OrderedJson toJson() const;
    bool operator==(const AppleCmsVodBean &) const = default;
};

// One element of "class": a category of the site.
struct AppleCmsClassBean
{
    QString typeId;
    QString typeName;

    static AppleCmsClassBean fromJson(const QJsonValue &value);
    OrderedJson toJson() const;
    bool operator==(const AppleCmsClassBean &) const = default;
};

// The paging members every answer begins with.
struct AppleCmsPaging
{
    int code = 0; // 1 on success
    QString msg;
    int page = 0;
    int pagecount = 0;
    int limit = 0;
    int total = 0; // videos in the whole list

    void read(const QJsonObject &map);
    void write(OrderedJson &out) const;
    bool operator==(const AppleCmsPaging &) const = default;
};

// The answer of "ac=list" and "ac=videolist". "list" and "class" are unset when the key is missing
// or null, and written only when set.
struct AppleCmsListBean : AppleCmsPaging
{
    std::optional<QList<AppleCmsVodBean>> list;
    std::optional<QList<AppleCmsClassBean>> classes; // "class"

    static std::optional<AppleCmsListBean> fromJson(const QJsonObject &map, QString *error = nullptr);
    OrderedJson toJson() const;
    bool operator==(const AppleCmsListBean &) const = default;
};

// One full video record of "ac=detail": 83 keys.
struct AppleCmsDetailBean
{
    APPLECMS_VOD_FIELDS_1_4(APPLECMS_DECLARE_FIELD)
    APPLECMS_VOD_FIELDS_5A(APPLECMS_DECLARE_FIELD)
    APPLECMS_VOD_FIELDS_5_TIME(APPLECMS_DECLARE_FIELD)
    APPLECMS_VOD_FIELDS_5B_6(APPLECMS_DECLARE_FIELD)
    APPLECMS_VOD_FIELDS_7(APPLECMS_DECLARE_FIELD)

    // Any value: what is not an object (or an object's JSON text) reads as an empty object, so
    // there is always a record.
    static std::optional<AppleCmsDetailBean> fromJson(const QJsonValue &value, QString *error = nullptr);
    OrderedJson toJson() const;
    bool operator==(const AppleCmsDetailBean &) const = default;
};

// The category of a data-list video.
struct AppleCmsDataTypeBean
{
    int typeId = 0;
    QString typeName;

    static AppleCmsDataTypeBean fromJson(const QJsonObject &map);
    OrderedJson toJson() const;
    bool operator==(const AppleCmsDataTypeBean &) const = default;
};

// One video of the data list: the detail's groups 1 to 6 without "vod_time_hits" and
// "vod_time_make", then "type" (unset when missing or null) and "detail_link".
struct AppleCmsDataVodBean
{
    APPLECMS_VOD_FIELDS_1_4(APPLECMS_DECLARE_FIELD)
    APPLECMS_VOD_FIELDS_5A(APPLECMS_DECLARE_FIELD)
    APPLECMS_VOD_FIELDS_5B_6(APPLECMS_DECLARE_FIELD)
    std::optional<AppleCmsDataTypeBean> type;
    QString detailLink;

    static std::optional<AppleCmsDataVodBean> fromJson(const QJsonValue &value, QString *error = nullptr);
    OrderedJson toJson() const;
    bool operator==(const AppleCmsDataVodBean &) const = default;
};

// An answer whose "list" holds `Item` records, each element read as a map ("ac=detail" and the
// data list). "list" is unset when the key is missing or null; toJson always writes it (null then).
template<typename Item>
struct AppleCmsItemList : AppleCmsPaging
{
    std::optional<QList<Item>> list;

    static std::optional<AppleCmsItemList> fromJson(const QJsonObject &map, QString *error = nullptr);
    OrderedJson toJson() const;
    bool operator==(const AppleCmsItemList &) const = default;
};

using AppleCmsDetailListBean = AppleCmsItemList<AppleCmsDetailBean>;
using AppleCmsDataListBean = AppleCmsItemList<AppleCmsDataVodBean>;

#undef APPLECMS_DECLARE_FIELD
