#include "env/MsgLangUnit.h"

#include "env/GB2Big5Unit.h"
#include "env/ParamsUnit.h"
#include "platform/Environment.h"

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

std::mutex& MessageLangMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<TMessageLang>& MessageLangInstance() {
    static std::unique_ptr<TMessageLang> instance;
    return instance;
}

} // namespace

TMessageLang* MessageLang() {
    const std::lock_guard<std::mutex> lock(MessageLangMutex());
    auto& instance = MessageLangInstance();
    if (!instance)
        instance = std::make_unique<TMessageLang>(Platform::SystemLangId());
    return instance.get();
}

void ReleaseMessageLang() {
    const std::lock_guard<std::mutex> lock(MessageLangMutex());
    MessageLangInstance().reset();
}
