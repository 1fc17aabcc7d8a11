// The form: the window's widgets, menu tree, timers, faces, image lists, file dialog and
// state file, with their design values and the handlers they call.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>

#include "browser.h"
#include "lorvane.h"
#include "pictures.h"
#include "widgets/grid_scroll_bar.h"

namespace {

// Background of the client area and also the colour given to the Record button, so changing it
// changes both. A six-digit value is enough, since this QColor constructor ignores the alpha byte
// and gives an opaque colour.
const QColor kWindowColor(0xB6C4AF);

// Takes the font by value, so the caller's own font stays as it was. The size is in pixels, not
// points, because the widgets stand at fixed pixel positions and point sizes would grow with the
// screen's DPI setting.
QFont PixelFont(QFont font, int height) {
    font.setPixelSize(height);
    return font;
}

// The TypeWriter hint matters when Unifont is not installed: Qt then prefers a fixed-pitch font as
// the substitute.
QFont UnifontOf(int height) {
    QFont font(QStringLiteral("Unifont"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(height);
    return font;
}

// Returns the widget under its own type, so that creating, naming, placing and storing it fit in
// one expression. The coordinates are relative to the parent, which also owns the widget. The
// object name is more than a label: linkStateFile() uses it as the section name for several of the
// edits and sliders.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int x, int y, int cx, int cy) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, cx, cy);
    return widget;
}

// Whether a frame at (left, top) of the given size shows on some screen. In 64 bits: a
// saved position can be any int, and a QRect there would overflow.
bool FrameOnSomeScreen(qint64 left, qint64 top, QSize size) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        // The comparisons are strict, so one shared pixel is enough but touching edges are not. On
        // an area 1920 wide starting at 0, a window 348 wide passes with left at 1919 or -347 and
        // fails at 1920 or -348. The 64-bit operand on each left side keeps the sums from
        // wrapping.
        if (left < qint64(area.x()) + area.width() && left + size.width() > area.x() &&
            top < qint64(area.y()) + area.height() && top + size.height() > area.y()) {
            return true;
        }
    }
    // Also the result when the list of screens is empty.
    return false;
}

} // namespace

// Runs the build steps in the order they depend on each other: the components come first because
// widgets take pointers to the faces, frame and glyphs, and the handlers come after the widgets,
// so setting the design values runs none of them. The state links come last of these because they
// capture widget pointers and read object names, both of which must exist by then.
void tlorvanefo::buildForm() {
    setObjectName(QStringLiteral("lorvanefo"));
    setWindowTitle(QStringLiteral("Lorvane"));
    // Set before the widgets are built: children inherit this font, and buildWidgets() reads it
    // back through font() for the message panel.
    setFont(PixelFont(QApplication::font(), 12));
    buildComponents();
    buildWidgets();
    buildMenu();
    bindHandlers();
    linkStateFile();
    setWindowIcon(QIcon(QPixmap::fromImage(DrawWindowIcon())));
    // The design size; the height includes the main menu.
    resize(348, 353);
    // The minimum and maximum widths are equal, so only the height can change. The limits also
    // hold for the size restored from the state file: a saved width of 500 still gives 348, and a
    // saved height of 100 gives 148.
    setMinimumSize(348, 148);
    setMaximumWidth(348);
    // The design place. It stays in force when the state file holds no position or one that shows
    // on no screen.
    move(556, 225);
}

