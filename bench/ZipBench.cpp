// Packing a folder like a source tree (text and binary files) with the packing thread at levels
// 1 and 9, against Info-ZIP's zip -1 and zip -9 on the same folder in the same run.
//
//   bench_zip [--size-mib N] [--runs N] [--folder PATH]
//
// The folder is generated in a temporary folder (200 MiB by default) unless --folder names one.
// Each figure is the fastest of the runs.
#include "BenchTiming.h"
#include "transfer/CompressThreadUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct TOptions {
    qint64 SizeMiB = 200;
    int Runs = 3;
    QString Folder;
};

const char* const Words[] = {
    "int",      "return", "const",   "QString", "if",     "else",   "for",     "while",
    "auto",     "void",   "static",  "struct",  "class",  "public", "private", "template",
    "std::",    "vector", "size_t",  "nullptr", "true",   "false",  "Count",   "Index",
    "Buffer",   "Length", "Message", "Record",  "Handle", "Window", "Folder",  "Archive",
    "// check", "the",    "value",   "when",    "empty",  "error",  "result",  "->",
    "(",        ")",      "{",       "}",       ";",      "=",      "==",      "+=",
};

// Source-like text: lines of words and numbers with indentation.
QByteArray SourceText(QRandomGenerator& random, qint64 size) {
    QByteArray text;
    text.reserve(size + 200);
    while (text.size() < size) {
        text.append(QByteArray(4 * int(random.bounded(4)), ' '));
        const int words = 3 + int(random.bounded(10));
        for (int i = 0; i < words; ++i) {
            text.append(Words[random.bounded(int(std::size(Words)))]);
            if (random.bounded(6) == 0)
                text.append(QByteArray::number(random.bounded(100000)));
            text.append(' ');
        }
        text.append('\n');
    }
    text.truncate(size);
    return text;
}

// Binary files: half random (packed files, pictures), half structured (tables of records).
QByteArray BinaryData(QRandomGenerator& random, qint64 size, bool structured) {
    QByteArray data(size, Qt::Uninitialized);
    if (!structured) {
        random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
        return data;
    }
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i % 64) < 8 ? random.bounded(256) : (i / 64) & 0x0f);
    return data;
}

// About `sizeMiB` MiB in folders of a project: 70 % text in many small files, 30 % binary.
void MakeTree(const QString& root, qint64 sizeMiB) {
    QRandomGenerator random(42);
    const qint64 total = sizeMiB << 20;
    qint64 written = 0;
    int file = 0;
    while (written < total) {
        const QString folder =
            QStringLiteral("%1/module%2/sub%3/").arg(root).arg(file / 200).arg((file / 20) % 10);
        QDir().mkpath(folder);
        QByteArray bytes;
        QString name;
        if (file % 10 < 7) {
            bytes = SourceText(random, 1024 + random.bounded(60 * 1024));
            name = QStringLiteral("unit%1.cpp").arg(file);
        } else {
            bytes = BinaryData(random, 16 * 1024 + random.bounded(400 * 1024), file % 2 == 0);
            name = QStringLiteral("data%1.bin").arg(file);
        }
        QFile out(folder + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            std::exit(1);
        }
        written += bytes.size();
        ++file;
    }
}

double PackWithThread(const QString& folder, const QString& tempFolder, int level) {
    const TFolderToZip folders = FolderArchive::NameArchives({folder}, QString(), tempFolder);
    const double seconds = SecondsOf([&] {
        TCompressFolderThread thread(nullptr, folders, tempFolder, level);
        thread.start();
        thread.wait();
    });
    // The reports were addressed to no dialog; they are dropped here, outside the timing.
    QCoreApplication::processEvents();
    return seconds;
}

double PackWithZip(const QString& zipProgram, const QString& folder, const QString& archive,
                   int level) {
    return SecondsOf([&] {
        QProcess zip;
        zip.setWorkingDirectory(folder);
        zip.start(zipProgram, {QStringLiteral("-q"), QStringLiteral("-r"),
                               QStringLiteral("-%1").arg(level), archive, QStringLiteral(".")});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
            std::fprintf(stderr, "zip failed: %s\n", zip.readAllStandardError().constData());
            std::exit(1);
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    TOptions options;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--size-mib"))
            options.SizeMiB = arguments[i + 1].toLongLong();
        else if (arguments[i] == QLatin1String("--runs"))
            options.Runs = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--folder"))
            options.Folder = QFileInfo(arguments[i + 1]).absoluteFilePath();
    }
    const QString zipProgram = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zipProgram.isEmpty()) {
        std::fprintf(stderr, "Info-ZIP zip is not installed\n");
        return 1;
    }
    QTemporaryDir work;
    const QString tempFolder = work.path() + QStringLiteral("/TempFolder/");
    QDir().mkpath(tempFolder);
    QString folder = options.Folder;
    if (folder.isEmpty()) {
        folder = work.path() + QStringLiteral("/Project");
        MakeTree(folder, options.SizeMiB);
    }
    qint64 bytes = 0;
    int files = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    std::printf("folder: %d files, %.1f MiB; best of %d runs\n", files, bytes / 1048576.0,
                options.Runs);

    for (int level : {1, 9}) {
        double ours = 1e30;
        double theirs = 1e30;
        qint64 ourSize = 0;
        qint64 theirSize = 0;
        const QString ourArchive =
            FolderArchive::ArchivePath(tempFolder, FolderArchive::BaseName(folder, QString()));
        const QString theirArchive = work.path() + QStringLiteral("/info-zip.zip");
        for (int run = 0; run < options.Runs; ++run) {
            QFile::remove(ourArchive);
            QFile::remove(theirArchive);
            ours = std::min(ours, PackWithThread(folder, tempFolder, level));
            theirs = std::min(theirs, PackWithZip(zipProgram, folder, theirArchive, level));
            ourSize = QFileInfo(ourArchive).size();
            theirSize = QFileInfo(theirArchive).size();
        }
        std::printf("level %d: brevio %.3f s %.2f MiB (%.1f MiB/s) | zip -%d %.3f s %.2f MiB "
                    "(%.1f MiB/s) | time ratio %.2f, size ratio %.3f\n",
                    level, ours, ourSize / 1048576.0, bytes / 1048576.0 / ours, level, theirs,
                    theirSize / 1048576.0, bytes / 1048576.0 / theirs, ours / theirs,
                    double(ourSize) / double(theirSize));
    }
    return 0;
}
