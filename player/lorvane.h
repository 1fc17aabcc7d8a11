#pragma once
// The main window `tlorvanefo`: the form, its state file and every handler of the player.
//
// Threads: everything here runs on the GUI thread. The player thread reaches the window
// only through the loop procedure it posts (LoopProcPlayer1), queued to the GUI thread.
//
// Every Qt slot and event handler of the window runs through guard(): an error raised in a
// handler is shown in the window's message box and on stderr, and the window goes on.

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "widgets/face_button.h"
#include "widgets/face_slider.h"
#include "widgets/face_template.h"
#include "widgets/file_dialog.h"
#include "widgets/frame_template.h"
#include "widgets/history_edit.h"
#include "widgets/image_list.h"
#include "widgets/level_bar.h"
#include "widgets/main_menu.h"
#include "widgets/paint_box.h"
#include "widgets/playlist_grid.h"
#include "widgets/setting_edits.h"
#include "widgets/state_file.h"
#include "widgets/string_disp.h"

#include <QLabel>
class QMenu;

// One entry of the design layout: a widget's design rectangle and its name.
struct LayoutEntry {
    std::int32_t bounds_x = 0;
    std::int32_t bounds_y = 0;
    std::int32_t bounds_cx = 0;
    std::int32_t bounds_cy = 0;
    QString name;
};

// What the window takes from the audio library's device layer; tests give a table of
// their own where the machine has too few devices.
struct WindowServices {
    std::function<void()> scanDevices;  // default FlatScanDevices
    std::function<void()> resetDevices; // default FlatResetDevices
};

class tlorvanefo : public QMainWindow {
    Q_OBJECT
public:
    // executableFolder: the folder of the program, with a trailing "/"; the state file, the
    // library folder, "records" and "m3u" lie there.
    explicit tlorvanefo(const QString& executableFolder, WindowServices services = {});
    ~tlorvanefo() override;

    // Runs a handler: an error it raises is shown and the window keeps running.
    void guard(const std::function<void()>& handler) noexcept;

    // ---- Start-up and shutdown (lorvane_startup.cpp)
    void oncreate();
    void oneventstart();
    void onclosed();
    void onexit();

    // ---- Transport (lorvane_transport.cpp)
    void onplay();
    void onstop();
    void onpause();
    void onresume();
    void onchangevol();
    void onrec();
    void ontimeout();
    void onaftermenusetrecformat();
    // The current play ended without a Stop: the window goes idle as Stop leaves it and says so.
    void onstreamended();

    // ---- Info panel and picture (lorvane_info.cpp)
    void ontimericy();
    void getpicture(const QString& url);
    void onpaintimg(QPainter& canvas);
    void onclickimage(MouseEventKind kind, const QMouseEvent& info);
    void onafterfullscreen();

    // ---- Levels and wave (lorvane_levels.cpp)
    void LoopProcPlayer1();
    void ShowLevel();
    void InitDrawLive();
    void DrawLive(double left, double right);
    void onchangeshowwave();
    void onaftermenushowwav();

    // ---- Tempo and pitch (lorvane_tempo.cpp)
    void ChangePlugSetSoundTouch();
    void onreset();
    void ontempo();

    // ---- Styles and scaling (lorvane_styles.cpp)
    void resizesp(std::int32_t fontHeight);
    void setstyle(std::int32_t style);
    void onexeclorvanestyle();

    // ---- History and grid (lorvane_lists.cpp)
    void onchangehistory();
    void afterdropdown();
    void onafterplayafter();
    void showclear();
    void onclearhist();
    void cancelclear();
    void oncellev(bool doubleClick);
    void addrow();
    void deleterow();
    void showlis();

    // ---- M3U files (lorvane_m3u_files.cpp)
    void onimporte();
    void onexport();
    void m3uLoad(const QString& fileName);
    void m3uexport(const QString& fileName);

    // ---- Devices (lorvane_devices.cpp)
    void oncheckdevices();
    void onafterdevice();
    void onupdevices();

    // ---- Reachability and browser (lorvane_connection.cpp)
    bool checkconnection();
    void onurl(QAction* item);

    // ---- Window state
    QString appDir;
    QString libPortAudio, libMpg123, libFdkAac, libOpusFile, libSoundTouch;
    bool soundTouchLoaded = false;
    bool startedUp = false;
    std::int32_t fontScale = 0;
    QString stationName = QStringLiteral("Lorvane");
    std::vector<LayoutEntry> designLayout;

    std::int32_t currentPlayer = 0;
    std::int32_t currentInput = -1;
    std::int32_t currentOutput = -1; // -1: the current player has no device output
    std::int32_t currentPlugin = -1; // -1: the current play holds no tempo/pitch plugin
    // FlatGetWebFormat's codes: 0 MP3, 1 Opus, 2 AAC, -1 not recognised.
    static constexpr std::int32_t kFormatMp3 = 0;
    static constexpr std::int32_t kFormatOpus = 1;
    static constexpr std::int32_t kFormatAac = 2;
    std::int32_t streamFormat = -1;
    QString streamURL;
    QString lastIcy;
    QString recordFileName;
    bool pictureLoaded = false;

    std::optional<QImage> stationPicture;
    bool levelsAllowed = true;
    QPoint savedWindowPos;

    QSize waveSize;
    std::int32_t waveX = 1;

    std::int32_t selectedDevice = -1;
    std::int32_t deviceItemCount = 0;

