#pragma once
#include <QString>
QString TrimBlanksAndControls(const QString&);
QString IcyTitle(const QString& icyText);
QString IcyPictureUrl(const QString& icyText);
struct PanelFields {
    bool mp3 = false;
    QString title;
    QString description, genre, name, stationAddress;
    QString streamUrl;
    QString indent;
};
QString ComposePanelText(const PanelFields&);