// Makes the objects that have no place of their own in the window. The faces and timers are
// children of the form, while the image lists and the frame are held by unique pointers, and the
// widgets receive plain pointers to them.
void tlorvanefo::buildComponents() {
    // A face is shared, not made per widget: this one goes to the command panel, the wave panel
    // and the slider tracks, so a new colour here concerns all three.
    tfacecomp2 =
        new FaceTemplate(QStringLiteral("tfacecomp2"), QColor(0xA4B09D), QColor(0x5C5C5C), this);
    tfacecomp3 =
        new FaceTemplate(QStringLiteral("tfacecomp3"), QColor(0xFCFFFA), QColor(0xB6C4AF), this);
    tfacecomp4 =
        new FaceTemplate(QStringLiteral("tfacecomp4"), QColor(0xFCFFFA), QColor(0xF0E2C9), this);
    // The face of Pause, Resume and Stop, which start disabled. Start, the one transport button
    // enabled at first, gets tfacecomp7 instead.
    tfacecomp6 =
        new FaceTemplate(QStringLiteral("tfacecomp6"), QColor(0x8A8A8A), QColor(0x5E5E5E), this);
    tfacecomp7 =
        new FaceTemplate(QStringLiteral("tfacecomp7"), QColor(0xBECCB6), QColor(0x787878), this);
    tfacecomp8 =
        new FaceTemplate(QStringLiteral("tfacecomp8"), QColor(0xFFF8EB), QColor(0xF0BB60), this);
    tfacecomp9 =
        new FaceTemplate(QStringLiteral("tfacecomp9"), QColor(0xFFBDBD), QColor(0xFF0000), this);

    // The cells match the 28 by 28 transport buttons. buildWidgets() picks them by index: 0 for
    // Start, 1 for Pause, 2 for Stop and 3 for Resume, so the order drawn by DrawTransportGlyphs()
    // must stay in step with those numbers.
    timagelist1 = std::make_unique<ImageList>(QStringLiteral("timagelist1"), QSize(28, 28),
                                              DrawTransportGlyphs(), bmo_masked | bmo_graymask);
    timagelist3 = std::make_unique<ImageList>(QStringLiteral("timagelist3"), QSize(4, 4),
                                              DrawFramePictures(), bmo_masked | bmo_graymask);
    // Needs timagelist3 to exist already, since it is handed a plain pointer to that list.
    tframecomp2 = std::make_unique<FrameTemplate>(QStringLiteral("tframecomp2"),
                                                  QMargins(4, 2, 4, 2), timagelist3.get(), -4);

    // The timers are only configured here, not started. ttimer1 repeats every two seconds once
    // running; ttimer2 fires once, eight seconds after its start, and must be started again for
    // another round.
    ttimer1 = new QTimer(this);
    ttimer1->setObjectName(QStringLiteral("ttimer1"));
    ttimer1->setInterval(2000);
    ttimer1->setSingleShot(false);
    ttimer2 = new QTimer(this);
    ttimer2->setObjectName(QStringLiteral("ttimer2"));
    ttimer2->setInterval(8000);
    ttimer2->setSingleShot(true);

    // Of the dialog's fields, only the last folder is kept in the state file; the filter and the
    // kind set here are the starting values of each run.
    tfiledialog1.filter = QStringLiteral("*.m3u");
    tfiledialog1.fontColor = Qt::black;
    tfiledialog1.kind = FileDialogX::Kind::Open;
}