    // ---- The form (lorvane_form.cpp builds it)
    QWidget* clientArea = nullptr;
    HistoryEdit* historyfn = nullptr;
    StringDisp* infopanel = nullptr;
    PaintBox* PimgPreview = nullptr;
    PaintBox* panelcommand = nullptr;
    PaintBox* panelwave = nullptr;
    PlaylistGrid* griddisp = nullptr;
    FaceButton* baddrow = nullptr;
    FaceButton* bdelrow = nullptr;
    StringDisp* messagedlg = nullptr;
    FaceButton* byes = nullptr;
    FaceButton* bno = nullptr;
    FaceButton* btnStart = nullptr;
    FaceButton* btnPause = nullptr;
    FaceButton* btnResume = nullptr;
    FaceButton* btnStop = nullptr;
    FaceButton* brecord = nullptr;
    QLabel* lvl = nullptr;
    QLabel* lvr = nullptr;
    FaceSlider* edvol = nullptr;
    FaceSlider* edvolr = nullptr;
    LevelBar* vuLeft = nullptr;
    LevelBar* vuRight = nullptr;
    FaceButton* btempo = nullptr;
    FaceButton* breset = nullptr;
    QLabel* lte = nullptr;
    QLabel* lpi = nullptr;
    FaceSlider* edtempo = nullptr;
    FaceSlider* edpitch = nullptr;
    StringDisp* typurl = nullptr;
    BooleanEdit* runselect = nullptr;
    BooleanEdit* showwave = nullptr;
    BooleanEdit* showgrid = nullptr;
    IntegerEdit* edeviceselected = nullptr;
    IntegerEdit* edrecformat = nullptr;
    IntegerEdit* edstyle = nullptr;
    IntegerEdit* edfullscreen = nullptr;
    TextEdit* eurlname = nullptr;
    HistoryEdit* thistoryedit2 = nullptr;

    // ---- Non-visual components
    StateFile tstatfile1{QStringLiteral("lorvane.ini")};
    MainMenuBar* tmainmenu1 = nullptr;
    QTimer* ttimer1 = nullptr;
    QTimer* ttimer2 = nullptr;
    std::unique_ptr<ImageList> timagelist1;
    std::unique_ptr<ImageList> timagelist3;
    std::unique_ptr<FrameTemplate> tframecomp2;
    BitmapComp sliderimage;
    FileDialogX tfiledialog1;
    FaceTemplate* tfacecomp2 = nullptr;
    FaceTemplate* tfacecomp3 = nullptr;
    FaceTemplate* tfacecomp4 = nullptr;
    FaceTemplate* tfacecomp6 = nullptr;
    FaceTemplate* tfacecomp7 = nullptr;
    FaceTemplate* tfacecomp8 = nullptr;
    FaceTemplate* tfacecomp9 = nullptr;
    // The window's client area colour, and its own, as styles set them (invalid: default).
    QColor clientColor;
    QColor windowColor;
    QColor windowFontColor{Qt::black};

    // A menu item by the path of its names; null when a name is not there.
    QAction* menuItem(const QStringList& path) const;

    // The in-window message box: a message with the single button "OK".
    void showMessage(const QString& text, QColor color);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // lorvane_form.cpp
    void buildForm();
    void buildComponents();
    void buildWidgets();
    void buildMenu();
    void bindHandlers();
    void linkStateFile();
    // Connects signal to a handler that runs through guard().
    template <class Sender, class Signal>
    void bind(Sender* sender, Signal signal, void (tlorvanefo::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { guard([this, handler] { (this->*handler)(); }); });
    }

    // lorvane_transport.cpp: the transport buttons of a state (the record switch apart).
    enum class Transport { Idle, Playing, Paused };
    void showTransport(Transport state);
    // The keyboard focus stays on the transport while a state change disables or hides the
    // button that holds it, so that no key reaches the URL field unless the user puts the
    // focus there; the space key then reaches Pause or Resume.
    struct TransportFocus {
        bool held = false;
        // Puts the focus on target when the transport held it.
        void settle(QWidget* target) const;
    };
    TransportFocus holdTransportFocus();
    // One run of the Start road (onplay runs it again for a choice made inside it).
    void startRoad();
    // Watches the started play for an end that no Stop caused.
    void watchForStreamEnd();
    QTimer* endWatch_ = nullptr;
    static constexpr int kEndWatchIntervalMs = 500;
    // lorvane_m3u_files.cpp: the file dialog as both M3U items run it.
    void prepareM3uDialog(FileDialogX::Kind kind, const QString& caption,
                          const QString& presetFileName);
    // lorvane_info.cpp: the picture box back in its place from the enlarged view.
    void restorePicture();
    // The download of the station picture at url failed: the panel text loses its indent and
    // an enlarged view ends.
    void pictureFailed(const QString& url);
    // The picture address whose last download failed (empty: none); a Start forgets it.
    QString failedPictureUrl_;

    // Qt's processEvents; false once the window is closing, so that a handler stops.
    bool processmessages();

    // A grid larger than this in the state file was not written by the window.
    static constexpr int kMaxSavedGridRows = 100000;

    const QString executableFolder_;
    WindowServices services_;
    bool closing_ = false;
    // The current play's recording file was created and its player started.
    bool recordingMade_ = false;
    bool positionRestored_ = false;
    bool startMinimized_ = false;
    // A Start road runs; a second one is not begun inside its event processing.
    bool startRunning_ = false;
    // A Start was asked for while a road ran: the road runs again when the running one ends.
    bool restartRequested_ = false;
    // Counts Stops (the user's, the watchdog's, a new choice's), so that a Start road learns
    // that one ended it while it let events through.
    std::uint64_t stopCount_ = 0;
    // The user paused the current play (also while its road ran): a road starts it paused.
    bool userPaused_ = false;
};
