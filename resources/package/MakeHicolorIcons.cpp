// Writes the program icon in the sizes of the hicolor icon theme:
//   make-hicolor-icons SOURCE.png OUTPUT-FOLDER NAME
// makes OUTPUT-FOLDER/<n>x<n>/apps/NAME.png for each size n.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make-hicolor-icons SOURCE.png OUTPUT-FOLDER NAME\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "make-hicolor-icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(output).arg(size);
        const QImage scaled =
            source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) ||
            !scaled.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "make-hicolor-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
