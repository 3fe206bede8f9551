#pragma once

#include "hometabctr.h"

// The folder tab's library choice. The folder browser (path bar, keyword filter, listing) opens
// the chosen library's last path; until it exists the tab shows its state only.
class FileHomeCtr : public HomeTabCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page")
    Q_PROPERTY(QString lastPath READ lastPath NOTIFY currentLibraryChanged)
public:
    using HomeTabCtr::HomeTabCtr;

    int kind() const override { return 3; }
    QList<int> tabTypes() const override;
    // The folder the chosen library opens at: its extend's "lastPath", else "/".
    QString lastPath() const;

protected:
    QString countLogPrefix() const override;
    int savedChoice() const override;
    void saveChoice(int id) override;
    void resetContent() override {}
    void startContent(const LibraryBean &library, quint64 ticket) override;
};
