#include "net/ServerQueueUnit.h"

#include "env/ParamsUnit.h"
#include "tests/TestSupport.h"

namespace {

class TRecordingTray : public ITrayIndicator {
public:
    bool IsFlashing() const override { return Set >= 0; }
    void StartFlashing(int set) override { Set = set; }
    void SetHint(const QString& text) override { Hint = text; }
    void LiftPendingSuppression() override { ++Lifted; }
    int Set = -1;
    QString Hint;
    int Lifted = 0;
};

std::unique_ptr<TBroadcastData> Data(const QString& nickname) {
    auto data = std::make_unique<TBroadcastData>();
    data->Nickname = nickname;
    data->ComputerName = QStringLiteral("PC");
    return data;
}

std::unique_ptr<TOnlineNotify> Request(qint32 handle, const QString& id,
                                       const QString& address = QStringLiteral("10.0.0.1")) {
    auto notify = std::make_unique<TOnlineNotify>();
    notify->Handle = handle;
    notify->UserId = id;
    notify->Nickname = QStringLiteral("carol");
    notify->ComputerName = QStringLiteral("PCC");
    notify->IPAddress = address;
    return notify;
}

class ServerQueueTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        FQueue.SetTray(&FTray);
    }
    TRecordingTray FTray;
    TServerQueue FQueue;
};

TEST_F(ServerQueueTest, TheOldestEntryKeepsTheTooltip) {
    FQueue.AddFileRequest(Request(5, QStringLiteral("C")));
    EXPECT_EQ(FTray.Set, 2);
    EXPECT_EQ(FTray.Hint, QStringLiteral("File Transfer Request From: carol"));
    for (const char* name : {"ann", "ben", "cid"})
        FQueue.AddMessage(Data(QString::fromLatin1(name)));
    EXPECT_EQ(FTray.Hint, QStringLiteral("File Transfer Request From: carol"));
    FQueue.RemoveEntry(0);
    EXPECT_EQ(FTray.Set, 0);
    EXPECT_EQ(FTray.Hint, QStringLiteral("Message From: ann"));
    EXPECT_EQ(FQueue.Count(), 3);
    FQueue.AddBroadcast(nullptr); // a missing record is ignored
    EXPECT_EQ(FQueue.Count(), 3);
}

TEST_F(ServerQueueTest, EveryKindHasItsSetAndText) {
    ApplicationParams()->Bool(bpOnlyUserNickname) = false;
    const struct {
        std::function<void(TServerQueue&)> Add;
        int Set;
        const char* Hint;
    } cases[] = {
        {[](TServerQueue& q) { q.AddBroadcast(Data(QStringLiteral("ann"))); }, 0,
         "Broadcast Message From: ann(PC)"},
        {[](TServerQueue& q) { q.AddMessage(Data(QStringLiteral("ann"))); }, 0,
         "Message From: ann(PC)"},
        {[](TServerQueue& q) { q.AddFiles(Data(QString())); }, 1, "File(s) From: PC"},
        {[](TServerQueue& q) { q.AddFileRequest(Request(1, {})); }, 2,
         "File Transfer Request From: carol(PCC)"},
    };
    for (const auto& c : cases) {
        TServerQueue queue;
        TRecordingTray tray;
        queue.SetTray(&tray);
        c.Add(queue);
        EXPECT_EQ(tray.Set, c.Set);
        EXPECT_EQ(tray.Hint, QString::fromLatin1(c.Hint));
    }
}

TEST_F(ServerQueueTest, CancellationsMarkTheMatchingRequest) {
    FQueue.AddMessage(Data(QStringLiteral("ann")));
    FQueue.AddFileRequest(Request(7, QStringLiteral("ID1")));
    FQueue.AddFileRequest(Request(7, QString(), QStringLiteral("10.0.0.2")));
    // Not the oldest: marked without touching the tooltip.
    EXPECT_FALSE(FQueue.MarkCanceled(*Request(8, QStringLiteral("ID1")))); // other handle
    EXPECT_FALSE(FQueue.MarkCanceled(*Request(7, QStringLiteral("ID2")))); // other id
    EXPECT_FALSE(
        FQueue.MarkCanceled(*Request(7, QString(), QStringLiteral("10.0.0.3")))); // other address
    EXPECT_TRUE(FQueue.MarkCanceled(*Request(7, QStringLiteral("id1"))));
    EXPECT_EQ(FQueue.Entry(1).Kind, qkCanceledRequest);
    EXPECT_EQ(FQueue.Entry(2).Kind, qkFileRequest);
    EXPECT_EQ(FTray.Hint, QStringLiteral("Message From: ann"));
    // Once it is the oldest, the tooltip tells it was canceled.
    FQueue.RemoveEntry(0);
    EXPECT_EQ(FTray.Set, 3);
    EXPECT_EQ(FTray.Hint,
              QStringLiteral("File Transfer Request From: carol but has already been canceled"));
    EXPECT_TRUE(FQueue.MarkCanceled(*Request(7, QString(), QStringLiteral("10.0.0.2"))));
    FQueue.RemoveEntry(0);
    FQueue.RemoveEntry(0);
    EXPECT_EQ(FQueue.Count(), 0);
    EXPECT_EQ(FTray.Lifted, 1);
}

TEST_F(ServerQueueTest, EveryChangeIsReported) {
    QList<int> counts;
    FQueue.SetChangedHandler([&] { counts.append(FQueue.Count()); });
    FQueue.AddMessage(Data(QStringLiteral("ann")));
    FQueue.AddMessage(nullptr); // nothing added, nothing reported
    FQueue.AddFileRequest(Request(7, QStringLiteral("ID1")));
    EXPECT_FALSE(FQueue.MarkCanceled(*Request(8, QStringLiteral("ID1"))));
    EXPECT_TRUE(FQueue.MarkCanceled(*Request(7, QStringLiteral("ID1"))));
    FQueue.RemoveEntry(5); // no such entry
    FQueue.RemoveEntry(0);
    FQueue.RemoveEntry(0);
    EXPECT_EQ(counts, QList<int>({1, 2, 2, 1, 0}));
}

} // namespace
