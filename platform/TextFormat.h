#pragma once

#include <QString>
#include <QStringList>

// Reads a format string of the program's texts: `literal(QChar)` for each character of its text
// ("%%" gives one percent sign), `placeholder()` for each "%s", "%d" or "%u".
template <typename TLiteral, typename TPlaceholder>
void ScanFormat(const QString& format, TLiteral literal, TPlaceholder placeholder) {
    const qsizetype size = format.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = format[i];
        const QChar kind = i + 1 < size ? format[i + 1] : QChar();
        if (c != QLatin1Char('%') || i + 1 >= size) {
            literal(c);
        } else if (kind == QLatin1Char('%')) {
            literal(kind);
            ++i;
        } else if (kind == QLatin1Char('s') || kind == QLatin1Char('d') ||
                   kind == QLatin1Char('u')) {
            placeholder();
            ++i;
        } else {
            literal(c);
        }
    }
}

// Fills a format string of the program's texts: each "%s", "%d" or "%u" takes the next
// argument in order, "%%" is a percent sign. Translations keep the placeholders in order; one
// that drops a placeholder simply shows no value there, and missing arguments leave nothing.
QString FormatText(const QString& format, const QStringList& arguments);

template <typename... TArgs> QString Fmt(const QString& format, const TArgs&... arguments) {
    QStringList texts;
    auto add = [&texts](const auto& value) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(value)>>)
            texts.append(QString::number(value));
        else
            texts.append(QString(value));
    };
    (add(arguments), ...);
    return FormatText(format, texts);
}
