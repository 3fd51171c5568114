#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A record that counts its live instances, so that leaks and double frees show.
struct TCountedRecord : TMessageRecord {
    explicit TCountedRecord(QString text) : Text(std::move(text)) { ++Alive; }
    ~TCountedRecord() override { --Alive; }
    QString Text;
    static inline int Alive = 0;
};
struct TOtherRecord : TMessageRecord {};

class TReceiver : public QObject {
public:
    void customEvent(QEvent* event) override {
        auto* message = static_cast<TWindowMessage*>(event);
        Messages.append(message->Message());
        Threads.append(QThread::currentThread());
        if (KeepRecords)
            if (auto record = message->TakeRecord<TCountedRecord>())
                Kept.push_back(std::move(record));
        message->Result = message->WParam() + message->LParam();
    }
    bool KeepRecords = false;
    QList<int> Messages;
    QList<QThread*> Threads;
    std::vector<std::unique_ptr<TCountedRecord>> Kept;
};

TEST(WindowMessagesTest, PostedMessagesArriveInOrderAndOwnTheirRecords) {
    TReceiver receiver;
    EXPECT_TRUE(PostWindowMessage(&receiver, 0x1401, 1, 2,
                                  std::make_unique<TCountedRecord>(QStringLiteral("a"))));
    EXPECT_TRUE(PostWindowMessage(&receiver, 0x1406, 0, 0,
                                  std::make_unique<TCountedRecord>(QStringLiteral("b"))));
    EXPECT_EQ(TCountedRecord::Alive, 2);
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.Messages, (QList<int>{0x1401, 0x1406}));
    // Nobody took the records: they died with their messages.
    EXPECT_EQ(TCountedRecord::Alive, 0);

    receiver.KeepRecords = true;
    PostWindowMessage(&receiver, 0x5404, 0, 0,
                      std::make_unique<TCountedRecord>(QStringLiteral("kept")));
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.Kept.size(), 1u);
    EXPECT_EQ(receiver.Kept[0]->Text, QStringLiteral("kept"));
    EXPECT_EQ(TCountedRecord::Alive, 1);
    receiver.Kept.clear();
}

TEST(WindowMessagesTest, TakeRecordOfTheWrongTypeLeavesIt) {
    TWindowMessage message(0x1402, 0, 0, std::make_unique<TCountedRecord>(QStringLiteral("x")));
    EXPECT_EQ(message.TakeRecord<TOtherRecord>(), nullptr);
    EXPECT_NE(message.Record(), nullptr);
    EXPECT_NE(message.TakeRecord<TCountedRecord>(), nullptr);
    EXPECT_EQ(message.Record(), nullptr);
}

TEST(WindowMessagesTest, WithoutTargetTheRecordIsReleased) {
    EXPECT_FALSE(PostWindowMessage(nullptr, 0x1401, 0, 0,
                                   std::make_unique<TCountedRecord>(QStringLiteral("x"))));
    EXPECT_EQ(SendWindowMessage(nullptr, 0x1401, 0, 0,
                                std::make_unique<TCountedRecord>(QStringLiteral("x"))),
              0);
    EXPECT_EQ(TCountedRecord::Alive, 0);
}

TEST(WindowMessagesTest, SendFromAWorkerThreadWaitsForTheHandler) {
    TReceiver receiver;
    EXPECT_EQ(SendWindowMessage(&receiver, 0x1403, 20, 22), 42); // same thread: at once
    qintptr result = 0;
    std::unique_ptr<QThread> worker(QThread::create(
        [&receiver, &result] { result = SendWindowMessage(&receiver, 0x1404, 40, 2); }));
    worker->start();
    // The worker blocks until this (the receiver's) thread handles the message.
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    EXPECT_EQ(result, 42);
    ASSERT_EQ(receiver.Threads.size(), 2);
    EXPECT_EQ(receiver.Threads[1], QThread::currentThread());
}

TEST(WindowMessagesTest, MainWindowTargetForgetsADeadObject) {
    {
        TReceiver receiver;
        SetMainWindowTarget(&receiver);
        EXPECT_EQ(MainWindowTarget(), &receiver);
    }
    EXPECT_EQ(MainWindowTarget(), nullptr);
}

} // namespace
