#include "env/MsgLangUnit.h"

#include "env/GB2Big5Unit.h"
#include "env/ParamsUnit.h"
#include "platform/Environment.h"
#include "platform/GlobalInstance.h"

#include <memory>
#include <mutex>

TMessageLang::TMessageLang(quint16 localLangId) : FLocalLangId(localLangId) {}

bool TMessageLang::IsSimplifiedChinese(quint16 langId) {
    return langId == 2052 || langId == 4100;
}

bool TMessageLang::IsTraditionalChinese(quint16 langId) {
    return langId == 1028 || langId == 3076 || langId == 5124;
}

bool TMessageLang::NeedsConversion(quint16 senderLangId) const {
    if (!GBBig5Convert()->Available() || !ApplicationParams()->Bool(bpAutoCodeConvert))
        return false;
    if (senderLangId == FLocalLangId)
        return false;
    return (IsSimplifiedChinese(FLocalLangId) && IsTraditionalChinese(senderLangId)) ||
           (IsTraditionalChinese(FLocalLangId) && IsSimplifiedChinese(senderLangId));
}

QByteArray TMessageLang::ConvertFromSender(quint16 senderLangId, const QByteArray& text) const {
    if (IsSimplifiedChinese(FLocalLangId) && IsTraditionalChinese(senderLangId))
        return GBBig5Convert()->Big5ToGB(text);
    if (IsTraditionalChinese(FLocalLangId) && IsSimplifiedChinese(senderLangId))
        return GBBig5Convert()->GBToBig5(text);
    return text;
}

namespace {
TGlobalInstance<TMessageLang> messageLangInstance;
} // namespace

TMessageLang* MessageLang() {
    return messageLangInstance.Get(
        [] { return std::make_unique<TMessageLang>(Platform::SystemLangId()); });
}

void ReleaseMessageLang() {
    messageLangInstance.Release();
}
