#include "session/RtfTextUnit.h"

#include "platform/AnsiCodec.h"

#include <QList>
#include <QStringList>

namespace {

QString HexByte(unsigned char byte) {
    return QStringLiteral("\\'%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

QByteArray PlainTextToRtf(const QString& text) {
    const QByteArray codePage = TAnsiCodec::Local().Name();
    QString body;
    const QByteArray bytes = TAnsiCodec::Local().FromUnicode(
        QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}')
            body += QStringLiteral("\\") + QLatin1Char(c);
        else if (c == '\n')
            body += QStringLiteral("\\par\r\n");
        else if (c == '\t')
            body += QStringLiteral("\\tab ");
        else if (byte >= 0x80)
            body += HexByte(byte);
        else
            body += QLatin1Char(c);
    }
    const QString head =
        QStringLiteral(
            "{\\rtf1\\ansi\\ansicpg%1\\deff0{\\fonttbl{\\f0\\fnil Sans;}}\r\n\\f0\\fs20 ")
            .arg(QString::fromLatin1(codePage.mid(2)));
    return (head + body + QStringLiteral("\\par\r\n}\r\n")).toLatin1();
}

QString RtfToPlainText(const QString& rtf) {
    if (!rtf.startsWith(QLatin1String("{\\rtf")))
        return rtf;
    QByteArray bytes; // the text in the local code page
    QList<bool> skipStack{false};
    int ucSkip = 0;
    for (int i = 0; i < rtf.size(); ++i) {
        const QChar c = rtf[i];
        if (c == QLatin1Char('{')) {
            skipStack.append(skipStack.last());
        } else if (c == QLatin1Char('}')) {
            if (skipStack.size() > 1)
                skipStack.removeLast();
        } else if (c == QLatin1Char('\\') && i + 1 < rtf.size()) {
            const QChar next = rtf[i + 1];
            if (next == QLatin1Char('\'') && i + 3 < rtf.size()) {
                if (!skipStack.last())
                    bytes.append(static_cast<char>(rtf.mid(i + 2, 2).toInt(nullptr, 16)));
                i += 3;
            } else if (!next.isLetter()) {
                if (next == QLatin1Char('*'))
                    skipStack.last() = true;
                else if (!skipStack.last() && next != QLatin1Char('\r') &&
                         next != QLatin1Char('\n'))
                    bytes.append(next.toLatin1());
                ++i;
            } else {
                int end = i + 1;
                while (end < rtf.size() && rtf[end].isLetter())
                    ++end;
                const QString word = rtf.mid(i + 1, end - i - 1);
                int numberEnd = end;
                if (numberEnd < rtf.size() &&
                    (rtf[numberEnd] == QLatin1Char('-') || rtf[numberEnd].isDigit()))
                    ++numberEnd;
                while (numberEnd < rtf.size() && rtf[numberEnd].isDigit())
                    ++numberEnd;
                const int number = rtf.mid(end, numberEnd - end).toInt();
                if (numberEnd < rtf.size() && rtf[numberEnd] == QLatin1Char(' '))
                    ++numberEnd;
                i = numberEnd - 1;
                static const QStringList destinations = {
                    QStringLiteral("fonttbl"),    QStringLiteral("colortbl"),
                    QStringLiteral("stylesheet"), QStringLiteral("info"),
                    QStringLiteral("pict"),       QStringLiteral("object"),
                    QStringLiteral("header"),     QStringLiteral("footer")};
                if (destinations.contains(word)) {
                    skipStack.last() = true;
                } else if (skipStack.last()) {
                    continue;
                } else if (word == QLatin1String("par") || word == QLatin1String("line")) {
                    bytes.append("\r\n");
                } else if (word == QLatin1String("tab")) {
                    bytes.append('\t');
                } else if (word == QLatin1String("uc")) {
                    ucSkip = number;
                } else if (word == QLatin1String("u")) {
                    bytes.append(TAnsiCodec::Local().FromUnicode(
                        QString(QChar(static_cast<ushort>(number)))));
                    i += ucSkip;
                }
            }
        } else if (!skipStack.last() && c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            bytes.append(TAnsiCodec::Local().FromUnicode(QString(c)));
        }
    }
    QString text = TAnsiCodec::Local().ToUnicode(bytes);
    while (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text;
}
