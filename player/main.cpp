// The program's entry: the application, the main window, the event loop, then the audio
// library's shutdown.

#include <QApplication>
#include <QTimer>

#include "close_on_signals.h"
#include "lorvane.h"
#include "ovra_flat.h"
#include "platform/event_poster.h"
#include "widgets/lorvane_style.h"

int main(int argc, char** argv) {
    // The window wakes for every block it shows, and Qt's own event dispatcher does less work
    // per wake-up than glib's. A choice the user made stands, and programs the window starts
    // (the browser) inherit nothing of it.
    const bool ownDispatcher = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (ownDispatcher) {
        qputenv("QT_NO_GLIB", "1");
    }
    QApplication application(argc, argv);
    if (ownDispatcher) {
        qunsetenv("QT_NO_GLIB");
    }
    QApplication::setStyle(new LorvaneStyle);
    int result = 0;
    {
        tlorvanefo lorvanefo(QCoreApplication::applicationDirPath() + QStringLiteral("/"));
        lorvanefo.show();
        // A logout or a `kill` closes the window as its close button does.
        const CloseOnSignals closeOnSignals([&lorvanefo] { lorvanefo.close(); });
        // The start handler runs when the event loop starts.
        QTimer::singleShot(0, &lorvanefo,
                           [&lorvanefo] { lorvanefo.guard([&] { lorvanefo.oneventstart(); }); });
        result = QApplication::exec();
    }
    FlatShutdown();
    SetEventPoster({});
    return result;
}
