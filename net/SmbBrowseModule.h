#pragma once

// SMB browsing on libsmbclient, built as the shared library brevio_smbbrowse beside the program
// and loaded the first time the network neighbourhood asks an SMB browser: libsmbclient brings
// most of Samba with it, which a program start should not have to load.

extern "C" {

// Called for each workgroup or server found, with its name as the browser gave it.
using TSmbBrowseEach = void (*)(void* context, const char* name);

// Lists the workgroups (`servers` 0) or the servers (`servers` 1) at `url`, anonymously,
// giving up on a server that does not answer within `timeoutMs`; `port` 0 means the usual
// ports. Returns 0, or the errno value of the failure (ENOENT: nobody answered).
int BrevioSmbBrowse(const char* url, int servers, int timeoutMs, int port, TSmbBrowseEach each,
                    void* context);
}
