#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

// A small file system of its own (tmpfs of `size`, e.g. "256k"), so that a move crosses file
// systems and a full disk can be met. Needs the right to mount; tests skip without it.
class TSmallDisk {
public:
    explicit TSmallDisk(const QString& size) {
        const QByteArray options = "size=" + size.toLatin1();
        FMounted =
            FFolder.isValid() && ::mount("tmpfs", QFile::encodeName(FFolder.path()).constData(),
                                         "tmpfs", 0, options.constData()) == 0;
    }
    ~TSmallDisk() {
        if (FMounted)
            ::umount2(QFile::encodeName(FFolder.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return FMounted; }
    QString Path(const QString& name = QString()) const { return FFolder.filePath(name); }

private:
    QTemporaryDir FFolder;
    bool FMounted = false;
};
