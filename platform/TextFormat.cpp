#include "platform/TextFormat.h"

QString FormatText(const QString& format, const QStringList& arguments) {
    QString result;
    result.reserve(format.size() + 32);
    qsizetype next = 0;
    ScanFormat(
        format, [&result](QChar c) { result += c; },
        [&] {
            if (next < arguments.size())
                result += arguments[next];
            ++next;
        });
    return result;
}
