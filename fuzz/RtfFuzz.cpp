// Feeds arbitrary bytes to the RTF reader as a received message body, with an object hook that
// hands back the object data as the picture file, then writes the document read and reads that
// again: damaged bodies must show what they can, and what we write must be readable.
#include "messaging/RtfDocumentUnit.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>

namespace {

// Made once and kept to the end: a GUI application does not survive static destruction.
QGuiApplication* application = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!application) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "rtf_fuzz";
        static char* argv[] = {name, nullptr};
        application = new QGuiApplication(argc, argv);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!application)
        LLVMFuzzerInitialize(nullptr, nullptr);
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TRtfPictureHooks hooks;
    hooks.ReadObject = [](const QString&, const QByteArray& objectData) { return objectData; };
    QTextDocument document;
    ReadRtf(body, document, size > 0 && (data[0] & 1) ? 1028 : 2052, hooks);
    const QByteArray written = WriteRtf(document, 2052);
    QTextDocument again;
    ReadRtf(written, again, 2052);
    return 0;
}
