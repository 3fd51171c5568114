// The chat log under load, each figure with a baseline measured in this run:
//  1. inserting rows with their content files through TChatLog (the writer thread), in rows per
//     second, against the same rows written straight through SQLite in one transaction plus the
//     same content files written one after another;
//  2. listing a category of all those rows into a list (TChatLog::LoadLogList, header lines
//     and records), against the sqlite3 command-line tool running the same query, its output
//     thrown away (the tool's start is part of its time).
//
// Usage: bench_chatlog [rows]   (default 100000)

#include "bench/BenchTiming.h"
#include "chatlog/ChatLogUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A message body as the rich-edit control writes it, about 600 bytes.
QString MessageBody(int i) {
    return QStringLiteral("{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{"
                          "\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n{\\colortbl ;\\red0"
                          "\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\lang2052\\f0\\fs20 "
                          "Message number %1. ")
               .arg(i) +
           QString(400, QLatin1Char('x')) + QStringLiteral("\\par\r\n}\r\n");
}

QString Summary(int i) {
    return QStringLiteral("Message number %1.\r\nsecond line").arg(i);
}

// The baseline writer: one connection, one transaction, one prepared statement, then the
// content files one by one.
double BaselineInsert(const QString& folder, int rows) {
    QDir().mkpath(folder + QStringLiteral("Content"));
    const QByteArray fileName = QFile::encodeName(folder + QStringLiteral("baseline.db"));
    sqlite3* db = nullptr;
    sqlite3_open(fileName.constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE Message (ID INTEGER PRIMARY KEY AUTOINCREMENT,LangID int,IfSendOut "
                 "bit,IfBroadcast bit,LogTime datetime,Nick varchar (20),Computer varchar (64),IP "
                 "varchar (20),First2Line text,Content text)",
                 nullptr, nullptr, nullptr);
    const QByteArray time =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    const double seconds = SecondsOf([&] {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Message (LangID,IfSendOut,IfBroadcast,LogTime,Nick,"
                           "Computer,IP,First2Line) VALUES (?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        std::vector<std::pair<qint64, int>> written;
        for (int i = 0; i < rows; ++i) {
            const QByteArray summary = Summary(i).toUtf8();
            sqlite3_bind_int(insert, 1, 2052);
            sqlite3_bind_int(insert, 2, i % 2);
            sqlite3_bind_int(insert, 3, 0);
            sqlite3_bind_text(insert, 4, time.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, "Peer", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, "PC1", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 7, "192.168.1.20", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 8, summary.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            written.emplace_back(sqlite3_last_insert_rowid(db), i);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        for (const auto& [id, i] : written) {
            const QByteArray path =
                QFile::encodeName(folder + QStringLiteral("Content/%1.Single.db").arg(id));
            const QByteArray body = MessageBody(i).toLatin1();
            const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t n = ::write(fd, body.constData(), body.size());
                ::close(fd);
            }
        }
    });
    sqlite3_close(db);
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir home;
    QTemporaryDir baselineHome;
    if (!home.isValid() || !baselineHome.isValid())
        return 1;
    qputenv("BREVIO_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());

    ChatLog()->CheckDatabase();
    ChatLog()->Flush();

    // 1. Inserting.
    // One row a minute or so, over the weeks before now: every row has a time of its own.
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<QDateTime> times;
    times.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
        times.push_back(now.addSecs(static_cast<qint64>(i - rows) * 61));
    const double ours = SecondsOf([&] {
        for (int i = 0; i < rows; ++i)
            ChatLog()->InsertLog(ltSingle, 2052, i % 2 == 0, false,
                                 times[static_cast<std::size_t>(i)], QStringLiteral("Peer"),
                                 QStringLiteral("PC1"), QStringLiteral("192.168.1.20"), Summary(i),
                                 MessageBody(i));
        ChatLog()->Flush();
    });
    const double baseline = BaselineInsert(baselineHome.path() + QLatin1Char('/'), rows);
    const int files = static_cast<int>(
        QDir(home.path() + QStringLiteral("/ChatDB/Content")).entryList(QDir::Files).size());
    std::printf("insert %d rows with content files (%d files written)\n", rows, files);
    std::printf("  TChatLog::InsertLog + Flush : %8.3f s  %10.0f rows/s\n", ours, rows / ours);
    std::printf("  SQLite straight, 1 transaction: %6.3f s  %10.0f rows/s\n", baseline,
                rows / baseline);
    std::printf("  ratio (TChatLog time / baseline time): %.2f\n", ours / baseline);

    // 2. Listing the category, best of three each.
    const QByteArray database = QFile::encodeName(ChatLog()->GetDatabaseFileName());
    const QByteArray command =
        "sqlite3 '" + database + "' 'SELECT * FROM Message WHERE ID>0 ORDER BY ID' >/dev/null";
    double list = 1e30;
    double tool = 1e30;
    int listed = 0;
    for (int round = 0; round < 3; ++round) {
        TLogItemList items;
        list = std::min(list, SecondsOf([&] {
                            ChatLog()->LoadLogList(nullptr, true, items, QString(), QString(),
                                                   ltSingle, 0);
                        }));
        listed = items.Count();
        tool = std::min(tool, SecondsOf([&] {
                            if (std::system(command.constData()) != 0)
                                std::fprintf(stderr, "sqlite3 failed\n");
                        }));
    }
    std::printf("list a category of %d rows into a list sink\n", listed);
    std::printf("  TChatLog::LoadLogList : %8.3f s  %10.0f rows/s\n", list, listed / list);
    std::printf("  sqlite3 command line  : %8.3f s  %10.0f rows/s\n", tool, listed / tool);
    std::printf("  ratio (LoadLogList time / sqlite3 time): %.2f\n", list / tool);
    ReleaseChatLog();
    return listed == rows && files == rows ? 0 : 1;
}
