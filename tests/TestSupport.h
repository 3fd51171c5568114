#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A program folder and a per-user configuration folder of their own for one test, so that the
// test starts from a fresh installation. The program's singletons are freed before and after.
class TFreshInstallation : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The program folder, ending with "/".
    QString Home() const { return FHome.path() + QLatin1Char('/'); }
    QString ConfigHome() const { return FConfig.path(); }
    void WriteFile(const QString& relativePath, const QByteArray& bytes) const;
    QByteArray ReadFile(const QString& relativePath) const;
    // Frees the settings, language and conversion singletons so that they load anew.
    static void ReleaseSingletons();

private:
    QTemporaryDir FHome;
    QTemporaryDir FConfig;
    QTemporaryDir FCache;
    QByteArray FOldHome;
    QByteArray FOldConfig;
    QByteArray FOldCache;
    QByteArray FOldComputerName;
};

// Relative paths of every file below a folder (hidden ones too), sorted.
QStringList FilesBelow(const QString& folder);

// Records the program's message boxes instead of showing them; questions get `Answer`.
#include "env/UtilsUnit.h"

#include <QStringList>

class TRecordingMessageBoxes : public IMessageBoxPresenter {
public:
    struct TShown {
        int Kind;
        QString Caption;
        QString Text;
    };
    // Installs a recorder for the life of the returned object and puts the console one back after.
    static TRecordingMessageBoxes* Install(int answer = mrNo);
    static void Uninstall();

    int Show(QObject*, bool, int kind, const QString& caption, const QString& text) override {
        Shown.append({kind, caption, text});
        return kind == mbQuestion ? Answer : mrOk;
    }

    QList<TShown> Shown;
    int Answer = mrNo;
};

class QUdpSocket;

// The datagrams that reached a test's socket so far. Programs write them before the call that
// sends returns, so a short wait (expectAny false) shows that none came.
QList<QByteArray> ReceivedDatagrams(QUdpSocket& socket, bool expectAny = true);

#include <QThread>

#include <atomic>
#include <memory>

// A receiving end on 127.0.0.1 with a port of its own, on a thread of its own, handling one
// connection after another as the program's server does.
class TLoopbackReceiver {
public:
    TLoopbackReceiver();
    ~TLoopbackReceiver();
    // Waits until `count` connections have been handled (or a generous deadline passed).
    void WaitForConnections(int count) const;
    int Handled() const { return FHandled; }

    int Port = 0;

private:
    std::unique_ptr<QThread> FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int> FHandled{0};
};
