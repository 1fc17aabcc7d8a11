#include "panel_text.h"

namespace {

constexpr qsizetype kLongTitle = 50;
constexpr qsizetype kLongName = 35;
constexpr qsizetype kLongGenre = 10;
constexpr qsizetype kLongFirstLine = 50;
constexpr qsizetype kLongDescription = 50;

bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}

// The first `keep` units + "..." and trimmed, when the text is longer than `keep`.
QString CutWithEllipsis(const QString& text, qsizetype keep) {
    if (text.size() <= keep) {
        return text;
    }
    return TrimBlanksAndControls(text.left(keep) + QStringLiteral("..."));
}

// The text between the end of `key` and the first ";" after it; null when the key is
// absent or no ";" follows it.
QString ValueUpToSemicolon(const QString& icyText, const QString& key) {
    const qsizetype keyAt = icyText.indexOf(key);
    if (keyAt < 0) {
        return {};
    }
    const qsizetype valueAt = keyAt + key.size();
    const qsizetype semicolonAt = icyText.indexOf(QLatin1Char(';'), valueAt);
    if (semicolonAt < 0) {
        return {};
    }
    return icyText.mid(valueAt, semicolonAt - valueAt);
}

} // namespace

QString TrimBlanksAndControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text.at(begin))) {
        ++begin;
    }
    while (end > begin && IsBlankOrControl(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString IcyTitle(const QString& icyText) {
    return ValueUpToSemicolon(icyText, QStringLiteral("StreamTitle="));
}

QString IcyPictureUrl(const QString& icyText) {
    const QString quoted = ValueUpToSemicolon(icyText, QStringLiteral("StreamUrl="));
    const QString afterOpeningQuote = quoted.mid(1);
    const qsizetype closingQuoteAt = afterOpeningQuote.indexOf(QLatin1Char('\''));
    if (closingQuoteAt < 0) {
        return {};
    }
    return afterOpeningQuote.left(closingQuoteAt);
}

QString ComposePanelText(const PanelFields& fields) {
    QString title = fields.title;
    if (fields.mp3 && title.size() > kLongTitle) {
        const qsizetype half = title.size() / 2;
        title = title.left(half) + QStringLiteral("...\n") + fields.indent + QStringLiteral("...") +
                title.mid(half);
    }
    const QString name = CutWithEllipsis(fields.name, kLongName);
    QString genre = CutWithEllipsis(fields.genre, kLongGenre);

    // A URL without "//" is shown whole: there is no scheme part to leave out.
    const qsizetype slashesAt = fields.streamUrl.indexOf(QStringLiteral("//"));
    QString firstLine = CutWithEllipsis(
        slashesAt < 0 ? fields.streamUrl : fields.streamUrl.mid(slashesAt + 2), kLongFirstLine);
    const QString description = CutWithEllipsis(fields.description, kLongDescription);

    // The station's own web address wins over the stream URL, and its name over both; it
    // is tested before trimming, so a header that holds only blanks gives an empty line.
    if (!fields.stationAddress.isEmpty()) {
        firstLine = TrimBlanksAndControls(fields.stationAddress);
    }
    if (!genre.isEmpty()) {
        genre.prepend(QLatin1Char(' '));
    }
    if (!name.isEmpty()) {
        firstLine = name + genre;
    }
    if (title.isEmpty() && !description.isEmpty()) {
        title = description;
    }
    return fields.indent + firstLine + QLatin1Char('\n') + fields.indent + title;
}