// Places everything by fixed pixels, with no layout manager. The order of creation matters beyond
// the layout table: a later sibling lies above an earlier one, which is how the message panel
// covers the URL field and the preview picture covers the info panel.
void tlorvanefo::buildWidgets() {
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("container"));
    // A plain child widget does not paint its own background, so without this flag the window
    // colour set in the palette below would have no effect.
    clientArea->setAutoFillBackground(true);
    QPalette clientColours = clientArea->palette();
    clientColours.setColor(QPalette::Window, kWindowColor);
    clientArea->setPalette(clientColours);
    setCentralWidget(clientArea);

    // Children in the order the layout table records them.
    panelcommand = Place(new PaintBox(clientArea), "panelcommand", 0, 69, 346, 86);
    panelcommand->setFace(tfacecomp2);

    historyfn = Place(new HistoryEdit(clientArea), "historyfn", 2, 0, 342, 22);
    historyfn->setToolTip(QStringLiteral(" History of Cue URL, Paste here the link wanted."));
    historyfn->setFace(tfacecomp3);
    historyfn->setHighlightColor(QColor(0xFFCD8F));
    // A first URL for a run without saved state; a value in the state file replaces it.
    historyfn->setValue(QStringLiteral("https://ice1.somafm.com/groovesalad-128-mp3"));

    infopanel = Place(new StringDisp(clientArea, Qt::AlignCenter), "infopanel", 0, 23, 346, 47);
    infopanel->setColor(QColor(0xDBDBDB));
    infopanel->setFace(tfacecomp3);
    infopanel->setFont(UnifontOf(12));

    messagedlg = Place(new StringDisp(clientArea, Qt::AlignLeft | Qt::AlignVCenter), "messagedlg",
                       51, 1, 237, 38);
    messagedlg->setValue(QStringLiteral("  Delete all URL history ?"));
    messagedlg->setFrame(tframecomp2.get());
    messagedlg->setFace(tfacecomp3);
    messagedlg->setFont(PixelFont(font(), 12));
    // A long message (an error naming a whole path) is shown whole, in more lines, left of
    // the buttons.
    messagedlg->setTextClearOfChildren(true);
    // The panel stays out of sight until it is needed. The Yes and No buttons are its children, so
    // they appear and vanish with it and their positions count from its corner, not from the
    // client area's.
    messagedlg->hide();
    byes = Place(new FaceButton(messagedlg), "byes", 150, 10, 40, 19);
    byes->setText(QStringLiteral("Yes"));
    byes->setFace(tfacecomp3);
    byes->setFrame(tframecomp2.get());
    bno = Place(new FaceButton(messagedlg), "bno", 195, 10, 35, 19);
    bno->setText(QStringLiteral("No"));
    bno->setFace(tfacecomp3);
    bno->setFrame(tframecomp2.get());
    messagedlg->setGrowsToFitText(true);

    panelwave = Place(new PaintBox(clientArea), "panelwave", 1, 154, 346, 81);
    panelwave->setFace(tfacecomp2);
    // Hands over the address of the form's member, not a picture made now, so what is later put
    // into sliderimage can be drawn without another call here. The member has to keep its address
    // while the panel uses it.
    panelwave->setFaceImage(&sliderimage);

    griddisp = Place(new PlaylistGrid(clientArea), "griddisp", 1, 237, 344, 98);
    griddisp->setToolTip(QStringLiteral("2x Click to select a URL"));
    griddisp->setRowCount(6);
    // The three columns take 138 + 70 + 123 = 331 pixels. With the scroll bar's 10 that makes 341
    // of the grid's 344, so widening a column by more than a few pixels no longer fits.
    griddisp->setColumnWidth(0, 138);
    griddisp->setColumnWidth(1, 70);
    griddisp->setColumnWidth(2, 123);
    // Leaving borders aside, the header takes 16 of the 98 pixels and leaves 82, room for four
    // whole rows of 18. The six starting rows therefore already need the scroll bar.
    griddisp->setHeaderRowHeight(16);
    griddisp->setDataRowHeight(18);
    griddisp->setFocusedRowColor(QColor(0xFFDBA8));
    griddisp->setZebraColor(QColor(0xF8FFF5));
    griddisp->setScrollBarWidth(10);
    griddisp->header()->setFace(tfacecomp3);
    // The cast is unchecked. It relies on PlaylistGrid installing a GridScrollBar as its vertical
    // bar; with any other bar type the calls below would be undefined behaviour.
    auto* gridScroll = static_cast<GridScrollBar*>(griddisp->verticalScrollBar());
    gridScroll->setButtonFace(tfacecomp3);
    gridScroll->setButtonFrame(tframecomp2.get());
    griddisp->hide();

    // At the design size the client area is 353 - 19 = 334 pixels high, so the two row buttons at
    // 368 lie below its edge. They come into view only in a taller window or when moved.
    baddrow = Place(new FaceButton(clientArea), "baddrow", 15, 368, 150, 16);
    baddrow->setText(QStringLiteral("Add row"));
    baddrow->setFace(tfacecomp3);
    baddrow->setFrame(tframecomp2.get());
    bdelrow = Place(new FaceButton(clientArea), "bdelrow", 182, 368, 150, 16);
    bdelrow->setText(QStringLiteral("Delete selected row"));
    bdelrow->setFace(tfacecomp3);
    bdelrow->setFrame(tframecomp2.get());

    // Covers the left 47 pixels of the info panel. It has to be created after that panel to lie on
    // top of it when shown.
    PimgPreview = Place(new PaintBox(clientArea), "PimgPreview", 0, 23, 47, 47);
    PimgPreview->setToolTip(QStringLiteral("Click the image to enlarge/reduce"));
    PimgPreview->hide();

    // The command panel's children.
    breset = Place(new FaceButton(panelcommand), "breset", 235, 48, 30, 18);
    breset->setText(QStringLiteral("=1"));
    breset->setFace(tfacecomp7);
    breset->setToolTip(QStringLiteral(" Reset to tempo/pitch original "));
    edvolr = Place(new FaceSlider(panelcommand), "edvolr", 180, 22, 24, 58);
    // Full volume, which matches the text 100 that the labels above the two volume sliders start
    // with.
    edvolr->setValue(1.0);
    edvolr->setToolTip(QStringLiteral(" Change Right volume "));
    vuRight = Place(new LevelBar(panelcommand, QColor(0xB5C5FF), QColor(Qt::black)), "vuRight", 211,
                    6, 14, 74);
    vuLeft = Place(new LevelBar(panelcommand, QColor(0xFFB2B2), QColor(Qt::black)), "vuLeft", 129,
                   6, 14, 74);
    edvol = Place(new FaceSlider(panelcommand), "edvol", 150, 22, 24, 58);
    edvol->setValue(1.0);
    edvol->setToolTip(QStringLiteral(" Change Left volume "));
    btnStop = Place(new FaceButton(panelcommand), "btnStop", 82, 43, 28, 28);
    btnStop->setGlyph(timagelist1.get(), 2);
    btnStop->setFace(tfacecomp6);
    btnStop->setEnabled(false);
    btnStop->setToolTip(QStringLiteral(" Stop player "));
    // Resume and Pause occupy the same rectangle and share the space key, and Resume starts
    // hidden. Keep just one of them visible and enabled at a time: with both active, Qt finds the
    // shortcut ambiguous and clicks neither.
    btnResume = Place(new FaceButton(panelcommand), "btnResume", 52, 43, 28, 28);
    btnResume->setGlyph(timagelist1.get(), 3);
    btnResume->setFace(tfacecomp6);
    btnResume->setEnabled(false);
    btnResume->hide();
    btnResume->setShortcut(QKeySequence(Qt::Key_Space));
    btnResume->setFontColor(QColor(0xE5F7DC));
    btnResume->setToolTip(QStringLiteral(" Resume player "));
    btnPause = Place(new FaceButton(panelcommand), "btnPause", 52, 43, 28, 28);
    btnPause->setGlyph(timagelist1.get(), 1);
    btnPause->setFace(tfacecomp6);
    btnPause->setEnabled(false);
    // If one of these buttons ever gets a text, set it before the shortcut: setText() on a Qt
    // button replaces the shortcut with the text's mnemonic, or with none.
    btnPause->setShortcut(QKeySequence(Qt::Key_Space));
    btnPause->setToolTip(QStringLiteral(" Pause player "));
    btnStart = Place(new FaceButton(panelcommand), "btnStart", 22, 43, 28, 28);
    btnStart->setGlyph(timagelist1.get(), 0);
    btnStart->setFace(tfacecomp7);
    btnStart->setToolTip(QStringLiteral("Start player "));
    // A clicked transport button takes the keyboard focus, as in the usual toolkits, so that
    // the space key then reaches Pause or Resume rather than the URL field.
    for (FaceButton* transport : {btnStart, btnPause, btnResume, btnStop}) {
        transport->setFocusPolicy(Qt::StrongFocus);
    }
    edtempo = Place(new FaceSlider(panelcommand), "edtempo", 270, 22, 24, 58);
    edtempo->setValue(0.5);
    edtempo->setToolTip(QStringLiteral("Change tempo"));
    edpitch = Place(new FaceSlider(panelcommand), "edpitch", 312, 22, 24, 58);
    edpitch->setValue(0.5);
    edpitch->setToolTip(QStringLiteral(" Change Pitch "));
    lvl = Place(new QLabel(QStringLiteral("100"), panelcommand), "lvl", 150, 4, 21, 17);
    lvr = Place(new QLabel(QStringLiteral("100"), panelcommand), "lvr", 180, 4, 21, 17);
    lte = Place(new QLabel(QStringLiteral("Tempo"), panelcommand), "lte", 258, 4, 39, 17);
    lpi = Place(new QLabel(QStringLiteral("Pitch"), panelcommand), "lpi", 307, 4, 27, 17);
    btempo = Place(new FaceButton(panelcommand), "btempo", 235, 24, 30, 18);
    btempo->setText(QStringLiteral("T / P"));
    btempo->setFace(tfacecomp7);
    btempo->setTag(1);
    btempo->setToolTip(QStringLiteral("Enable/Disable Tempo/Pitch plugin"));
    brecord = Place(new FaceButton(panelcommand), "brecord", 22, 10, 88, 28);
    brecord->setText(QStringLiteral("Record"));
    brecord->setColor(kWindowColor);
    brecord->setFace(tfacecomp7);
    brecord->setTag(1);
    brecord->setToolTip(QStringLiteral("Enable/Disable Recording"));
    // Done in one loop after the four sliders exist, so that they share one look.
    for (FaceSlider* slider : {edvol, edvolr, edtempo, edpitch}) {
        slider->setTrackFace(tfacecomp2);
        slider->setKnobFace(tfacecomp3);
    }

    // The settings: hidden edits on the info panel that the state file keeps.
    typurl = Place(new StringDisp(infopanel, Qt::AlignCenter), "typurl", 303, 2, 41, 16);
    typurl->setValue(QStringLiteral("MP3"));
    typurl->setFace(tfacecomp3);
    typurl->setToolTip(QStringLiteral(" Format of audio stream "));
    typurl->hide();
    runselect = Place(new BooleanEdit(infopanel), "runselect", 158, 3, 31, 17);
    showwave = Place(new BooleanEdit(infopanel), "showwave", 223, 3, 27, 17);
    showgrid = Place(new BooleanEdit(infopanel), "showgrid", 252, 0, 27, 17);
    edeviceselected = Place(new IntegerEdit(infopanel, -1), "edeviceselected", 6, 0, 23, 19);
    // The same number as the name of the Default entry in the device menu.
    edeviceselected->setValue(-1);
    edrecformat = Place(new IntegerEdit(infopanel), "edrecformat", 32, -1, 23, 19);
    edrecformat->setValue(0);
    edstyle = Place(new IntegerEdit(infopanel), "edstyle", 62, 0, 23, 19);
    edstyle->setValue(0);
    edfullscreen = Place(new IntegerEdit(infopanel), "edfullscreen", 48, 21, 23, 19);
    edfullscreen->setValue(0);
    eurlname = Place(new TextEdit(infopanel), "eurlname", 196, 18, 100, 19);
    eurlname->setValue(QStringLiteral("Lorvane"));
    thistoryedit2 = Place(new HistoryEdit(infopanel), "thistoryedit2", 200, 0, 12, 22);
    thistoryedit2->setHighlightColor(QColor(0xFFCD8F));
    // The element type is spelled out because these pointers have different classes, and a bare
    // braced list would give the compiler no common type to deduce. Without the hiding, the edits
    // would appear together with the info panel.
    for (QWidget* setting : std::initializer_list<QWidget*>{
             runselect, showwave, showgrid, edeviceselected, edrecformat, edstyle, edfullscreen,
             eurlname, thistoryedit2}) {
        setting->hide();
    }
}

