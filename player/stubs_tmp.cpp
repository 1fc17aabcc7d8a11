/*
 * Defines the browser, playlist, panel text, picture and reachability functions with fixed or
 * minimal results, touching neither network nor disk. Four of them are also defined in
 * picture_fetch.cpp and reachability.cpp, so a program can link only one of the two sets.
 */
#include "browser.h"
#include "m3u.h"
#include "panel_text.h"
#include "picture_fetch.h"
#include "reachability.h"
std::string AboutPageUrl(std::int32_t) {
    return "https://example.invalid";
}
void openinbrowser(const std::string&) {}
bool testanyconnect(const std::vector<std::string>&, std::uint16_t) {
    return true;
}
std::vector<std::string> ResolverAddresses() {
    return {};
}
QString TrimBlanksAndControls(const QString& s) {
    return s.trimmed();
}
QString IcyTitle(const QString&) {
    return {};
}
QString IcyPictureUrl(const QString&) {
    return {};
}
QString ComposePanelText(const PanelFields& f) {
    return f.indent + f.streamUrl + QStringLiteral("\n") + f.indent + f.title;
}
void m3uexport(const QString&, const std::vector<PlaylistRow>&) {}
// Neither callback is called, so a caller sees no rows.
void m3uLoad(const QString&, const std::function<void()>&,
             const std::function<void(const PlaylistRow&)>&) {}
std::optional<QByteArray> FetchStationPicture(const std::string&) {
    return std::nullopt;
}
QImage DecodeStationPicture(const QByteArray&) {
    return {};
}
