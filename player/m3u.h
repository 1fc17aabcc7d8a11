#pragma once
#include <QString>
#include <functional>
#include <vector>
struct PlaylistRow {
    QString name, genre, url;
};
void m3uexport(const QString& fileName, const std::vector<PlaylistRow>& rows);
void m3uLoad(const QString& fileName, const std::function<void()>& clearRows,
             const std::function<void(const PlaylistRow&)>& addRow);