// Builds the tree from the top down, because an entry needs its parent menu; a null parent puts it
// on the bar itself. The handlers are bound at the end, once the items and their first marks are
// in place.
void tlorvanefo::buildMenu() {
    tmainmenu1 = new MainMenuBar(this);
    tmainmenu1->setObjectName(QStringLiteral("tmainmenu1"));
    // Starts from the font the application uses for menus, which can differ from its general font,
    // and changes only the size.
    tmainmenu1->setMenuFont(PixelFont(QApplication::font("QMenu"), 12));
    // The design height of the bar: the client area begins 19 pixels down.
    tmainmenu1->setFixedHeight(19);
    MenuColors colors;
    colors.activeFont = QColor(0xEDBA8A);
    tmainmenu1->setColors(colors);
    setMenuBar(tmainmenu1);
    MainMenuBar* bar = tmainmenu1;

    QAction* wave = bar->addItem(nullptr, QStringLiteral("showwav"), QStringLiteral(" Wave"));
    wave->setToolTip(QStringLiteral("Show/Hide wave image"));
    wave->setCheckable(true);
    QAction* grid = bar->addItem(nullptr, QStringLiteral("showgrid"), QStringLiteral("  Grid"));
    grid->setToolTip(QStringLiteral("Show/hide list of URL"));
    grid->setCheckable(true);

    QMenu* config =
        bar->addSubmenu(nullptr, QStringLiteral("config"), QStringLiteral("  Config  "));
    QAction* playaf =
        bar->addItem(config, QStringLiteral("playaf"), QStringLiteral(" Select>Play"));
    playaf->setToolTip(QStringLiteral(" Play after url selected "));
    playaf->setCheckable(true);
    QAction* fullscreen = bar->addItem(config, QStringLiteral("fullscreen"),
                                       QStringLiteral(" Full screen tag image "));
    fullscreen->setToolTip(QStringLiteral("When click on image tag, resize to full screen"));
    fullscreen->setCheckable(true);
    QAction* import =
        bar->addItem(config, QStringLiteral("m3u"), QStringLiteral(" Import  from m3u"));
    QAction* exportItem = bar->addItem(config, QString(), QStringLiteral(" Export to m3u"));

    QMenu* devices =
        bar->addSubmenu(config, QStringLiteral("devices"), QStringLiteral(" Set Audio Devices "));
    devices->menuAction()->setToolTip(QStringLiteral("  Set audio device to use "));
    // An exclusive group keeps a single mark among the devices: checking one entry clears the one
    // before. Default belongs to the group too and holds the mark at first.
    auto* deviceGroup = new QActionGroup(devices);
    deviceGroup->setExclusive(true);
    QAction* byDefault =
        bar->addItem(devices, QStringLiteral("-1"), QStringLiteral("-1 = Default"));
    byDefault->setCheckable(true);
    byDefault->setChecked(true);
    deviceGroup->addAction(byDefault);
    // Makes a fixed stock of 31 entries. The name is the plain number and stays unique, while the
    // caption is padded for one digit and stops counting at 20: entry 7 reads " 7 = Device 7", and
    // entry 25 is named "25" but reads "20 = Device 20".
    for (int number = 0; number <= 30; ++number) {
        const int shown = std::min(number, 20);
        const QString caption = (shown <= 9 ? QStringLiteral(" ") : QString()) +
                                QString::number(shown) + QStringLiteral(" = Device ") +
                                QString::number(shown);
        QAction* device = bar->addItem(devices, QString::number(number), caption);
        device->setCheckable(true);
        // Hidden but complete, with a place in the group and a handler bound below, so a device
        // can be offered by showing its entry without creating or connecting anything.
        device->setVisible(false);
        deviceGroup->addAction(device);
    }

    QAction* refresh =
        bar->addItem(config, QStringLiteral("refresh"), QStringLiteral(" Refresh Audio Devices "));
    refresh->setToolTip(QStringLiteral(" Refresh list of audio devices "));

    QMenu* recformat = bar->addSubmenu(config, QStringLiteral("recformat"),
                                       QStringLiteral(" Set output record format"));
    // Hiding the submenu's own action takes the whole submenu out of view; its two format items
    // still exist, keep their marks and can be looked up.
    recformat->menuAction()->setVisible(false);
    // No setExclusive() call is needed, as a QActionGroup is exclusive by default. The same goes
    // for the style group.
    auto* formatGroup = new QActionGroup(recformat);
    QAction* wav = bar->addItem(recformat, QStringLiteral("wavformat"),
                                QStringLiteral(" WAV output record format"));
    QAction* ogg = bar->addItem(recformat, QStringLiteral("oggformat"),
                                QStringLiteral(" OGG output record format"));
    for (QAction* format : {wav, ogg}) {
        format->setCheckable(true);
        formatGroup->addAction(format);
    }
    wav->setChecked(true);

    QMenu* style = bar->addSubmenu(config, QStringLiteral("style"), QStringLiteral(" Set Style"));
    auto* styleGroup = new QActionGroup(style);
    QAction* lorvane =
        bar->addItem(style, QStringLiteral("lorvanestyle"), QStringLiteral("LORVANE"));
    QAction* carbon = bar->addItem(style, QStringLiteral("carbonstyle"), QStringLiteral("Carbon "));
    QAction* silver = bar->addItem(style, QStringLiteral("silverstyle"), QStringLiteral("Silver"));
    for (QAction* item : {lorvane, carbon, silver}) {
        item->setCheckable(true);
        styleGroup->addAction(item);
    }
    lorvane->setChecked(true);

    QAction* clear = bar->addItem(config, QStringLiteral("clearhistory"),
                                  QStringLiteral(" Clear history of URL"));
    clear->setToolTip(QStringLiteral(" Clear list of URL in history "));

    QMenu* about = bar->addSubmenu(nullptr, QStringLiteral("about"), QStringLiteral(" &About  "));
    QAction* title = bar->addItem(about, QStringLiteral("title"), QStringLiteral("Lorvane"));
    // The number travels in the action's data and is what onurl() reads back: it opens the page
    // for 0 to 5 and ignores anything else.
    title->setData(4);
    about->addSeparator();
    std::vector<QAction*> pages{title};
    // Adds one line to the about menu, tags it and records it in pages. The tag, not the position,
    // chooses the page, so lines may be reordered freely; tag 5 already stands before tag 3.
    const auto credit = [&](int tag, const QString& caption) {
        QAction* line = bar->addItem(about, QString(), caption);
        line->setData(tag);
        pages.push_back(line);
    };
    // The tag appears twice in each call, once for the link and once for the address in the
    // caption. Change both together, or the line will show one page and open another.
    credit(0, QStringLiteral("Compiler: GCC ") + QLatin1String(__VERSION__) + QStringLiteral(": ") +
                  QString::fromStdString(AboutPageUrl(0)));
    // qVersion() reports the Qt library loaded at run time, which may be newer than the one built
    // against, whereas the compiler version above is fixed at build time.
    credit(1, QStringLiteral("Widgetset: Qt ") + QLatin1String(qVersion()) + QStringLiteral(": ") +
                  QString::fromStdString(AboutPageUrl(1)));
    credit(2, QStringLiteral("Audio: ovra: ") + QString::fromStdString(AboutPageUrl(2)));
    credit(5, QStringLiteral("Graphic: Qt QImage: ") + QString::fromStdString(AboutPageUrl(5)));
    credit(3,
           QStringLiteral("Tempo/Pitch: SoundTouch: ") + QString::fromStdString(AboutPageUrl(3)));
    about->addSeparator();
    bar->addItem(about, QString(), QStringLiteral("(c) 2026 The Lorvane developers"));

    QAction* exit = bar->addItem(nullptr, QString(), QStringLiteral("      Exit      "));

    // Check and radio items run their handlers after their mark has moved.
    bind(wave, &QAction::triggered, &tlorvanefo::onaftermenushowwav);
    // The triggered signal comes from a user's choice or a trigger() call, not from setChecked().
    // Code can therefore move the marks to match the settings without running these handlers.
    bind(grid, &QAction::triggered, &tlorvanefo::onaftermenushowwav);
    // The handler of the style items also runs each time the Config menu is about to open, so it
    // has to work when no style was just chosen.
    bind(config, &QMenu::aboutToShow, &tlorvanefo::onexeclorvanestyle);
    bind(playaf, &QAction::triggered, &tlorvanefo::onafterplayafter);
    bind(fullscreen, &QAction::triggered, &tlorvanefo::onafterfullscreen);
    bind(import, &QAction::triggered, &tlorvanefo::onimporte);
    bind(exportItem, &QAction::triggered, &tlorvanefo::onexport);
    // Covers Default and the 31 numbered entries, including those still hidden.
    for (QAction* device : deviceGroup->actions()) {
        bind(device, &QAction::triggered, &tlorvanefo::onafterdevice);
    }
    bind(refresh, &QAction::triggered, &tlorvanefo::onupdevices);
    bind(wav, &QAction::triggered, &tlorvanefo::onaftermenusetrecformat);
    bind(ogg, &QAction::triggered, &tlorvanefo::onaftermenusetrecformat);
    for (QAction* item : {lorvane, carbon, silver}) {
        bind(item, &QAction::triggered, &tlorvanefo::onexeclorvanestyle);
    }
    bind(clear, &QAction::triggered, &tlorvanefo::showclear);
    // These are connected by hand because onurl() needs to know which entry was chosen. The lambda
    // copies the page pointer, as the loop variable is gone by the time of a click, and naming the
    // form as context ends the connection when the form is destroyed.
    for (QAction* page : pages) {
        connect(page, &QAction::triggered, this,
                [this, page] { guard([this, page] { onurl(page); }); });
    }
    bind(exit, &QAction::triggered, &tlorvanefo::onexit);
}

