#pragma once

#include <QByteArray>
#include <QString>

// Text in a Windows ANSI code page. Peers exchange nicknames and messages as the bytes of
// their system language's code page; this turns them into Unicode and back with iconv.
// Bytes that the code page cannot decode become U+FFFD; characters it cannot encode become "?",
// as the Windows conversions do.
class TAnsiCodec {
public:
    explicit TAnsiCodec(QByteArray iconvName);

    // The codec of the system language (see SystemLangId), made once.
    static const TAnsiCodec& Local();
    // The Windows code page name of a language id: "CP936" for 2052, "CP950" for 1028, ...
    static QByteArray CodePageOfLangId(quint16 langId);

    const QByteArray& Name() const { return FName; }
    QString ToUnicode(const QByteArray& bytes) const;
    QByteArray FromUnicode(const QString& text) const;

private:
    QByteArray FName;
};
