#pragma once

#include "net/CommConstsUnit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The sending ends of the TCP streams. SendMessage, SendFiles and TransUpdateFiles are members
// of TCommClient (CommClientUnit.h) and live in StreamSenderUnit.cpp; here are what they share
// and the serving of update files.
namespace StreamSender {

// The name line of a batch entry: the file name with TAB, CR and LF made "_", after a TAB when
// the entry is a zipped folder.
QByteArray NameLine(const QString& fileName, bool zippedFolder);

// How a peer is named in messages to the user: its display name, or its address when neither its
// nickname nor its computer name is known.
QString PeerName(const QString& nickname, const QString& computerName, const QString& address,
                 bool onlyNickname);

} // namespace StreamSender

// Sends requested update files, each transfer on a thread of its own, at most one at a time per
// asker. Requests arrive on the UDP listener thread and are posted to the main thread (0x5405),
// where the host checks the asker against its online list before it calls Serve.
class TUpdateServer {
public:
    TUpdateServer();
    ~TUpdateServer();

    // Starts the transfer to `address` and returns at once; false, and nothing done, while an
    // earlier transfer to the same address still runs.
    bool Serve(const QString& computerName, const QString& address, const QString& fileList);
    // Serve, for an asker whose address is one of `listedAddresses`; false for anybody else.
    bool ServeListed(const TUpdateFilesRequest& request, const QStringList& listedAddresses);
    // Whether a transfer to `address` is running.
    bool Busy(const QString& address) const;

private:
    struct TAskers;
    std::shared_ptr<TAskers> FAskers;
};

TUpdateServer* UpdateServer();
