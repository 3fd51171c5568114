#pragma once

#include "env/ParamsUnit.h"
#include "net/ServerQueueUnit.h"
#include "session/UserGroupUnit.h"

// What a main window of a test starts with: the group file and the pending queue loaded anew, no
// port that the network self-test could reach, multicast on loopback, and no sound.
inline void PrepareMainWindowTest() {
    ReleaseUserGroup();
    ReleaseServerQueue();
    ApplicationParams()->Int(ipListeningPort) = 0;
    ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("127.0.0.1");
    ApplicationParams()->Bool(bpPlaySound) = false;
}
