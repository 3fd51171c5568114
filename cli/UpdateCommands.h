#pragma once

class QCommandLineParser;
class TCliHost;
class QString;

// "keygen NAME": NAME.key with the 64-byte secret key (owner-only), NAME.pub with the base64 of
// the 32-byte public key.
int RunKeygen(const QCommandLineParser& parser);
// "update publish": the signed manifest and Update.ini of a release folder.
int RunUpdatePublish(const QCommandLineParser& parser);
// "update check": prints the offers of newer versions that come within the time.
int RunUpdateCheck(int timeoutSeconds);
// "update fetch PEER": fetches and verifies PEER's update; with `install` starts the updater.
int RunUpdateFetch(TCliHost& host, const QString& peer, int timeoutSeconds, bool install);
