#pragma once

#include "assistant/agent/aiagent.h"
#include "assistant/chat/aichatmessagemodel.h"
#include "library/records/musicbean.h"
#include "ui/focus/textfieldcontroller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class ServiceRegistry;
class SettingService;

// The state of one open chat sheet: the input, the conversation's rows, one turn at a time, and
// the roads from result cards into the rest of the program. The conversation itself is the
// run's AiChatCtr; the agent and its tools are made with the sheet.
class AiChatSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AiChatSheetState is made by the home page")
    Q_PROPERTY(bool processing READ processing NOTIFY processingChanged)
    Q_PROPERTY(int requestSerial READ requestSerial NOTIFY requestSerialChanged)
    Q_PROPERTY(TextFieldController *input READ input CONSTANT)
    Q_PROPERTY(AiChatMessageModel *messages READ messages CONSTANT)
public:
    struct Deps
    {
        ServiceRegistry *registry = nullptr;
        SettingService *settings = nullptr;
        // The tools of the sheet's agent, made with the sheet.
        std::function<AiToolRegistry()> makeTools;
        std::function<void(qint64 libraryId, const QString &videoId)> openVideo;
        std::function<void(const MusicBean &song)> playMusic;
        std::function<void(const QString &albumId, qint64 libraryId)> openAlbumDetail;
        std::function<void(const QString &artistId, qint64 libraryId)> openArtistDetail;
        std::function<void(const QString &audiobookId, qint64 libraryId)> openAudiobookDetail;
        std::function<void(int libraryType, int libraryId)> openLibraryEdit;
        // Inactivity limit of the model request (tests shorten it); the agent's own when 0.
        int requestIdleMs = 0;
    };

    explicit AiChatSheetState(Deps deps, QObject *parent = nullptr);
    ~AiChatSheetState() override;

    bool processing() const { return m_processing; }
    int requestSerial() const { return m_requestSerial; }
    TextFieldController *input() const { return m_input.get(); }
    AiChatMessageModel *messages() const { return m_model.get(); }
    AiChatCtr *chat() const { return m_chat; }

    // Sends the input as a user turn; nothing while a turn runs or when it holds only blanks.
    Q_INVOKABLE void send();
    // Runs option `index` of the options of message `row` as a user turn.
    Q_INVOKABLE void runOptionAt(int row, int index);
    void runOption(const AiConfirmOption &option);
    // Back to the welcome alone; a running turn's reply is dropped.
    Q_INVOKABLE void clearChat();
    // Asks the list to move to its end (after the next frame).
    Q_INVOKABLE void scrollToEnd() { Q_EMIT scrollToEndRequested(); }
    // Opens search card `index` of message `row` by its kind.
    Q_INVOKABLE void openCard(int row, int index);
    // Library card `index` of message `row`: a stored library closes the sheet and opens its
    // edit page after the next frame.
    Q_INVOKABLE void openLibrary(int row, int index);
    // The sheet went: its running turn's loading row goes at once and its reply is dropped.
    Q_INVOKABLE void close();
    // The sheet's view has gone: the state goes on a later turn.
    Q_INVOKABLE void dispose() { deleteLater(); }

    // The sheet's height on a screen `screenHeight` high with an on-screen keyboard `inset` high.
    Q_INVOKABLE static qreal sheetHeight(qreal screenHeight, qreal inset);
    // The sheet's width on a screen `screenWidth` wide.
    Q_INVOKABLE static qreal sheetWidth(qreal screenWidth);

    static QString failureText();
    static QString loadingText();

Q_SIGNALS:
    void processingChanged();
    void requestSerialChanged();
    void scrollToEndRequested();
    void closeRequested();

private:
    void start(const QString &userText, QCoro::Task<AiAgentReply> turn);
    void finish(int serial, const AiAgentReply &reply);
    void setProcessing(bool value);
    void bumpSerial();

    Deps m_deps;
    std::unique_ptr<TextFieldController> m_input;
    std::shared_ptr<AiAgent> m_agent;
    AiChatCtr *m_chat = nullptr;
    std::unique_ptr<AiChatMessageModel> m_model;
    bool m_processing = false;
    bool m_open = true;
    int m_requestSerial = 0;
};
