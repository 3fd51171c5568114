#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running instance per user and program folder. The first instance listens on a local
// socket named after both; a later one finds it there, asks it to come forward, and ends.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The socket name for this user and program folder.
    static QString KeyOf(const QString& programFolder);
    // True when another instance runs: it has been told to come forward, and this one should
    // end. False when this is the first instance (it then listens for later ones).
    bool AnotherInstanceRuns(const QString& programFolder);

Q_SIGNALS:
    // A later instance was started.
    void ActivationRequested();

private:
    QLocalServer* FServer = nullptr;
};
