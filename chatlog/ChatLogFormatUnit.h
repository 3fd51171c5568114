#pragma once

#include "platform/TextFormat.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTime>

// How the chat log writes times and fills its list headers many times over: the stored time
// format, the locale's formats prepared once, and the program's texts read once.

// How a date and time is stored in LogTime.
inline const QString StoredTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A time format without its time-zone field (the "long time" of the locale, as clocks show it),
// with ordinary blanks.
QString TimeFormatWithoutZone(const QString& format);

// A time format of the locale prepared once, so that a listing of many rows does not read the
// format (and ask the locale for its texts) again for every row. It follows the format letters
// of QLocale: h/hh (12-hour with AM/PM), H/HH, m/mm, s/ss, AP/A and ap/a, quoted text and ''.
// A format with anything else (milliseconds, time zones, mixed-case AM/PM, digits other than
// 0-9) is not prepared, and QLocale formats each time.
class TTimeFormatter {
public:
    TTimeFormatter(const QLocale& locale, const QString& format) {
        FPrepared = locale.zeroDigit() == QLatin1String("0") && Prepare(format);
        FAm = locale.amText();
        FPm = locale.pmText();
        FAmUpper = locale.toUpper(FAm);
        FPmUpper = locale.toUpper(FPm);
        FAmLower = locale.toLower(FAm);
        FPmLower = locale.toLower(FPm);
    }

    bool Prepared() const { return FPrepared; }

    void Append(QString& out, int hour, int minute, int second) const {
        for (const TToken& token : FTokens) {
            switch (token.Kind) {
            case tkText:
                out += token.Text;
                break;
            case tkHour:
                AppendNumber(
                    out, FTwelveHours && token.Lenient ? (hour % 12 == 0 ? 12 : hour % 12) : hour,
                    token.Width);
                break;
            case tkMinute:
                AppendNumber(out, minute, token.Width);
                break;
            case tkSecond:
                AppendNumber(out, second, token.Width);
                break;
            case tkAmPmUpper:
                out += hour < 12 ? FAmUpper : FPmUpper;
                break;
            case tkAmPmLower:
                out += hour < 12 ? FAmLower : FPmLower;
                break;
            }
        }
    }

private:
    enum TKind { tkText, tkHour, tkMinute, tkSecond, tkAmPmUpper, tkAmPmLower };
    struct TToken {
        TKind Kind;
        int Width = 1;
        bool Lenient = false; // "h": 12-hour when the format shows AM/PM
        QString Text;
    };

    static void AppendNumber(QString& out, int value, int width) {
        if (width >= 2 || value >= 10) {
            out += QLatin1Char(static_cast<char>('0' + value / 10 % 10));
            out += QLatin1Char(static_cast<char>('0' + value % 10));
        } else {
            out += QLatin1Char(static_cast<char>('0' + value));
        }
    }

    void AddText(const QString& text) {
        if (!FTokens.empty() && FTokens.back().Kind == tkText)
            FTokens.back().Text += text;
        else
            FTokens.push_back({tkText, 1, false, text});
    }

    bool Prepare(const QString& format) {
        const int n = static_cast<int>(format.size());
        auto at = [&](int i) { return i < n ? format[i].unicode() : char16_t(0); };
        int i = 0;
        while (i < n) {
            const char16_t c = at(i);
            if (c == u'\'') {
                if (at(i + 1) == u'\'') {
                    AddText(QStringLiteral("'"));
                    i += 2;
                    continue;
                }
                QString text;
                int j = i + 1;
                while (j < n) {
                    if (at(j) == u'\'') {
                        if (at(j + 1) != u'\'')
                            break;
                        ++j;
                    }
                    text += format[j];
                    ++j;
                }
                AddText(text);
                i = j + 1;
                continue;
            }
            int repeat = 1;
            while (at(i + repeat) == c)
                ++repeat;
            switch (c) {
            case u'h':
            case u'H':
            case u'm':
            case u's': {
                const TKind kind = c == u'm' ? tkMinute : c == u's' ? tkSecond : tkHour;
                const TToken token{kind, std::min(repeat, 2), c == u'h', QString()};
                FTokens.push_back(token);
                i += token.Width;
                break;
            }
            case u'A':
            case u'a': {
                const char16_t p = c == u'A' ? u'P' : u'p';
                const char16_t other = c == u'A' ? u'p' : u'P';
                if (at(i + 1) == other)
                    return false; // mixed case
                FTokens.push_back({c == u'A' ? tkAmPmUpper : tkAmPmLower, 1, false, QString()});
                FTwelveHours = true;
                i += at(i + 1) == p ? 2 : 1;
                break;
            }
            case u'z':
            case u't':
            case u'd':
            case u'M':
            case u'y':
                return false;
            default:
                AddText(QString(format[i]));
                ++i;
                break;
            }
        }
        return true;
    }

