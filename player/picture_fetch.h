#pragma once
#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>
std::optional<QByteArray> FetchStationPicture(const std::string& url);
QImage DecodeStationPicture(const QByteArray&);
