#!/usr/bin/env bash
# Copies the icons taken from the Tango icon set (Debian package tango-icon-theme, public domain)
# into this folder under the names the windows load them by. The pictures that the set lacks are
# drawn by draw-icons.py. Run both after changing a mapping; the PNG files are kept in the repo.
#
#   apt-get install tango-icon-theme && resources/icons/import-icons.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tango="${TANGO_DIR:-/usr/share/icons/Tango}"

if [ ! -d "$tango/16x16" ]; then
    echo "import-icons.sh: $tango not found (apt-get install tango-icon-theme)" >&2
    exit 1
fi

# name                          size   file below the size folder
mapping=(
    "U_MAINGROUP_ONLINEUSER         16x16  apps/system-users.png"
    "U_MAINGROUP_NETWORK            16x16  places/network-workgroup.png"
    "U_COMMAND_SENDMESSAGE          16x16  actions/mail-message-new.png"
    "U_COMMAND_SENDFILE             16x16  status/mail-attachment.png"
    "U_COMMAND_SENDMESSAGECHECKED   16x16  actions/mail-reply-all.png"
    "U_COMMAND_RefreshList          16x16  actions/view-refresh.png"
    "ONLINESTATE_SETUP              16x16  emblems/emblem-system.png"
    "TRAYICONMENU_EXIT              16x16  actions/system-log-out.png"
    "TRAYICONMENU_SETTINGS          16x16  categories/preferences-system.png"
    "TRAYICONMENU_HELP              16x16  apps/help-browser.png"
    "TRAYICONMENU_CONSOLEMESSAGE    16x16  apps/utilities-terminal.png"
    "TRAYICONMENU_BROADCAST         16x16  apps/internet-group-chat.png"
    "TRAYICONMENU_MANAGE            16x16  apps/system-file-manager.png"
    "U_CHANGENICKNAME               16x16  apps/accessories-text-editor.png"
    "SMALL_REDCROSS                 16x16  actions/edit-delete.png"
    "U_CLEARCONTENT                 16x16  actions/edit-clear.png"
    "U_SENDMESSAGE                  16x16  actions/mail-forward.png"
    "U_HISTORYLIST                  16x16  apps/office-calendar.png"
    "SEND_ADD_FILE                  16x16  actions/document-new.png"
    "SEND_ADD_FOLDER                16x16  actions/folder-new.png"
    "SEND_ONTOP                     16x16  actions/go-top.png"
    "SEND_CHANGE_RECEIVER           16x16  actions/contact-new.png"
    "SEND_VIEWS                     16x16  actions/format-justify-fill.png"
    "SEND_COPYTO                    16x16  actions/edit-copy.png"
    "SEND_MOVETO                    16x16  actions/edit-cut.png"
    "SEND_EXPLORER                  16x16  status/folder-open.png"
    "SEND_REFRESHLIST               16x16  actions/view-refresh.png"
    "SEND_AUTOCLOSE                 16x16  actions/process-stop.png"
    "SEND_BROWSECOMPUTER            16x16  devices/computer.png"
    "SEND_FONTCOLOR                 16x16  apps/preferences-desktop-theme.png"
    "SEND_EMOTION                   16x16  emotes/face-smile.png"
    "SEND_INSERTIMAGE               16x16  mimetypes/image-x-generic.png"
    "SEND_SWITCHMODE                16x16  apps/preferences-system-windows.png"
    "SEND_FONTITALIC                16x16  actions/format-text-italic.png"
    "SEND_FONTBOLD                  16x16  actions/format-text-bold.png"
    "SEND_FONTUNDERLINE             16x16  actions/format-text-underline.png"
    "SEND_CAPTURESCREEN             16x16  devices/camera-photo.png"
    "DATABASE_COMPACT               16x16  mimetypes/package-x-generic.png"
    "EXPROT_TO_FILE                 16x16  actions/document-save-as.png"
    "DATABASE_REFRESH               16x16  actions/view-refresh.png"
    "CHANGE_FONT                    16x16  apps/preferences-desktop-font.png"
    "GROUP_FAVORITE                 16x16  emblems/emblem-favorite.png"
    "CHANGE_INTERFACECOLOR          16x16  apps/preferences-desktop-wallpaper.png"
    "CHECK_UPDATE                   16x16  apps/system-software-update.png"
    # Window icon of the received-files window and its request dialog (big and small icon).
    "SEND_FILERECEIVED              32x32  status/folder-drag-accept.png"
    # Tray icon: the resting picture and the lit frames of the two animations; the dark frames
    # (02 and 04) are drawn by draw-icons.py.
    "TRAYICON_MAIN                  32x32  apps/internet-group-chat.png"
    "TRAYICON_ANIMATE_MESSAGE_01    32x32  actions/mail-message-new.png"
    "TRAYICON_ANIMATE_MESSAGE_03    32x32  actions/mail-message-new.png"
    "TRAYICON_ANIMATE_FILE_01       32x32  status/mail-attachment.png"
    "TRAYICON_ANIMATE_FILE_03       32x32  status/mail-attachment.png"
)

for line in "${mapping[@]}"; do
    read -r name size file <<<"$line"
    src="$tango/$size/$file"
    if [ ! -e "$src" ]; then
        echo "import-icons.sh: missing $src for $name" >&2
        exit 1
    fi
    # The theme links many names to one picture; copy the picture, not the link.
    install -m 644 "$(readlink -f "$src")" "$here/$name.png"
done
echo "import-icons.sh: ${#mapping[@]} icons copied to $here"
