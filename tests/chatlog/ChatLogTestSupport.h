#pragma once

#include "chatlog/ChatLogUnit.h"
#include "tests/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <sqlite3.h>

#include <ostream>

#include <sys/stat.h>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// A fresh installation with the chat log of its own folder, dates shown as in the United States,
// and message boxes recorded.
class TChatLogTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ReleaseChatLog();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Boxes = TRecordingMessageBoxes::Install();
    }
    void TearDown() override {
        ReleaseChatLog();
        TRecordingMessageBoxes::Uninstall();
        QLocale::setDefault(QLocale::system());
        TFreshInstallation::TearDown();
    }

    // The database as a first start makes it.
    void CreateDatabase() {
        ChatLog()->CheckDatabase();
        ChatLog()->Flush();
        ASSERT_TRUE(QFileInfo::exists(DatabaseFile()));
    }
    QString DatabaseFile() const { return Home() + QStringLiteral("ChatDB/chatlog.db"); }
    QByteArray ContentOf(const QString& name) const {
        return ReadFile(QStringLiteral("ChatDB/Content/") + name);
    }
    bool ContentExists(const QString& name) const {
        return QFileInfo::exists(Home() + QStringLiteral("ChatDB/Content/") + name);
    }
    static int ModeOf(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return static_cast<int>(info.st_mode & 0777);
    }

    // Every row of a query, each column as text, read with a connection of the test's own.
    QList<QStringList> Rows(const QString& sql) const {
        QList<QStringList> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(DatabaseFile()).constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            ADD_FAILURE() << "cannot open the database";
            return rows;
        }
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) !=
            SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
        } else {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList row;
                for (int i = 0; i < sqlite3_column_count(statement); ++i)
                    row.append(QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
                rows.append(row);
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }
    int CountOf(const QString& table) const {
        const auto rows = Rows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }

    static QDateTime FixedTime(int minute = 3) {
        return QDateTime(QDate(2024, 6, 7), QTime(14, minute, 5));
    }
    // One row with the values that do not matter to a test filled in.
    static void Insert(TLogType type, bool sentOut, const QString& nick, const QString& computer,
                       const QString& content = QStringLiteral("text"),
                       const QString& first2Line = QStringLiteral("line one\r\nline two"),
                       const QDateTime& time = FixedTime(), quint16 langId = 1033,
                       const QString& ip = QStringLiteral("192.168.1.20")) {
        ChatLog()->InsertLog(type, langId, sentOut, type == ltBroadcast, time, nick, computer, ip,
                             first2Line, content);
    }

    TRecordingMessageBoxes* Boxes = nullptr;
};
