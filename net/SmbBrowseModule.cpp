#include "net/SmbBrowseModule.h"

#include <libsmbclient.h>

#include <cerrno>
#include <cstdint>

namespace {

// Anonymous: the browse lists need no account.
void Anonymous(SMBCCTX*, const char*, const char*, char*, int, char* user, int userLength,
               char* password, int passwordLength) {
    if (userLength > 0)
        user[0] = '\0';
    if (passwordLength > 0)
        password[0] = '\0';
}

int ErrnoOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int BrevioSmbBrowse(const char* url, int servers,
                                                                      int timeoutMs, int port,
                                                                      TSmbBrowseEach each,
                                                                      void* context) {
    errno = 0;
    SMBCCTX* smb = smbc_new_context();
    if (!smb)
        return ErrnoOr(ENOMEM);
    smbc_setDebug(smb, 0);
    smbc_setTimeout(smb, timeoutMs);
    smbc_setFunctionAuthDataWithContext(smb, &Anonymous);
    if (port > 0)
        smbc_setPort(smb, static_cast<uint16_t>(port));
    if (!smbc_init_context(smb)) {
        const int error = ErrnoOr(EIO);
        smbc_free_context(smb, 1);
        return error;
    }
    errno = 0;
    int result = 0;
    const unsigned int wanted = servers ? SMBC_SERVER : SMBC_WORKGROUP;
    if (SMBCFILE* dir = smbc_getFunctionOpendir(smb)(smb, url)) {
        while (const smbc_dirent* entry = smbc_getFunctionReaddir(smb)(smb, dir))
            if (entry->smbc_type == wanted)
                each(context, entry->name);
        smbc_getFunctionClosedir(smb)(smb, dir);
    } else {
        result = ErrnoOr(EIO);
    }
    smbc_free_context(smb, 1);
    return result;
}
