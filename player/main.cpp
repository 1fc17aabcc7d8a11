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
    QApplication application(argc, argv);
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
