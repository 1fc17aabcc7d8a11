// The window's life as a Qt object: construction in the order the form needs, the handler
// guard, the message box, event processing inside handlers and the close.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>

#include "lorvane.h"
#include "ovra_flat.h"
#include "platform/event_poster.h"
#include "window_poster.h"

tlorvanefo::tlorvanefo(const QString& executableFolder, WindowServices services)
    : executableFolder_(executableFolder), services_(std::move(services)) {
    if (!services_.scanDevices) {
        services_.scanDevices = [] { FlatScanDevices(); };
    }
    if (!services_.resetDevices) {
        services_.resetDevices = [] { FlatResetDevices(); };
    }
    buildForm();
    guard([this] { oncreate(); });
    // The saved values come back once the window has been created.
    tstatfile1.read();
    if (!positionRestored_) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    if (startMinimized_) {
        setWindowState(windowState() | Qt::WindowMinimized);
    }

    // Loop procedures from the player thread run here, on the GUI thread, and never on a
    // window that is gone.
    SetEventPoster(WindowPoster(this));
}

tlorvanefo::~tlorvanefo() = default;

void tlorvanefo::guard(const std::function<void()>& handler) noexcept {
    QString failure;
    try {
        handler();
        return;
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("Unexpected error");
    }
    try {
        std::fprintf(stderr, "lorvane: %s\n", failure.toLocal8Bit().constData());
        showMessage(failure, Qt::red);
    } catch (...) {
        // Nothing more can be shown; the window goes on.
    }
}

void tlorvanefo::showMessage(const QString& text, QColor color) {
    messagedlg->move(messagedlg->x(), infopanel->y() + 5);
    // The buttons first: the text takes the room they leave.
    bno->setFontColor(windowFontColor);
    byes->hide();
    bno->setText(QStringLiteral("OK"));
    messagedlg->setValue(text);
    // The whole text is the box's hint as well.
    messagedlg->setToolTip(text);
    messagedlg->setFontColor(color);
    messagedlg->show();
    messagedlg->raise();
}

bool tlorvanefo::processmessages() {
    QCoreApplication::processEvents();
    return !closing_;
}

void tlorvanefo::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        closing_ = true;
        guard([this] {
            // The state file keeps the window's normal bounds, not those of an enlarged picture.
            if (PimgPreview->tag() == 1) {
                restorePicture();
            }
            onclosed();
        });
        // Closing the main window ends the program; the state file keeps what onclosed stored.
        QCoreApplication::quit();
        tstatfile1.write();
    }
    event->accept();
}
