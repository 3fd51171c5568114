#pragma once

#include "platform/Environment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Makes the running test program a system-wide installation for its lifetime: the marker file
// lies beside the test executable, BREVIO_HOME is unset and XDG_DATA_HOME is a fresh folder.
// Everything is put back afterwards.
class TSystemInstall {
public:
    TSystemInstall()
        : FMarker(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                  QLatin1String(Platform::SystemInstallMarker)),
          FOldHome(qgetenv("BREVIO_HOME")), FOldDataHome(qgetenv("XDG_DATA_HOME")) {
        EXPECT_TRUE(FDataHome.isValid());
        QFile marker(FMarker);
        EXPECT_TRUE(marker.open(QIODevice::WriteOnly)) << FMarker.toStdString();
        qunsetenv("BREVIO_HOME");
        qputenv("XDG_DATA_HOME", FDataHome.path().toUtf8());
    }
    ~TSystemInstall() {
        QFile::remove(FMarker);
        Restore("BREVIO_HOME", FOldHome);
        Restore("XDG_DATA_HOME", FOldDataHome);
    }
    TSystemInstall(const TSystemInstall&) = delete;
    TSystemInstall& operator=(const TSystemInstall&) = delete;

    // $XDG_DATA_HOME, without a trailing "/".
    QString DataHome() const { return FDataHome.path(); }

private:
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir FDataHome;
    QString FMarker;
    QByteArray FOldHome;
    QByteArray FOldDataHome;
};
