// Plays one file through the shared audio player with the desktop's media controls on, prints
// "position <ms>" every 250 ms, and quits when its standard input reads "quit" or ends.
#include "core/async/background.h"
#include "music/audioplayerservice.h"
#include "testowner.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Must follow the application object, whose construction takes the locale from the
    // environment. mpv needs the C locale for numbers, or a decimal comma would break its parsing.
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: audio_controls_child FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    AudioPlayerService::Deps deps;
    // The null output plays in real time without a sound device, so positions still advance.
    deps.mpvOptions = {{"ao", "null"}};
    deps.mediaControls = true;
    AudioPlayerService service(std::move(deps));
    TestOwner owner(QStringLiteral("music"));
    owner.itemId = path;
    QCoro::waitFor(service.init());
    owner.setAudioPlayer(&service);
    // Not awaited, so the event loop below starts right away and can serve the ticker and standard
    // input while the file opens.
    runInBackground([&service, &owner, path] { return service.play(&owner, {}, true, path); });

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&service] {
        std::printf("position %lld\n", static_cast<long long>(service.player()->value().positionMs()));
        // Output to a pipe is buffered in blocks; without the flush a reading parent would get the
        // lines late.
        std::fflush(stdout);
    });
    ticker.start(250);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app, &input] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 || QByteArray(buffer, static_cast<int>(n)).contains("quit")) {
            // A closed input stays readable, so the notifier would keep firing until the loop has
            // ended.
            input.setEnabled(false);
            app.quit();
        }
    });
    const int code = app.exec();
    // The owner lets go of the player before the service closes it.
    owner.setAudioPlayer(nullptr);
    service.onClose();
    return code;
}