// Connects the widgets and timers to the form's methods, through bind for Qt signals and through
// callback members for painting, mouse and cell events. It runs before any saved state can be
// read, so restoring a value that makes a widget emit its change signal can already reach these
// handlers.
void tlorvanefo::bindHandlers() {
    bind(historyfn, &HistoryEdit::valueChanged, &tlorvanefo::onchangehistory);
    bind(historyfn, &HistoryEdit::afterDropDown, &tlorvanefo::afterdropdown);
    // The inner lambda captures by reference, canvas included. That is valid only because guard is
    // expected to run it before returning; it must not be stored or queued. The mouse and cell
    // callbacks below follow the same rule.
    PimgPreview->onPaint = [this](QPainter& canvas) { guard([&] { onpaintimg(canvas); }); };
    PimgPreview->onMouse = [this](MouseEventKind kind, const QMouseEvent& info) {
        guard([&] { onclickimage(kind, info); });
    };
    griddisp->onCellRelease = [this](bool doubleClick) { guard([&] { oncellev(doubleClick); }); };
    bind(baddrow, &QPushButton::clicked, &tlorvanefo::addrow);
    bind(bdelrow, &QPushButton::clicked, &tlorvanefo::deleterow);
    bind(byes, &QPushButton::clicked, &tlorvanefo::onclearhist);
    bind(bno, &QPushButton::clicked, &tlorvanefo::cancelclear);
    bind(btnStart, &QPushButton::clicked, &tlorvanefo::onplay);
    bind(btnPause, &QPushButton::clicked, &tlorvanefo::onpause);
    bind(btnResume, &QPushButton::clicked, &tlorvanefo::onresume);
    bind(btnStop, &QPushButton::clicked, &tlorvanefo::onstop);
    bind(brecord, &QPushButton::clicked, &tlorvanefo::onrec);
    // Both volume sliders share one handler, as tempo and pitch do below. QSlider's valueChanged
    // also fires when code changes the position, not just when the user drags.
    bind(edvol, &QSlider::valueChanged, &tlorvanefo::onchangevol);
    bind(edvolr, &QSlider::valueChanged, &tlorvanefo::onchangevol);
    bind(btempo, &QPushButton::clicked, &tlorvanefo::ontempo);
    bind(breset, &QPushButton::clicked, &tlorvanefo::onreset);
    bind(edtempo, &QSlider::valueChanged, &tlorvanefo::ChangePlugSetSoundTouch);
    bind(edpitch, &QSlider::valueChanged, &tlorvanefo::ChangePlugSetSoundTouch);
    bind(ttimer1, &QTimer::timeout, &tlorvanefo::ontimericy);
    bind(ttimer2, &QTimer::timeout, &tlorvanefo::ontimeout);
}

