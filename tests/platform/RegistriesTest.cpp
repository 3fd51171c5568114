#include "platform/HandleRegistry.h"
#include "platform/WindowClassRegistry.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(HandleRegistryTest, IdsNameLiveObjectsOfTheirKindOnly) {
    auto window = std::make_unique<QObject>();
    const quint32 id = HandleRegistry::Register(window.get(), HandleRegistry::hkFileWindow);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(HandleRegistry::Register(window.get(), HandleRegistry::hkFileWindow), id);
    EXPECT_EQ(HandleRegistry::Lookup(id, HandleRegistry::hkFileWindow), window.get());
    EXPECT_EQ(HandleRegistry::Lookup(id, HandleRegistry::hkMessageWindow), nullptr);
    EXPECT_EQ(HandleRegistry::Lookup(0, HandleRegistry::hkFileWindow), nullptr);
    EXPECT_EQ(HandleRegistry::Lookup(id + 1000, HandleRegistry::hkFileWindow), nullptr);
    window.reset();
    EXPECT_EQ(HandleRegistry::Lookup(id, HandleRegistry::hkFileWindow), nullptr);
    // A new object never inherits the id of a dead one.
    QObject next;
    EXPECT_NE(HandleRegistry::Register(&next, HandleRegistry::hkFileWindow), id);
}

// Ids cannot be found by counting: they are spread over 31 bits, distinct among live objects,
// and a dead object's id is not given to the objects registered after it.
TEST(HandleRegistryTest, IdsAreRandomDistinctAndNotReusedSoon) {
    constexpr int count = 2000;
    std::vector<std::unique_ptr<QObject>> objects;
    QList<quint32> ids;
    for (int i = 0; i < count; ++i) {
        objects.push_back(std::make_unique<QObject>());
        ids.append(HandleRegistry::Register(objects.back().get(), HandleRegistry::hkOther));
    }
    EXPECT_EQ(QSet<quint32>(ids.begin(), ids.end()).size(), count);
    int close = 0; // neighbours in registration order less than 2^16 apart
    for (int i = 0; i < count; ++i) {
        EXPECT_GT(ids[i], 0u);
        EXPECT_LT(ids[i], 0x80000000u);
        if (i > 0 && qAbs(qint64(ids[i]) - qint64(ids[i - 1])) < 0x10000)
            ++close;
    }
    EXPECT_LE(close, 5);
    EXPECT_GT(*std::max_element(ids.begin(), ids.end()), 0x40000000u);

    objects.clear();
    const QSet<quint32> dead(ids.begin(), ids.end());
    for (int i = 0; i < count; ++i) {
        objects.push_back(std::make_unique<QObject>());
        EXPECT_FALSE(
            dead.contains(HandleRegistry::Register(objects.back().get(), HandleRegistry::hkOther)));
    }
}

TEST(HandleRegistryTest, PeerOfAnObjectIsAskedByItsIdAndKind) {
    auto dialog = std::make_unique<QObject>();
    const quint32 id = HandleRegistry::Register(dialog.get(), HandleRegistry::hkFileRequestWindow);
    const QString peer = QStringLiteral("127.0.0.2");
    EXPECT_FALSE(HandleRegistry::IsPeerOf(id, HandleRegistry::hkFileRequestWindow, peer));
    HandleRegistry::SetPeer(dialog.get(), peer);
    EXPECT_TRUE(HandleRegistry::IsPeerOf(id, HandleRegistry::hkFileRequestWindow, peer));
    EXPECT_TRUE(HandleRegistry::IsPeerOf(id, HandleRegistry::hkFileRequestWindow,
                                         QStringLiteral("::ffff:127.0.0.2")));
    EXPECT_FALSE(HandleRegistry::IsPeerOf(id, HandleRegistry::hkFileRequestWindow,
                                          QStringLiteral("127.0.0.3")));
    EXPECT_FALSE(HandleRegistry::IsPeerOf(id, HandleRegistry::hkFileReceiveWindow, peer));
    EXPECT_FALSE(HandleRegistry::IsPeerOf(id, HandleRegistry::hkFileRequestWindow, QString()));
    dialog.reset();
    EXPECT_FALSE(HandleRegistry::IsPeerOf(id, HandleRegistry::hkFileRequestWindow, peer));
}

TEST(HandleRegistryTest, LookupsFromOtherThreadsAreSafe) {
    std::vector<std::unique_ptr<QObject>> objects;
    QList<quint32> ids;
    for (int i = 0; i < 200; ++i) {
        objects.push_back(std::make_unique<QObject>());
        ids.append(HandleRegistry::Register(objects.back().get(), HandleRegistry::hkOther));
    }
    EXPECT_EQ(QSet<quint32>(ids.begin(), ids.end()).size(), 200);
    int found = 0;
    std::unique_ptr<QThread> reader(QThread::create([&] {
        for (int round = 0; round < 50; ++round)
            for (quint32 id : ids)
                found += HandleRegistry::Lookup(id, HandleRegistry::hkOther) ? 1 : 0;
    }));
    reader->start();
    for (int i = 0; i < 100; ++i)
        objects[i].reset(); // half of them die while the reader looks them up
    reader->wait();
    EXPECT_GE(found, 50 * 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(HandleRegistry::Lookup(ids[i], HandleRegistry::hkOther), nullptr);
}

TEST(WindowClassRegistryTest, FindsAndActivatesByNameWithoutCase) {
    int activations = 0;
    auto window = std::make_unique<QObject>();
    WindowClassRegistry::Register(QStringLiteral("WM_ABC"), window.get(), [&] { ++activations; });
    EXPECT_EQ(WindowClassRegistry::Find(QStringLiteral("wm_abc")), window.get());
    EXPECT_TRUE(WindowClassRegistry::Activate(QStringLiteral("Wm_Abc")));
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(WindowClassRegistry::Activate(QStringLiteral("WM_ABD")));
    window.reset();
    EXPECT_EQ(WindowClassRegistry::Find(QStringLiteral("WM_ABC")), nullptr);
    EXPECT_FALSE(WindowClassRegistry::Activate(QStringLiteral("WM_ABC")));
    EXPECT_EQ(activations, 1);
}

} // namespace
