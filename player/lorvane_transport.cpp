// The transport: the Start road, Stop, Pause, Resume, the volumes, the record switch and
// the start watchdog.

#include <QAction>
#include <QApplication>
#include <QDateTime>

#include "layout_math.h"
#include "lorvane.h"
#include "ovra_flat.h"
#include "ovra_httpgetthread.h"

namespace {

// The web input, the device output and the wave file all get this same block size.
constexpr std::int32_t kBlockFrames = 16384;
constexpr std::int32_t kMeterAfterEffects = 2;

void SetLook(FaceButton* button, bool enabled, FaceTemplate* face) {
    button->setEnabled(enabled);
    button->setFace(face);
}

} // namespace

void tlorvanefo::showTransport(Transport state) {
    const bool idle = state == Transport::Idle;
    const bool paused = state == Transport::Paused;
    const bool running = state == Transport::Playing;
    const TransportFocus focus = holdTransportFocus();
    SetLook(btnStart, idle, idle ? tfacecomp7 : tfacecomp6);
    SetLook(btnPause, running, running ? tfacecomp7 : tfacecomp6);
    btnPause->setVisible(!paused);
    SetLook(btnResume, paused, paused ? tfacecomp7 : tfacecomp6);
    btnResume->setVisible(paused);
    SetLook(btnStop, !idle, idle ? tfacecomp6 : tfacecomp7);
    focus.settle(idle ? btnStart : paused ? btnResume : btnPause);
}

tlorvanefo::TransportFocus tlorvanefo::holdTransportFocus() {
    QWidget* focused = QApplication::focusWidget();
    const bool onTransport = focused == nullptr || focused == panelcommand || focused == btnStart ||
                             focused == btnPause || focused == btnResume || focused == btnStop;
    if (!onTransport) {
        return TransportFocus{false};
    }
    // Parked on the panel first: a button that is disabled or hidden while it holds the focus
    // would hand it on along the focus chain, to the URL field.
    panelcommand->setFocus(Qt::OtherFocusReason);
    return TransportFocus{true};
}

