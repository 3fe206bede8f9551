#pragma once

#include "library/play/playaddress.h"

#include <QStringList>
#include <QTimer>

// A catalogue play-page parser for tests: answers on a later turn with the set outcome, or never
// when `answers` is false; records the pages it was given.
class ScriptedCmsParser : public CmsPlayParser
{
public:
    bool succeed = true;
    bool answers = true;
    QString answer;
    QStringList pages;

    void parse(const QString &pageUrl, Success onSuccess, Failure onFailure) override
    {
        pages << pageUrl;
        if (!answers)
            return;
        const bool ok = succeed;
        const QString text = answer;
        QTimer::singleShot(0, [ok, text, onSuccess, onFailure] {
            if (ok)
                onSuccess(text);
            else
                onFailure(text);
        });
    }
    void cancel() override {}
};