// Finds an item by the names given in buildMenu(), not by its caption, for example config, style,
// carbonstyle. Captions can change freely; a changed name must be changed at the callers too.
QAction* tlorvanefo::menuItem(const QStringList& path) const {
    return tmainmenu1->item(path);
}

// Registers pairs of functions, one that writes a section and one that reads it back; no file is
// touched here. The readers mostly fill a local first and apply it only if the ReadState call
// succeeds, so a missing entry leaves the widget's present value. Section and key names are the
// file format: renaming one loses what users have saved under it.
void tlorvanefo::linkStateFile() {
    StateFile& state = tstatfile1;
    state.link(
        QStringLiteral("lorvanefo"),
        [this](QSettings& out) {
            // The position of the frame, as move() takes it back, and the size inside it.
            out.setValue(QStringLiteral("x"), x());
            out.setValue(QStringLiteral("y"), y());
            out.setValue(QStringLiteral("cx"), width());
            out.setValue(QStringLiteral("cy"), height());
            out.setValue(QStringLiteral("stackedunder"), QString());
            out.setValue(QStringLiteral("wsize"),
                         isMinimized() ? QStringLiteral("minimized") : QStringLiteral("normal"));
            out.setValue(QStringLiteral("visible"), isVisible());
            out.setValue(QStringLiteral("active"), isActiveWindow());
        },
        [this](const QSettings& in) {
            // Starts from the present place and size, so each entry can be missing on its own. A
            // file that holds just x = 100 gives the place 100, 225, with y from the design.
            QPoint place = pos();
            QSize extent = size();
            int value = 0;
            // Tells a file with at least one coordinate from a file with none; in the second case
            // the window is not moved and positionRestored_ is not set.
            bool placed = false;
            if (ReadStateInt(in, QStringLiteral("x"), &value)) {
                place.setX(value);
                placed = true;
            }
            if (ReadStateInt(in, QStringLiteral("y"), &value)) {
                place.setY(value);
                placed = true;
            }
            // Accepts 1 to 99999 and otherwise keeps the present width. This only sorts out
            // senseless numbers; the form's own size limits then apply in resize().
            if (ReadStateInt(in, QStringLiteral("cx"), &value) && value > 0 && value < 100000) {
                extent.setWidth(value);
            }
            if (ReadStateInt(in, QStringLiteral("cy"), &value) && value > 0 && value < 100000) {
                extent.setHeight(value);
            }
            resize(extent);
            // A place off every screen (another monitor set-up, a damaged file) gives way to
            // the design place.
            if (placed && FrameOnSomeScreen(place.x(), place.y(), extent)) {
                move(place);
                // Set only when the saved place was really used, not merely found in the file.
                positionRestored_ = true;
            }
            QString size;
            // False when the entry is missing or holds any other text. The reader only records the
            // wish here and does not minimize the window itself.
            startMinimized_ = ReadStateString(in, QStringLiteral("wsize"), &size) &&
                              size == QLatin1String("minimized");
        });
    state.link(
        QStringLiteral("historyfn"),
        [this](QSettings& out) {
            // The text in the field, as Start takes it: also a URL typed or pasted
            // without Enter.
            out.setValue(QStringLiteral("value"), historyfn->currentText());
            out.setValue(QStringLiteral("history"), historyfn->history());
        },
        [this](const QSettings& in) {
            QStringList history;
            // The list goes in before the value, so the saved text is set last and stands in the
            // field whatever filling the list did to it.
            if (ReadStateStringList(in, QStringLiteral("history"), &history)) {
                historyfn->setHistory(history);
            }
            QString value;
            if (ReadStateString(in, QStringLiteral("value"), &value)) {
                historyfn->setValue(value);
            }
        });
    // The section name is the object name given in buildWidgets(). The lambdas capture the pointer
    // by value, because they outlive the loop variable.
    for (FaceSlider* volume : {edvol, edvolr}) {
        state.link(
            volume->objectName(),
            [volume](QSettings& out) { out.setValue(QStringLiteral("value"), volume->value()); },
            [volume](const QSettings& in) {
                double value = 0;
                if (ReadStateDouble(in, QStringLiteral("value"), &value)) {
                    volume->setValue(value);
                }
            });
    }
    // The hidden switches follow the same pattern as the sliders: one section each, named after
    // the object, with a single value entry.
    for (BooleanEdit* option : {runselect, showwave, showgrid}) {
        state.link(
            option->objectName(),
            [option](QSettings& out) { out.setValue(QStringLiteral("value"), option->value()); },
            [option](const QSettings& in) {
                bool value = false;
                if (ReadStateBool(in, QStringLiteral("value"), &value)) {
                    option->setValue(value);
                }
            });
    }
    // The reader sets the edit and nothing more; marks in the menu that stand for the same setting
    // have to be brought in line separately.
    for (IntegerEdit* number : {edeviceselected, edrecformat, edstyle, edfullscreen}) {
        state.link(
            number->objectName(),
            [number](QSettings& out) { out.setValue(QStringLiteral("value"), number->value()); },
            [number](const QSettings& in) {
                int value = 0;
                if (ReadStateInt(in, QStringLiteral("value"), &value)) {
                    number->setValue(value);
                }
            });
    }
    state.link(
        QStringLiteral("eurlname"),
        [this](QSettings& out) { out.setValue(QStringLiteral("value"), eurlname->value()); },
        [this](const QSettings& in) {
            QString value;
            if (ReadStateString(in, QStringLiteral("value"), &value)) {
                eurlname->setValue(value);
            }
        });
    state.link(
        QStringLiteral("griddisp"),
        [this](QSettings& out) {
            // The grid is stored by column, with one list of texts each under col0, col1 and so
            // on, plus the row count. With six rows, each list has six entries, blank cells
            // included.
            out.setValue(QStringLiteral("rowcount"), griddisp->rowCount());
            for (int column = 0; column < griddisp->columnCount(); ++column) {
                QStringList cells;
                for (int row = 0; row < griddisp->rowCount(); ++row) {
                    cells << griddisp->cell(column, row);
                }
                out.setValue(QStringLiteral("col%1").arg(column), cells);
            }
        },
        [this](const QSettings& in) {
            int rows = 0;
            // Checked before the grid is touched, so a missing, negative or oversized count leaves
            // the grid as it stands. The upper limit keeps a damaged file from asking for an
            // enormous grid. Zero is accepted and empties it.
            if (!ReadStateInt(in, QStringLiteral("rowcount"), &rows) || rows < 0 ||
                rows > kMaxSavedGridRows) {
                return;
            }
            std::vector<QStringList> columns(static_cast<std::size_t>(griddisp->columnCount()));
            for (int column = 0; column < griddisp->columnCount(); ++column) {
                // The result can be ignored: a column that is not in the file leaves its list
                // empty, which the loop below turns into blank cells.
                ReadStateStringList(in, QStringLiteral("col%1").arg(column),
                                    &columns[static_cast<std::size_t>(column)]);
            }
            griddisp->setRowCount(rows);
            for (int column = 0; column < griddisp->columnCount(); ++column) {
                const QStringList& cells = columns[static_cast<std::size_t>(column)];
                for (int row = 0; row < rows; ++row) {
                    // The row count decides, not the length of the lists. With three rows and a
                    // list of two, the third cell becomes blank; with a list of five, the last two
                    // texts are dropped. Writing the blanks also clears what the cell held before.
                    griddisp->setCell(column, row, row < cells.size() ? cells[row] : QString());
                }
            }
        });
    state.link(
        QStringLiteral("tfiledialog1"),
        [this](QSettings& out) {
            out.setValue(QStringLiteral("lastdir"), tfiledialog1.lastFolder);
        },
        [this](const QSettings& in) {
            // Read straight into the dialog's own field, with no local copy in between, unlike the
            // readers above.
            ReadStateString(in, QStringLiteral("lastdir"), &tfiledialog1.lastFolder);
        });
}