void tlorvanefo::TransportFocus::settle(QWidget* target) const {
    if (held && target->isEnabled() && target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void tlorvanefo::onplay() {
    // The road processes events on its way. A Start asked for inside it (a choice with
    // Select>Play) is not begun there: the running road gives way, and the road runs again
    // for the last choice once the running one has returned.
    if (startRunning_) {
        restartRequested_ = true;
        return;
    }
    startRunning_ = true;
    struct RoadEnd {
        bool& running;
        ~RoadEnd() { running = false; }
    } roadEnd{startRunning_};
    do {
        restartRequested_ = false;
        startRoad();
    } while (restartRequested_ && !closing_);
}

void tlorvanefo::startRoad() {
    const QString url = historyfn->currentText();
    if (!checkconnection()) {
        return;
    }
    if (CheckStreamUrl(url.toStdString()) != 0) {
        infopanel->setFontColor(Qt::red);
        infopanel->setValue(QStringLiteral("URL did not accessed"));
        SetLook(btnStart, true, tfacecomp7);
        return;
    }
    ttimer2->stop();
    ttimer2->start();
    // A Stop that arrives while the road lets events through (the user's, the watchdog's,
    // or a new choice's) ends this Start: the road does not start a player the user stopped.
    const std::uint64_t stops = stopCount_;
    const auto abandoned = [&] {
        return !processmessages() || stopCount_ != stops || restartRequested_;
    };

    InitDrawLive();
    pictureLoaded = false;
    failedPictureUrl_.clear();
    PimgPreview->hide();
    userPaused_ = false;
    {
        const TransportFocus focus = holdTransportFocus();
        SetLook(btnStart, false, tfacecomp6);
        focus.settle(panelcommand);
    }
    infopanel->setFontColor(Qt::red);
    infopanel->setValue(QStringLiteral("Trying to get ") + url);
    if (abandoned()) {
        return;
    }

    currentPlayer = 0;
    currentInput = -1;
    currentOutput = -1;
    currentPlugin = -1;
    recordingMade_ = false;
    lastIcy = QStringLiteral("icy");
    FlatNewPlayer(currentPlayer);
    const std::int32_t sampleKind = brecord->tag() != 0 ? 2 : 0;
    if (abandoned()) {
        return;
    }
    streamURL = url;
    bool recordingArmed = false;
    const QByteArray urlBytes = url.toLocal8Bit();
    currentInput = FlatAddWebInput(currentPlayer, urlBytes.constData(), -1, sampleKind,
                                   kBlockFrames, -1, true);
    if (currentInput == -1) {
        return;
    }
    setWindowTitle(stationName);
    const std::int32_t channels = FlatGetInputChannels(currentPlayer, currentInput);
    const double rate = FlatGetInputRate(currentPlayer, currentInput);
    const std::int32_t output = FlatAddDeviceOutput(currentPlayer, selectedDevice, -1, rate,
                                                    channels, sampleKind, kBlockFrames, -1);
    if (output == -1) {
        return;
    }
    currentOutput = output;
    if (brecord->tag() == 1) {
        recordFileName =
            QStringLiteral("records/rec_") +
            QDateTime::currentDateTime().toString(QStringLiteral("yy_MM_dd_HH_mm_ss")) +
            QStringLiteral(".wav");
        const QByteArray filePath = (appDir + recordFileName).toLocal8Bit();
        FlatAddWaveFileOutput(currentPlayer, filePath.constData(), rate, channels, sampleKind,
                              kBlockFrames, 0);
        recordingArmed = true;
        for (QWidget* control : std::initializer_list<QWidget*>{btempo, edtempo, edpitch, breset}) {
            control->setEnabled(false);
        }
        brecord->setFace(tfacecomp9);
    }
    FlatSetInputMeterMode(currentPlayer, currentInput, kMeterAfterEffects);
    FlatSetOnBlock(currentPlayer, currentInput, [this] { LoopProcPlayer1(); });
    FlatAddOutputGain(currentPlayer, currentOutput, 1.0, 1.0);

    showTransport(Transport::Playing);
    SetLook(brecord, false, brecord->tag() == 1 ? tfacecomp9 : tfacecomp7);

    switch (edstyle->value()) {
    case 0:
    case 2:
        infopanel->setFontColor(Qt::black);
        break;
    case 1:
        infopanel->setFontColor(Qt::white);
        break;
    default:
        break;
    }
    infopanel->setValue(
        (brecord->tag() == 1 ? QStringLiteral("Play + Record ") : QStringLiteral("Playing ")) +
        url);
    if (brecord->tag() == 1) {
        brecord->setText(QStringLiteral("Recording..."));
        brecord->setFace(tfacecomp9);
    } else {
        brecord->setText(QStringLiteral("Playing..."));
        brecord->setFace(tfacecomp7);
    }
    onchangevol();
    infopanel->setFace(tfacecomp4);
    menuItem({QStringLiteral("config"), QStringLiteral("refresh")})->setEnabled(false);
    streamFormat = FlatGetWebFormat(currentPlayer, currentInput);

    if (soundTouchLoaded && brecord->tag() == 0 && streamFormat != kFormatOpus) {
        currentPlugin = FlatAttachPlugin(currentPlayer, "soundtouch",
                                         FlatGetInputRate(currentPlayer, currentInput),
                                         FlatGetInputChannels(currentPlayer, currentInput));
        if (currentPlugin >= 0) {
            FlatSetTempoPitch(currentPlayer, currentPlugin,
                              static_cast<float>(2 * edtempo->value()),
                              static_cast<float>(2 * edpitch->value()), btempo->tag() != 0);
        } else {
            currentPlugin = -1;
        }
    }
    if (abandoned()) {
        // A Stop has ended this Start (and the watchdog's has shown its message): the player
        // stays unstarted.
        return;
    }
    // A Pause clicked inside the road has already shown the paused state: the player starts
    // paused, and the ICY timer waits for Resume.
    const bool startPaused = userPaused_;
    if (startPaused) {
        FlatStartPaused(currentPlayer, 0);
    } else {
        FlatStart(currentPlayer, 0);
    }
    // Only a started player writes what it plays into the recording.
    recordingMade_ = recordingArmed;

    const bool tempoAllowed = streamFormat != kFormatOpus && brecord->tag() != 1;
    for (QWidget* control : std::initializer_list<QWidget*>{btempo, breset, edtempo, edpitch}) {
        control->setEnabled(tempoAllowed);
    }
    if (streamFormat == kFormatMp3) {
        typurl->setValue(QStringLiteral("MP3"));
    } else if (streamFormat == kFormatOpus) {
        typurl->setValue(QStringLiteral("OPUS"));
    } else if (streamFormat == kFormatAac) {
        typurl->setValue(QStringLiteral("AAC"));
    }
    const QString hint = QStringLiteral(" Audio format is ") + typurl->value() +
                         QString::fromStdString(FlatGetAudioInfoHeader(currentPlayer, currentInput))
                             .replace(QLatin1Char(';'), QLatin1Char(' ')) +
                         QStringLiteral(" ");
    typurl->setToolTip(hint);
    infopanel->setToolTip(hint);
    typurl->show();
    if (streamFormat != kFormatMp3) {
        ontimericy();
    } else if (!startPaused) {
        ttimer1->start();
    }
    messagedlg->hide();
    ttimer2->stop();
    watchForStreamEnd();
}

void tlorvanefo::watchForStreamEnd() {
    if (endWatch_ == nullptr) {
        endWatch_ = new QTimer(this);
        endWatch_->setInterval(kEndWatchIntervalMs);
        connect(endWatch_, &QTimer::timeout, this, [this] {
            guard([this] {
                // The input's format is gone once the player's loop has ended without a Stop:
                // the server ended the stream, the connection dropped, or the loop failed.
                if (!closing_ && FlatGetWebFormat(currentPlayer, currentInput) == -1) {
                    onstreamended();
                }
            });
        });
    }
    // A stream whose format was never recognised gives no sign of its end.
    if (streamFormat != -1) {
        endWatch_->start();
    }
}

void tlorvanefo::onstreamended() {
    const bool recorded = brecord->tag() == 1 && recordingMade_;
    const QString saved = recordFileName;
    onstop();
    infopanel->setValue(recorded ? QStringLiteral("Stream ended... Rec saved: ") + saved
                                 : QStringLiteral("Stream ended..."));
}

void tlorvanefo::onstop() {
    ++stopCount_;
    userPaused_ = false;
    ttimer1->stop();
    if (endWatch_ != nullptr) {
        endWatch_->stop();
    }
    // A Stop ends a Start that is still on its road: its watchdog is over too.
    ttimer2->stop();
    FlatStop(currentPlayer);
    // The stopped play's output and plugin are not addressed any more.
    currentOutput = -1;
    currentPlugin = -1;
    typurl->hide();
    messagedlg->hide();
    setWindowTitle(QStringLiteral("Lorvane"));
    showTransport(Transport::Idle);
    SetLook(brecord, true, tfacecomp7);
    for (QWidget* control : std::initializer_list<QWidget*>{btempo, breset, edtempo, edpitch}) {
        control->setEnabled(true);
    }
    // A recording whose file could not be made is not reported as saved.
    infopanel->setValue(brecord->tag() == 1 && recordingMade_
                            ? QStringLiteral("Rec saved: ") + recordFileName
                            : QStringLiteral("Stopped..."));
    recordingMade_ = false;
    brecord->setTag(0);
    brecord->setText(QStringLiteral("Record"));
    brecord->setFace(tfacecomp7);
    infopanel->setFace(tfacecomp3);
    menuItem({QStringLiteral("config"), QStringLiteral("refresh")})->setEnabled(true);
    pictureLoaded = false;
    PimgPreview->hide();
    tmainmenu1->show();
    // An enlarged picture ends with the play.
    if (PimgPreview->tag() == 1) {
        restorePicture();
    }
}

void tlorvanefo::onpause() {
    userPaused_ = true;
    FlatPause(currentPlayer);
    if (streamFormat == kFormatMp3) {
        ttimer1->stop();
    }
    showTransport(Transport::Paused);
    brecord->setText(QStringLiteral("Paused..."));
}

void tlorvanefo::onresume() {
    userPaused_ = false;
    FlatResume(currentPlayer);
    if (streamFormat == kFormatMp3) {
        ttimer1->start();
    }
    showTransport(Transport::Playing);
    brecord->setText(QStringLiteral("Resumed..."));
}

// The labels follow the sliders even with nothing playing, 0.8 showing as 80, while the gain is
// sent only once an output exists.
void tlorvanefo::onchangevol() {
    lvl->setText(QString::number(RoundHalfEven(edvol->value() * 100)));
    lvr->setText(QString::number(RoundHalfEven(edvolr->value() * 100)));
    if (currentOutput >= 0) {
        FlatSetOutputGain(currentPlayer, currentOutput, edvol->value(), edvolr->value(), true);
    }
}

// Only marks the wish to record: onplay reads the tag when it builds the chain, and disables this
// button while playing.
void tlorvanefo::onrec() {
    if (brecord->tag() == 0) {
        brecord->setTag(1);
        brecord->setFace(tfacecomp8);
        brecord->setText(QStringLiteral("Cue Record"));
    } else {
        brecord->setFace(tfacecomp7);
        brecord->setText(QStringLiteral("Record"));
        brecord->setTag(0);
    }
}

void tlorvanefo::ontimeout() {
    onstop();
    showMessage(QStringLiteral("       URL did not respond..."), Qt::red);
    SetLook(btnStart, true, tfacecomp7);
}
