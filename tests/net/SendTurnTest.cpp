// The lines that the messages to one peer wait in.

#include "net/SendTurnUnit.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

const QString Peer = QStringLiteral("10.0.0.9");
const QString Other = QStringLiteral("10.0.0.8");

TEST(SendTurnTest, ASendGoesWhenTheOneBeforeItInItsLineHasEnded) {
    auto first = std::make_unique<TSendTurns>(QStringList{Peer});
    TSendTurns second({Other, Peer});
    EXPECT_TRUE(second.WaitForTurn(0)); // another peer's line does not wait
    std::atomic<bool> went{false};
    std::unique_ptr<QThread> waiting(QThread::create([&] { went = second.WaitForTurn(1); }));
    waiting->start();
    EXPECT_FALSE(waiting->wait(200));
    EXPECT_TRUE(first->WaitForTurn(0));
    first.reset(); // its send ended
    EXPECT_TRUE(waiting->wait(5000));
    EXPECT_TRUE(went);
}

TEST(SendTurnTest, AFullLineFailsTheNextSendAtOnce) {
    std::vector<std::unique_ptr<TSendTurns>> waiting;
    for (int i = 0; i < TSendTurns::MaxWaitingPerPeer; ++i)
        waiting.push_back(std::make_unique<TSendTurns>(QStringList{Peer}));
    TSendTurns beyond({Peer});
    EXPECT_FALSE(beyond.WaitForTurn(0));
    waiting.front()->Done(0);
    TSendTurns later({Peer}); // a place is free again
    waiting.clear();
    EXPECT_TRUE(later.WaitForTurn(0));
}

// At the end of the program the sends still waiting for their turn give up at once; sends
// handed over afterwards wait as usual.
TEST(SendTurnTest, WaitingSendsGiveUpAtOnceWhenAskedAndLaterOnesStillWait) {
    auto first = std::make_unique<TSendTurns>(QStringList{Peer});
    TSendTurns second({Peer});
    EXPECT_TRUE(first->WaitForTurn(0));
    std::atomic<int> went{-1};
    std::unique_ptr<QThread> waiting(QThread::create([&] { went = second.WaitForTurn(0); }));
    waiting->start();
    EXPECT_FALSE(waiting->wait(200));
    TSendTurns::GiveUpWaiting();
    EXPECT_TRUE(waiting->wait(5000));
    EXPECT_EQ(went, 0);
    second.Done(0); // the failed send ends
    TSendTurns later({Peer});
    std::unique_ptr<QThread> afterwards(QThread::create([&] { went = later.WaitForTurn(0); }));
    afterwards->start();
    EXPECT_FALSE(afterwards->wait(200));
    first.reset();
    EXPECT_TRUE(afterwards->wait(5000));
    EXPECT_EQ(went, 1);
}

// A send that could not reach its peer takes the sends waiting behind it along: they fail at
// once instead of each spending the connection time limit; sends handed over later try again.
TEST(SendTurnTest, SendsWaitingBehindOneThatCouldNotReachThePeerFailAtOnce) {
    TSendTurns first({Peer});
    TSendTurns second({Peer});
    TSendTurns otherPeer({Other});
    EXPECT_TRUE(first.WaitForTurn(0));
    std::atomic<int> went{-1};
    std::unique_ptr<QThread> waiting(QThread::create([&] { went = second.WaitForTurn(0); }));
    waiting->start();
    EXPECT_FALSE(waiting->wait(200));
    first.Unreachable(0);
    EXPECT_TRUE(waiting->wait(5000));
    EXPECT_EQ(went, 0);
    EXPECT_TRUE(otherPeer.WaitForTurn(0));
    TSendTurns later({Peer});
    first.Done(0);
    second.Done(0);
    EXPECT_TRUE(later.WaitForTurn(0));
}

} // namespace
