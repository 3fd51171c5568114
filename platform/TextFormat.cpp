#include "platform/TextFormat.h"

QString FormatText(const QString& format, const QStringList& arguments) {
    QString result;
    result.reserve(format.size() + 32);
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        const QChar kind = format[i + 1];
        if (kind == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
        } else if (kind == QLatin1Char('s') || kind == QLatin1Char('d') ||
                   kind == QLatin1Char('u')) {
            if (next < arguments.size())
                result += arguments[next];
            ++next;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}
