#include "core/i18n/languageservice.h"

using namespace Qt::StringLiterals;

LanguageService::LanguageService(QObject *parent)
    : QObject(parent)
    , m_current(offered().front())
{
}

QList<LanguageEntry> LanguageService::offered()
{
    return {{u"简体中文"_s, u"zh_CN"_s}, {u"English"_s, u"en_US"_s}};
}

QCoro::Task<> LanguageService::init()
{
    co_return;
}