    bool FPrepared = false;
    bool FTwelveHours = false;
    std::vector<TToken> FTokens;
    QString FAm, FPm, FAmUpper, FPmUpper, FAmLower, FPmLower;
};

// Stored times ("yyyy-MM-dd HH:mm:ss") as the user reads them: the locale's short date and long
// time. Date and time are formatted apart, as the wall-clock values they are, so that no time
// zone is consulted for every row; each day's date text is made once.
class TLogTimeFormat {
public:
    TLogTimeFormat()
        : FDateFormat(FLocale.dateFormat(QLocale::ShortFormat)),
          FTimeFormat(TimeFormatWithoutZone(FLocale.timeFormat(QLocale::LongFormat))),
          FTime(FLocale, FTimeFormat) {}

    QString Text(const QString& stored) { return Text(QStringView(stored)); }

    // `stored` as UTF-8 bytes, as the engine hands them over.
    QString Text(const char* bytes, int size) {
        if (size == 19) {
            char16_t units[19];
            for (int i = 0; i < 19; ++i) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                if (b >= 0x80)
                    return Text(QString::fromUtf8(bytes, size));
                units[i] = b;
            }
            return Text(QStringView(units, 19));
        }
        return Text(QString::fromUtf8(bytes, size));
    }

    QString Text(QStringView stored) {
        int v[6];
        static constexpr int starts[6] = {0, 5, 8, 11, 14, 17};
        static constexpr int lengths[6] = {4, 2, 2, 2, 2, 2};
        if (stored.size() != 19)
            return stored.toString();
        for (int i = 0; i < 6; ++i) {
            if (!Digits(stored.mid(starts[i], lengths[i]), v[i]))
                return SlowText(stored);
        }
        const QDate date(v[0], v[1], v[2]);
        if (!date.isValid() || !QTime::isValid(v[3], v[4], v[5]))
            return stored.toString();
        const int day = v[0] * 10000 + v[1] * 100 + v[2];
        if (day != FDay) {
            FDay = day;
            FDateText = FLocale.toString(date, FDateFormat) + QLatin1Char(' ');
        }
        if (!FTime.Prepared())
            return FDateText + FLocale.toString(QTime(v[3], v[4], v[5]), FTimeFormat);
        QString text;
        text.reserve(FDateText.size() + 16);
        text += FDateText;
        FTime.Append(text, v[3], v[4], v[5]);
        return text;
    }

private:
    static bool Digits(QStringView text, int& value) {
        value = 0;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        return true;
    }

    // Stored texts that are not plain digits where digits belong, read as QString reads numbers.
    QString SlowText(QStringView stored) const {
        int v[6];
        static constexpr int starts[6] = {0, 5, 8, 11, 14, 17};
        static constexpr int lengths[6] = {4, 2, 2, 2, 2, 2};
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            v[i] = stored.mid(starts[i], lengths[i]).toInt(&ok);
            if (!ok)
                return stored.toString();
        }
        const QDate date(v[0], v[1], v[2]);
        const QTime time(v[3], v[4], v[5]);
        if (!date.isValid() || !time.isValid())
            return stored.toString();
        return FLocale.toString(date, FDateFormat) + QLatin1Char(' ') +
               FLocale.toString(time, FTimeFormat);
    }

    QLocale FLocale;
    QString FDateFormat;
    QString FTimeFormat;
    TTimeFormatter FTime;
    int FDay = -1;
    QString FDateText;
};

// A format of the program's texts read once: the literal pieces between its placeholders, for
// filling it many times (the same result as Fmt).
class TPreparedFormat {
public:
    explicit TPreparedFormat(const QString& format) {
        QString piece;
        ScanFormat(
            format, [&piece](QChar c) { piece += c; },
            [&] {
                FPieces.append(piece);
                piece.clear();
            });
        FPieces.append(piece);
    }

    // The format with its placeholders filled in order; those beyond the values stay empty.
    QString Fill(std::initializer_list<const QString*> values) const {
        qsizetype size = 0;
        for (const QString& piece : FPieces)
            size += piece.size();
        for (const QString* value : values)
            size += value->size();
        QString result;
        result.reserve(size);
        auto value = values.begin();
        for (qsizetype i = 0; i < FPieces.size(); ++i) {
            if (i > 0 && value != values.end())
                result += **value++;
            result += FPieces[i];
        }
        return result;
    }

private:
    QStringList FPieces;
};
