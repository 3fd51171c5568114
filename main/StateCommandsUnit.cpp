#include "main/StateCommandsUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "main/BRVHeader.h"
#include "main/MainMenuUnit.h"
#include "main/StateSetupUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "platform/TextFormat.h"
#include "session/PeerSessionUnit.h"

#include <QDebug>
#include <QWidget>

TStateCommands::TStateCommands(QWidget* owner, QObject* parent)
    : QObject(parent ? parent : owner), FOwner(owner) {}

void TStateCommands::SetHeader(TBRVHeader* header) {
    FHeader = header;
}

void TStateCommands::ChangeOnlineStateExecute(int tag) {
    if (tag == tagOnline + CommLocal()->OnlineState())
        return;
    const TApplicationParams* params = ApplicationParams();
    switch (tag) {
    case tagOnline:
        SwitchOnlineState(0);
        break;
    case tagBusy:
        if (params->Bool(bpState_Busy_AutoSwitch))
            SwitchOnlineState(1);
        else
            ShowStateSetup(0);
        break;
    case tagAway:
        if (params->Bool(bpState_Away_AutoSwitch))
            SwitchOnlineState(2);
        else
            ShowStateSetup(1);
        break;
    default:
        break;
    }
}

void TStateCommands::ChangeOnlineStateExecute(QObject* item) {
    if (item)
        ChangeOnlineStateExecute(MenuTag(item));
}

void TStateCommands::ShowStateSetup(int index) {
    TStateSetupForm form(FOwner);
    form.SelectState(index);
    Q_EMIT StateSetupShown(&form);
    if (form.exec() == QDialog::Accepted)
        SwitchOnlineState(form.SelectedStateIndex() == 0 ? 1 : 2);
}

void TStateCommands::SetSession(TPeerSession* session) {
    FSession = session;
}

void TStateCommands::SwitchOnlineState(int state) {
    if (FSession)
        FSession->SwitchOnlineState(state);
    if (FHeader)
        FHeader->SetState(state);
    Q_EMIT OnlineStateSwitched(state);
    Q_EMIT UpdateStateTextsRequested();
}

void TStateCommands::ChangeUserNameExecute() {
    QString entry;
    if (!UtilsUi::InputText(
            FOwner, Translate(QStringLiteral("Change My Nickame")),
            Translate(QStringLiteral("Please input your new nickname(Max 20 chars).")), entry))
        return;
    // Removes TAB and ",", ignores a change of letter case alone and saves at once.
    if (!FSession || !FSession->ChangeNickname(entry))
        return;
    Q_EMIT UpdateTitleRequested();
    Q_EMIT UpdateStateTextsRequested();
}

QString TStateCommands::StateCaption(int state) {
    switch (state) {
    case 1:
        return Translate(QStringLiteral("Busy"));
    case 2:
        return Translate(QStringLiteral("Away"));
    default:
        return Translate(QStringLiteral("Online"));
    }
}

QString TStateCommands::StateText(bool withDetails) {
    const TApplicationParams* params = ApplicationParams();
    QString text = Fmt(QStringLiteral("%s --- %s"), params->Str(spNickname),
                       StateCaption(CommLocal()->OnlineState()));
    if (withDetails) {
        auto onOff = [](bool on) {
            return on ? Translate(QStringLiteral("ON")) : Translate(QStringLiteral("OFF"));
        };
        text += QStringLiteral("\r\n") + Fmt(QStringLiteral("%s %s"),
                                             Translate(QStringLiteral("Sound:")),
                                             onOff(params->Bool(bpPlaySound)));
        text += QStringLiteral("\r\n") + Fmt(QStringLiteral("%s %s"),
                                             Translate(QStringLiteral("Notification Window:")),
                                             onOff(params->Bool(bpUseNotificationWindow)));
    }
    return text;
}

void TStateCommands::UpdateHeaderText() {
    if (!FHeader)
        return;
    FHeader->SetCaptionContent(StateText(false));
    FHeader->update();
}
