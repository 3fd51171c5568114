#include "platform/HandleRegistry.h"
#include "platform/WindowClassRegistry.h"

#include <QSet>
#include <QThread>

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
