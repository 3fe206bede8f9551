/*
 * Runs the turns of a chat sheet and writes both sides of each into the conversation. Typed text
 * and tapped options both end in start, which adds the user's row and a loading row and then waits
 * for the agent; finish replaces the loading row with the answer. m_processing admits one turn at
 * a time, while m_requestSerial tells whether an answer is still wanted, since clearing or closing
 * raises it. Cards and options are addressed by row and index, and both are checked before use.
 */
#include "assistant/chat/aichatsheetstate.h"

#include "assistant/agent/aichatctr.h"
#include "core/registry/serviceregistry.h"

#include <QCoroTask>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The turn keeps its agent alive: the sheet may close while it runs.
QCoro::Task<AiAgentReply> typedTurn(std::shared_ptr<AiAgent> agent, QString text)
{
    auto handling = agent->handle(std::move(text));
    AiAgentReply reply = co_await std::move(handling);
    co_return reply;
}

QCoro::Task<AiAgentReply> optionTurn(std::shared_ptr<AiAgent> agent, AiConfirmOption option)
{
    auto running = agent->runTool(option.args, option.tool, option.approved);
    AiAgentReply reply = co_await std::move(running);
    co_return reply;
}

} // namespace

AiChatSheetState::AiChatSheetState(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_input(std::make_unique<TextFieldController>())
{
    m_chat = m_deps.registry ? AiChatCtr::forRun(*m_deps.registry) : nullptr;
    // Without a factory the agent gets an empty registry rather than none, so it can still be
    // asked.
    AiToolRegistry tools = m_deps.makeTools ? m_deps.makeTools() : AiToolRegistry({});
    m_agent = std::make_shared<AiAgent>(std::move(tools), m_deps.registry, m_deps.settings);
    if (m_deps.requestIdleMs > 0)
        m_agent->setRequestIdleMs(m_deps.requestIdleMs);
    m_model = std::make_unique<AiChatMessageModel>(m_chat);
}

AiChatSheetState::~AiChatSheetState() = default;

QString AiChatSheetState::failureText()
{
    return u"处理失败，请稍后再试。"_s;
}

QString AiChatSheetState::loadingText()
{
    return u"正在处理..."_s;
}

void AiChatSheetState::send()
{
    const QString text = m_input->text().trimmed();
    // The input is cleared only after these tests, so text typed during a running turn stays in
    // the field.
    if (text.isEmpty() || m_processing || !m_chat)
        return;
    m_input->clear();
    start(text, typedTurn(m_agent, text));
}

void AiChatSheetState::runOptionAt(int row, int index)
{
    const AiChatMessage *m = m_model->message(row);
    const auto *options = m ? std::get_if<AiConfirmOptions>(&m->result) : nullptr;
    if (!options || index < 0 || index >= options->options.size())
        return;
    // The record's own option: its approval flag is the tool's, never the view's.
    runOption(options->options.at(index));
}

void AiChatSheetState::runOption(const AiConfirmOption &option)
{
    if (m_processing || !m_chat)
        return;
    // optionTurn takes its option by value, so the coroutine has its own copy before start changes
    // the rows that the reference may point into.
    start(option.label, optionTurn(m_agent, option));
}

void AiChatSheetState::start(const QString &userText, QCoro::Task<AiAgentReply> turn)
{
    m_chat->addMessage(AiChatMessage{userText, true, {}, false});
    m_chat->addMessage(AiChatMessage{loadingText(), false, {}, true});
    setProcessing(true);
    // Raised before it is captured, so the number belongs to this turn. If start makes it 5 and
    // clearChat then makes it 6, the reply carrying 5 is dropped in finish.
    bumpSerial();
    const int serial = m_requestSerial;
    scrollToEnd();
    // Comes last because the turn may already have finished, in which case finish can run at once
    // and needs the rows, the flag and the serial in place.
    QCoro::connect(std::move(turn), this, [this, serial](const AiAgentReply &reply) { finish(serial, reply); });
}

void AiChatSheetState::finish(int serial, const AiAgentReply &reply)
{
    if (!m_open || serial != m_requestSerial)
        return;
    m_chat->removeLoadingMessages();
    // On an error the fixed text is shown and the reply's own message is not.
    if (reply.error)
        m_chat->addMessage(AiChatMessage{failureText(), false, {}, false});
    else
        m_chat->addMessage(AiChatMessage{reply.message, false, reply.result, false});
    setProcessing(false);
    scrollToEnd();
}

void AiChatSheetState::clearChat()
{
    // The turn itself is not cancelled; the new serial only makes its reply stale, and clearing
    // the flag lets another turn start meanwhile.
    bumpSerial();
    setProcessing(false);
    m_input->clear();
    if (m_chat)
        m_chat->resetConversation();
    scrollToEnd();
}

void AiChatSheetState::close()
{
    if (!m_open)
        return;
    // Nothing sets this back to true: a state serves one opening of the sheet.
    m_open = false;
    // The conversation outlives the sheet, and finish will no longer act for this turn, so its
    // loading row has to go now.
    if (m_processing && m_chat)
        m_chat->removeLoadingMessages();
    bumpSerial();
    setProcessing(false);
}

// The media type picks the road first; for music, the record held in `source` then tells a song
// from an artist or an album. An unknown type or an unset callback does nothing.
void AiChatSheetState::openCard(int row, int index)
{
    const AiChatMessage *m = m_model->message(row);
    const auto *search = m ? std::get_if<MediaSearchResult>(&m->result) : nullptr;
    // With 12 results only indexes 0 to 7 are accepted, matching the cards shown.
    if (!search || index < 0 || index >= std::min<qsizetype>(search->items.size(), AiChatMessageModel::kMaxCards))
        return;
    const MediaSearchItem &item = search->items.at(index);
    if (item.mediaType == u"vod"_s) {
        // openVideo takes the library first, while the detail callbacks take the item's id first.
        if (m_deps.openVideo)
            m_deps.openVideo(item.libraryId, item.id);
    } else if (item.mediaType == u"music"_s) {
        if (const auto *song = std::get_if<MusicBean>(&item.source)) {
            if (m_deps.playMusic)
                m_deps.playMusic(*song);
        } else if (std::holds_alternative<ArtistBean>(item.source)) {
            if (m_deps.openArtistDetail)
                m_deps.openArtistDetail(item.id, item.libraryId);
        } else if (std::holds_alternative<AlbumBean>(item.source)) {
            if (m_deps.openAlbumDetail)
                m_deps.openAlbumDetail(item.id, item.libraryId);
        }
    } else if (item.mediaType == u"audiobook"_s) {
        if (m_deps.openAudiobookDetail)
            m_deps.openAudiobookDetail(item.id, item.libraryId);
    }
}

void AiChatSheetState::openLibrary(int row, int index)
{
    const AiChatMessage *m = m_model->message(row);
    const auto *libraries = m ? std::get_if<LibraryQueryResult>(&m->result) : nullptr;
    if (!libraries || index < 0 || index >= libraries->items.size())
        return;
    const LibraryQueryItem &item = libraries->items.at(index);
    // Only a positive id stands for a stored library; for others the sheet stays open.
    if (item.id <= 0)
        return;
    Q_EMIT closeRequested();
    // The callback and both numbers are copied because this state may be deleted before the timer
    // fires; the lambda must not capture `this` or the row's item.
    const auto open = m_deps.openLibraryEdit;
    const int type = item.type;
    const int id = item.id;
    // After the sheet has gone: the edit page then takes the focus.
    QTimer::singleShot(0, [open, type, id] {
        if (open)
            open(type, id);
    });
}

// On a screen 800 high the limit is 576: an inset of 300 leaves 500, and one of 600 leaves 200,
// which is raised to 260. On a screen 300 high the limit is 216, and the lower bound drops to it
// too, because std::clamp needs its low bound not above its high one.
qreal AiChatSheetState::sheetHeight(qreal screenHeight, qreal inset)
{
    const qreal most = 0.72 * screenHeight;
    if (inset <= 0)
        return most;
    // A small screen with a keyboard: the sheet takes what is left, at least 260.
    return std::clamp(screenHeight - inset, std::min<qreal>(260, most), most);
}

qreal AiChatSheetState::sheetWidth(qreal screenWidth)
{
    // A width of 1920 gives 720, 600 stays 600 and 400 gives 420.
    return std::clamp<qreal>(screenWidth, 420, 720);
}

void AiChatSheetState::setProcessing(bool value)
{
    if (m_processing == value)
        return;
    m_processing = value;
    Q_EMIT processingChanged();
}

void AiChatSheetState::bumpSerial()
{
    ++m_requestSerial;
    Q_EMIT requestSerialChanged();
}
