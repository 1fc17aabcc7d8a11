// The entry of the player's test executables: one QApplication for all cases of a
// process (ctest runs each case in a process of its own).

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "widgets/lorvane_style.h"

int main(int argc, char** argv) {
    // Listing the cases at build time happens without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The program's own style, as its entry sets it.
    QApplication::setStyle(new LorvaneStyle);
    return RUN_ALL_TESTS();
}
