#include "tests/TestSupport.h"

#include "chatlog/ChatLogUnit.h"
#include "env/GB2Big5Unit.h"
#include "env/MsgLangUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/ServerQueueUnit.h"
#include "net/TransferStreamUnit.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

void TFreshInstallation::SetUp() {
    ASSERT_TRUE(FHome.isValid());
    ASSERT_TRUE(FConfig.isValid());
    ASSERT_TRUE(FCache.isValid());
    FOldHome = qgetenv("BREVIO_HOME");
    FOldConfig = qgetenv("XDG_CONFIG_HOME");
    FOldCache = qgetenv("XDG_CACHE_HOME");
    FOldComputerName = qgetenv("BREVIO_COMPUTERNAME");
    qputenv("BREVIO_HOME", FHome.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    qputenv("XDG_CACHE_HOME", FCache.path().toUtf8());
    qputenv("BREVIO_COMPUTERNAME", "TESTHOST");
    ReleaseSingletons();
}

void TFreshInstallation::TearDown() {
    ReleaseSingletons();
    qputenv("BREVIO_HOME", FOldHome);
    qputenv("XDG_CONFIG_HOME", FOldConfig);
    qputenv("XDG_CACHE_HOME", FOldCache);
    qputenv("BREVIO_COMPUTERNAME", FOldComputerName);
}

void TFreshInstallation::ReleaseSingletons() {
    ReleaseCommServer();
    ReleaseServerQueue();
    ReleaseCommLocal();
    ReleaseChatLog();
    ReleaseUserInterfaceLang();
    ReleaseMessageLang();
    ReleaseGBBig5Convert();
    ReleaseApplicationParams();
}

void TFreshInstallation::WriteFile(const QString& relativePath, const QByteArray& bytes) const {
    const QString path = Home() + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

QByteArray TFreshInstallation::ReadFile(const QString& relativePath) const {
    QFile file(Home() + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TRecordingMessageBoxes* TRecordingMessageBoxes::Install(int answer) {
    auto recorder = std::make_unique<TRecordingMessageBoxes>();
    recorder->Answer = answer;
    TRecordingMessageBoxes* raw = recorder.get();
    TUtilities::SetMessageBoxPresenter(std::move(recorder));
    return raw;
}

void TRecordingMessageBoxes::Uninstall() {
    TUtilities::SetMessageBoxPresenter(nullptr);
}

QList<QByteArray> ReceivedDatagrams(QUdpSocket& socket, bool expectAny) {
    QList<QByteArray> datagrams;
    for (int wait = 0; wait < (expectAny ? 50 : 5) && !socket.hasPendingDatagrams(); ++wait)
        socket.waitForReadyRead(20);
    while (socket.hasPendingDatagrams()) {
        QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        datagrams.append(datagram);
    }
    return datagrams;
}

TLoopbackReceiver::TLoopbackReceiver() {
    std::atomic<int> port{0};
    FThread.reset(QThread::create([this, &port] {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            port = -1;
            return;
        }
        port = server.serverPort();
        while (!FStop) {
            // One wait may accept several connections at once: they queue in the server.
            if (!server.hasPendingConnections() && !server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            TransferStream::ExecuteConnection(*socket, socket->peerAddress().toString());
            ++FHandled;
        }
    }));
    FThread->start();
    while (port == 0)
        QThread::msleep(1);
    Port = port;
}

TLoopbackReceiver::~TLoopbackReceiver() {
    FStop = true;
    FThread->wait();
}

void TLoopbackReceiver::WaitForConnections(int count) const {
    QElapsedTimer timer;
    timer.start();
    while (FHandled < count && timer.elapsed() < 20000)
        QThread::msleep(2);
}

QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}
