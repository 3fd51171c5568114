#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

// Converts Chinese text between GB2312 and Big5 bytes, character by character, through the
// table file "GB_BIG5.ini" of the program folder. The table is read once, on the first
// conversion; conversions may run on several threads at once. Without the table file the
// text is returned unchanged.
class TGBBig5Convert {
public:
    // The table is "<programFolder>GB_BIG5.ini"; Available() tells whether it exists.
    explicit TGBBig5Convert(const QString& programFolder);
    ~TGBBig5Convert();

    bool Available() const { return FAvailable; }
    const QString& FileName() const { return FFileName; }

    QByteArray Big5ToGB(const QByteArray& text) const;
    QByteArray GBToBig5(const QByteArray& text) const;

    // (lead - 0xA1) * 157 + t, t from the trail byte; -1 when the trail byte gives none.
    static int Big5Index(unsigned char lead, unsigned char trail);
    // (lead - 0xA1) * 94 + (trail - 0xA1), computed for any pair.
    static int GBIndex(unsigned char lead, unsigned char trail);
    static bool IsBig5Pair(unsigned char lead, unsigned char trail);

private:
    struct TTables;
    const TTables& Tables() const;

    QString FFileName;
    bool FAvailable;
    mutable std::unique_ptr<TTables> FTables;
    mutable std::once_flag FLoadOnce;
};

TGBBig5Convert* GBBig5Convert();
void ReleaseGBBig5Convert();
