// Start-up and shutdown of the window: the design layout, the state file's place, the
// libraries, the menu marks, the scale, the devices and the reachability check.

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <cstdlib>

#include "layout_math.h"
#include "lorvane.h"
#include "ovra_flat.h"
#include "platform/fpu.h"

namespace {

// Where the library folder next to the executable keeps each library's build.
const char* const kLibPortAudio = "lib/libportaudio.so.2";
const char* const kLibMpg123 = "lib/libmpg123.so.0";
const char* const kLibFdkAac = "lib/libfdk-aac.so.2";
const char* const kLibOpusFile = "lib/libopusfile.so.0";
const char* const kLibSoundTouch = "lib/libSoundTouchDll.so.1";

constexpr int kBuildNumber = 250411;
const char* const kPlatform = "x86_64-linux";

// Records direct child widgets only, with positions relative to their parent, which is why
// oncreate calls it for each container. resizesp finds the entries by object name.
void AppendChildren(std::vector<LayoutEntry>& layout, const QWidget* parent) {
    for (const QObject* child : parent->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget == nullptr) {
            continue;
        }
        const QRect bounds = widget->geometry();
        layout.push_back(
            {bounds.x(), bounds.y(), bounds.width(), bounds.height(), widget->objectName()});
    }
}

} // namespace

void tlorvanefo::oncreate() {
    MaskFloatingPointExceptions();

    // An unset variable gives an empty string here, which counts as a session other than X11.
    const QString session = QString::fromLocal8Bit(std::getenv("XDG_SESSION_TYPE")).toLower();
    if (session != QLatin1String("x11")) {
        // Without an X11 session the glyphs get a plain mask instead of a grey one.
        timagelist1->setOptions(bmo_masked);
    }

    // The design sizes must be recorded before resizesp first moves anything, since it scales from
    // them each time.
    designLayout.clear();
    AppendChildren(designLayout, clientArea);
    AppendChildren(designLayout, messagedlg);
    AppendChildren(designLayout, panelcommand);

    // The constructor reads the state file right after this method, so the name has to be set by
    // then.
    tstatfile1.setFilename(executableFolder_ + QStringLiteral("lorvane.ini"));
}

// Runs after the saved values are back and turns them into menu marks, layout, scale and colours.
// The libraries come first, because without them the window closes at once.
void tlorvanefo::oneventstart() {
    appDir = executableFolder_;
    libPortAudio = appDir + QLatin1String(kLibPortAudio);
    libMpg123 = appDir + QLatin1String(kLibMpg123);
    libFdkAac = appDir + QLatin1String(kLibFdkAac);
    libOpusFile = appDir + QLatin1String(kLibOpusFile);
    libSoundTouch = appDir + QLatin1String(kLibSoundTouch);

    // These arrays own the characters that constData() points to, so they must live until the call
    // has returned.
    const QByteArray portAudio = libPortAudio.toLocal8Bit();
    const QByteArray mpg123 = libMpg123.toLocal8Bit();
    const QByteArray opusFile = libOpusFile.toLocal8Bit();
    const QByteArray fdkAac = libFdkAac.toLocal8Bit();
    // The second call is made only if the first returned -1, so the libraries beside the
    // executable take precedence over the system's.
    if (FlatLoadLibraries(portAudio.constData(), "", mpg123.constData(), "", "",
                          opusFile.constData(), "", fdkAac.constData()) == -1 &&
        FlatLoadLibraries("system", "system", "system", "", "", "", "", "system") == -1) {
        // Nothing to play with: end the program without a word, as a normal close does.
        close();
        // startedUp stays false here, so the handlers that test it remain idle while the window
        // closes.
        return;
    }
    // This library is optional: a failure is only remembered and start-up goes on.
    soundTouchLoaded =
        FlatLoadPluginLibrary("soundtouch", libSoundTouch.toLocal8Bit().constData()) == 0;

    brecord->setTag(0);
    btempo->setTag(0);

    menuItem({QStringLiteral("config"), QStringLiteral("fullscreen")})
        ->setChecked(edfullscreen->value() != 0);
    if (edrecformat->value() == 0) {
        menuItem(
            {QStringLiteral("config"), QStringLiteral("recformat"), QStringLiteral("wavformat")})
            ->setChecked(true);
    } else {
        menuItem(
            {QStringLiteral("config"), QStringLiteral("recformat"), QStringLiteral("oggformat")})
            ->setChecked(true);
    }
    const QStringList styles{QStringLiteral("lorvanestyle"), QStringLiteral("carbonstyle"),
                             QStringLiteral("silverstyle")};
    const int style = edstyle->value();
    // A saved number outside the list would index past its end. It gets no mark, and setstyle
    // ignores it as well.
    if (style >= 0 && style < styles.size()) {
        menuItem({QStringLiteral("config"), QStringLiteral("style"), styles[style]})
            ->setChecked(true);
    }
    // The marks follow the saved values here; onaftermenushowwav and onafterplayafter copy them
    // the other way.
    menuItem({QStringLiteral("showwav")})->setChecked(showwave->value());
    menuItem({QStringLiteral("config"), QStringLiteral("playaf")})->setChecked(runselect->value());
    menuItem({QStringLiteral("showgrid")})->setChecked(showgrid->value());

    onchangeshowwave();

    menuItem({QStringLiteral("about"), QStringLiteral("title")})
        ->setText(QStringLiteral("            Lorvane v1.") + QString::number(kBuildNumber) +
                  QStringLiteral(" on ") + QLatin1String(kPlatform));

    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    // With no screen to ask, a height of 800 is assumed. fontScale must be set before resizesp,
    // because the layout it calls reads the field and not the argument.
    fontScale = FontScaleForScreenHeight(shown != nullptr ? shown->geometry().height() : 800);
    resizesp(fontScale);

    oncheckdevices();
    edrecformat->setValue(0);
    // onclosed writes the name back to eurlname, so it carries over from one run to the next.
    stationName = eurlname->value();
    checkconnection();
    // Set last, so that onchangehistory, onclickimage and oncellev ignore whatever the steps above
    // set off.
    startedUp = true;
}

// closeEvent calls this once and writes the state file afterwards, so the station name must be in
// eurlname before this method returns.
void tlorvanefo::onclosed() {
    eurlname->setValue(stationName);
    ttimer1->stop();
    FlatStop(currentPlayer);
    // Holds the GUI thread for 200 ms after the stop; loop procedures queued meanwhile cannot run
    // during the wait.
    QThread::msleep(200);
    stationPicture.reset();
}

void tlorvanefo::onexit() {
    close();
}

void tlorvanefo::onaftermenusetrecformat() {
    // Anything but WAV is stored as 3; oneventstart tests only for 0 and takes every other value
    // as the Ogg format.
    edrecformat->setValue(menuItem({QStringLiteral("config"), QStringLiteral("recformat"),
                                    QStringLiteral("wavformat")})
                                  ->isChecked()
                              ? 0
                              : 3);
}
