#pragma once

// The receiving end of the TCP streams under test: a program folder, a main window that keeps
// what is posted to it, and streams written byte by byte.
#include "env/ParamsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/ReceivedFileUnit.h"
#include "net/StreamSenderUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/HandleRegistry.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"
#include "tests/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <sys/resource.h>

// Readable failure output.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Keeps every window message posted to it, with its record.
class TMessageRecorder : public QObject {
public:
    struct TPosted {
        int Message;
        std::unique_ptr<TMessageRecord> Record;
    };

    bool event(QEvent* e) override {
        if (auto* message = dynamic_cast<TWindowMessage*>(e)) {
            Posted.push_back({message->Message(), message->TakeRecord<TMessageRecord>()});
            return true;
        }
        return QObject::event(e);
    }
    std::vector<int> Messages() const {
        std::vector<int> numbers;
        for (const TPosted& posted : Posted)
            numbers.push_back(posted.Message);
        return numbers;
    }
    template <typename T> T* Record(size_t index) const {
        return index < Posted.size() ? dynamic_cast<T*>(Posted[index].Record.get()) : nullptr;
    }

    std::vector<TPosted> Posted;
};

inline QByteArray Line(const QByteArray& text) {
    return text + "\r\n";
}

// A block whose length field says `length`, followed by `bytes`.
inline QByteArray Block(const QByteArray& bytes, std::optional<qint32> length = std::nullopt) {
    char prefix[4];
    qToBigEndian<qint32>(length.value_or(qint32(bytes.size())), prefix);
    return QByteArray(prefix, 4) + bytes;
}

inline QByteArray FileHead(qint32 handle = 0) {
    return Line("BRV_FILE\t2\t1033\tAnna\tPC-ANNA\t" + QByteArray::number(handle) +
                "\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_");
}

inline QByteArray FileEntry(const QByteArray& name, const QByteArray& bytes) {
    return Line(name) + Line("SENDINGFILE_START") + Block(bytes);
}

inline const QByteArray UpdateHead =
    Line("BRV_TRANSUPDATEFILE\t2\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_");

// Takes one connection on 127.0.0.1 and hands it to `handle` on a thread of its own; the
// connection ends when `handle` returns.
class TOneConnection {
public:
    explicit TOneConnection(std::function<void(QTcpSocket&)> handle) {
        std::atomic<int> port{0};
        FThread.reset(QThread::create([&port, handle = std::move(handle)] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            port = server.serverPort();
            if (!server.waitForNewConnection(20000))
                return;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            handle(*socket);
        }));
        FThread->start();
        while (port == 0 && !FThread->isFinished())
            QThread::msleep(1);
        Port = port;
    }
    ~TOneConnection() { FThread->wait(); }
    // Waits until `handle` has returned.
    void Wait() { FThread->wait(); }

    int Port = 0;

private:
    std::unique_ptr<QThread> FThread;
};

class TransferStreamTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        SetMainWindowTarget(&Main);
        Boxes = TRecordingMessageBoxes::Install();
        ApplicationParams()->Bool(bpAutoFileTrans) = true;
        ApplicationParams()->Str(spNickname) = QStringLiteral("Anna");
    }
    void TearDown() override {
        SetMainWindowTarget(nullptr);
        TRecordingMessageBoxes::Uninstall();
        TFreshInstallation::TearDown();
    }

    // Runs a whole stream through the receiving end as one connection.
    void Receive(const QByteArray& stream, const QString& peer = QStringLiteral("192.168.1.9")) {
        QByteArray bytes = stream;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TransferStream::ExecuteConnection(buffer, peer);
        Deliver();
    }
    static void Deliver() { QCoreApplication::sendPostedEvents(); }

    QString Arrived() const { return ApplicationParams()->Str(spArrivedFilesFolder); }
    QString Batch() const { return Arrived() + QStringLiteral("From_Anna(PC-ANNA)/"); }
    // The folder of batches this process sends to itself.
    QString OwnBatch() const { return Arrived() + QStringLiteral("From_Anna(TESTHOST)/"); }

    TMessageRecorder Main;
    TRecordingMessageBoxes* Boxes = nullptr;
};
