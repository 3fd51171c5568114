#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

// Presence notices in bursts. The first notice shows at once; any that arrive within the next
// second are gathered per kind and shown together when the second is over ("37 users came
// online"), and the next second gathers again. However many logons a host sends, the user gets
// about one notice (and one sound) per kind a second.
class TNoticeBurst : public QObject {
    Q_OBJECT
public:
    enum TKind { nkOnline, nkOffline, nkNotListed, nkNotQueued, nkKinds };
    static constexpr int WindowMs = 1000;
    // A notice to show: `count` users of that kind, `name` the first of them.
    using TShow = std::function<void(TKind kind, int count, const QString& name)>;

    explicit TNoticeBurst(TShow show, QObject* parent = nullptr);

    void Add(TKind kind, const QString& name);
    // Whether notices are being gathered now.
    bool IsGathering() const { return FWindow.isActive(); }

private:
    void ShowGathered();

    struct TGathered {
        int Count = 0;
        QString FirstName;
    };
    TShow FShow;
    QTimer FWindow;
    std::array<TGathered, nkKinds> FGathered;
};
