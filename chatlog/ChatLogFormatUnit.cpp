#include "chatlog/ChatLogFormatUnit.h"

// A time format without its time-zone field (the "long time" of the locale, as clocks show it),
// with ordinary blanks.
QString TimeFormatWithoutZone(const QString& format) {
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    result.replace(QChar(0x202F), QLatin1Char(' '));
    result.replace(QChar(0x00A0), QLatin1Char(' '));
    return result.trimmed();
}
