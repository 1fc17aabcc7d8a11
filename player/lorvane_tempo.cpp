// The tempo and pitch sliders, the reset button and the tempo/pitch switch.

#include "layout_math.h"
#include "lorvane.h"
#include "ovra_flat.h"

// Turns the two slider positions into captions and into factors for the attached plugin. The
// middle, 0.5, is neutral: a tempo of 0.75 is shown as T150 and sent as 1.5. A slider at 0.1 or
// below changes only the captions, and an Opus stream or a set record switch leaves everything as
// it was.
void tlorvanefo::ChangePlugSetSoundTouch() {
    if (streamFormat == kFormatOpus || brecord->tag() != 0) {
        return;
    }
    const double tempo = edtempo->value();
    const double pitch = edpitch->value();
    lte->setText(tempo == 0.5 ? QStringLiteral("Tempo")
                              : QStringLiteral(" T") + QString::number(RoundHalfEven(tempo * 200)));
    lpi->setText(pitch == 0.5 ? QStringLiteral("Pitch")
                              : QStringLiteral("P") + QString::number(RoundHalfEven(pitch * 200)));
    if (tempo > 0.1 && pitch > 0.1 && currentPlugin >= 0) {
        FlatSetTempoPitch(currentPlayer, currentPlugin, static_cast<float>(tempo * 2),
                          static_cast<float>(pitch * 2), btempo->tag() != 0);
    }
}

void tlorvanefo::onreset() {
    edtempo->setValue(0.5);
    edpitch->setValue(0.5);
}

void tlorvanefo::ontempo() {
    if (btempo->tag() == 0) {
        btempo->setTag(1);
        btempo->setFace(tfacecomp8);
    } else {
        btempo->setFace(tfacecomp7);
        btempo->setTag(0);
    }
    // The tag must be switched by now, because ChangePlugSetSoundTouch hands it to the plugin.
    if (streamFormat != kFormatOpus) {
        ChangePlugSetSoundTouch();
    }
}
