#pragma once

#include <QByteArray>

// Decides whether text from a peer must be converted between the simplified and the
// traditional Chinese code pages, from the two language ids.
class TMessageLang {
public:
    explicit TMessageLang(quint16 localLangId);

    quint16 LocalLangId() const { return FLocalLangId; }

    static bool IsSimplifiedChinese(quint16 langId);  // 2052, 4100
    static bool IsTraditionalChinese(quint16 langId); // 1028, 3076, 5124

    // True when the table is available, conversion is switched on, the ids differ and one is
    // simplified while the other is traditional.
    bool NeedsConversion(quint16 senderLangId) const;
    QByteArray ConvertFromSender(quint16 senderLangId, const QByteArray& text) const;

private:
    quint16 FLocalLangId;
};

TMessageLang* MessageLang();
void ReleaseMessageLang();
