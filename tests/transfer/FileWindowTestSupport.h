#pragma once

// The file window under test: a fresh installation with a chat log, files made in a temporary
// folder, and the windows opened by a test closed after it.
#include "transfer/BRVFileStatusBar.h"
#include "transfer/FileUnit.h"
#include "transfer/ShellUnit.h"
#include "transfer/TransferDialogsUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/ReceivedFileUnit.h"
#include "net/ResumableFileUnit.h"
#include "net/ServerQueueUnit.h"
#include "session/PeerSessionUnit.h"
#include "tests/chatlog/ChatLogTestSupport.h"
#include "tests/session/SessionWindow.h"
#include "tests/transfer/SmallDisk.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <memory>

// The receiving side's face: what the session shows of arrivals.
class TRecordingFace : public IPeerFace {
public:
    bool ShowsItemsAtOnce() const override { return AtOnce; }
    void ShowReceivedFiles(const TBroadcastData& batch) override { Received << batch.Content; }
    bool AtOnce = false;
    void ShowError(const QString& text) override { Errors << text; }
    QStringList Received;
    QStringList Errors;
};

inline QStringList States(const TFileForm& form) {
    QStringList states;
    for (int i = 0; i < form.FileList()->Count(); ++i)
        states << form.FileList()->index(i, 0).data(TShellFileList::StateNameRole).toString();
    return states;
}

inline QStringList Names(const TFileForm& form) {
    QStringList names;
    for (int i = 0; i < form.FileList()->Count(); ++i)
        names << form.FileList()->Item(i).DisplayName;
    return names;
}

class FileWindowTest : public TChatLogTest {
protected:
    void SetUp() override {
        TChatLogTest::SetUp();
        TFileForm::ResetSharedState();
        ApplicationParams()->Bool(bpPlaySound) = false;
        ApplicationParams()->Bool(bpAllowMultiForm) = true;
        ApplicationParams()->Str(spNickname) = QStringLiteral("Anna");
        ASSERT_TRUE(Source.isValid());
    }
    void TearDown() override {
        for (const QPointer<TFileForm>& form : Forms)
            delete form.data();
        TChatLogTest::TearDown();
    }
    TFileForm* Open(TFileForm* form) {
        Forms.append(form);
        return form;
    }
    QString MakeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = Source.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    TFileForm* SendWindow(TPeerSession* session = nullptr) {
        const TRecipients anna = {{QStringLiteral("Anna"), QStringLiteral("TESTHOST"),
                                   QStringLiteral("127.0.0.1"), QString(), QString()}};
        return Open(new TFileForm(session, true, false, true, anna));
    }

    QTemporaryDir Source;
    QList<QPointer<TFileForm>> Forms;
};
