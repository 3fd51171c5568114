#pragma once

#include <QString>
#include <QStringList>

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
