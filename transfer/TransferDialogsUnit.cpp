#include "transfer/TransferDialogsUnit.h"

#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/TextFormat.h"
#include "transfer/CompressThreadUnit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// The frame the three dialogs share: a caption-less pop-up about 223 x 62 dialog units with
// "Cancel" centred at the bottom.
QPushButton* MakeFrame(QDialog* dialog, QVBoxLayout*& body) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    dialog->setWindowTitle(TUtilities::ApplicationTitle);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(340);
    body = new QVBoxLayout(dialog);
    body->setContentsMargins(9, 9, 9, 9);
    body->setSpacing(4);
    auto* cancel = new QPushButton(Translate(QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAccessibleName(QString(cancel->text()).remove(QLatin1Char('&')));
    cancel->setAutoDefault(false);
    return cancel;
}

void AddButtonRow(QVBoxLayout* body, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    row->addStretch(1);
    body->addLayout(row);
}

QLabel* AddLabel(QDialog* dialog, QVBoxLayout* body, const char* name) {
    auto* label = new QLabel(dialog);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    body->addWidget(label);
    return label;
}

bool Confirm(QWidget* owner, const QString& question) {
    return Utilities()->ShowMessageBox(owner, false, mbQuestion, question) == mrYes;
}

} // namespace

// --- request ----------------------------------------------------------------------------------

TSendRequestDialog::TSendRequestDialog(TOutgoingFiles* batch, const QString& receiverName,
                                       QWidget* parent)
    : QDialog(parent), FBatch(batch) {
    setObjectName(QStringLiteral("SendRequestDialog"));
    QVBoxLayout* body = nullptr;
    FCancel = MakeFrame(this, body);
    FLabel = AddLabel(this, body, "lblRequest");
    FLabel->setWordWrap(true);
    FLabel->setMinimumHeight(45);
    AddButtonRow(body, FCancel);
    SetText(Fmt(Translate(QStringLiteral("Send request to: %s and wait for reply now.")),
                receiverName));
    connect(FCancel, &QPushButton::clicked, this, &TSendRequestDialog::CancelClick);
    connect(batch, &TOutgoingFiles::Answered, this, &TSendRequestDialog::OnAnswered);
    // Withdrawn, timed out or failed before any answer: the dialog has nothing left to wait for.
    connect(batch, &TOutgoingFiles::Finished, this, [this](const TFileBatchOutcome& outcome) {
        if (!outcome.Accepted && !FDeclined)
            done(trCanceled);
    });
}

void TSendRequestDialog::SetText(const QString& text) {
    FText = text;
    FLabel->setText(QString(text).remove(QLatin1Char('\r')));
    setAccessibleDescription(FLabel->text());
}

void TSendRequestDialog::OnAnswered(const TFileBatchOutcome& outcome) {
    if (outcome.Accepted) {
        done(trDone);
        return;
    }
    FDeclined = true;
    const QString declined =
        Fmt(Translate(QStringLiteral("%s has declined your request.")),
            Utilities()->FormatUserName(!outcome.Nickname.isEmpty(), outcome.Nickname,
                                        outcome.ComputerName));
    const QString reason =
        outcome.Reason.isEmpty() ? QString() : QStringLiteral("\r\n") + outcome.Reason;
    SetText(Fmt(Translate(QStringLiteral("%s%s%sClick Cancel to close.")), declined, reason,
                QStringLiteral("\r\n")));
}

void TSendRequestDialog::CancelClick() {
    if (!FDeclined && FBatch && FBatch->Stage() == TOutgoingFiles::osAsking) {
        if (!Confirm(this, Translate(QStringLiteral("Are you sure to cancel the request?"))))
            return;
        // The batch ends withdrawn; its end closes the dialog.
        if (FBatch && FBatch->Stage() == TOutgoingFiles::osAsking) {
            FBatch->Cancel();
            return;
        }
        if (FBatch && FBatch->Stage() == TOutgoingFiles::osSending)
            return; // accepted while the question was open: the sending goes on
    }
    done(trCanceled);
}

void TSendRequestDialog::reject() {
    // Escape and the window's close button ask as "Cancel" does.
    CancelClick();
}

// --- sending progress -------------------------------------------------------------------------

TSendProgressDialog::TSendProgressDialog(TOutgoingFiles* batch, const QStringList& paths,
                                         QWidget* parent)
    : QDialog(parent), FBatch(batch), FPaths(paths) {
    setObjectName(QStringLiteral("SendProgressDialog"));
    QVBoxLayout* body = nullptr;
    FCancel = MakeFrame(this, body);
    FCurrent = AddLabel(this, body, "lblCurrent");
    FPathLabel = AddLabel(this, body, "lblPath");
    FPathLabel->setText(Translate(QStringLiteral("File Path...")));
    FResumed = AddLabel(this, body, "lblResumed");
    FResumed->hide();
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("pbProgress"));
    FProgress->setTextVisible(false);
    FProgress->setAccessibleName(Translate(QStringLiteral("Progress")));
    body->addWidget(FProgress);
    AddButtonRow(body, FCancel);
    FCurrent->setText(
        Fmt(Translate(QStringLiteral("Current: %d / Total: %d")), 0, int(FPaths.size())));
    setAccessibleDescription(FCurrent->text());
    connect(FCancel, &QPushButton::clicked, this, &TSendProgressDialog::CancelClick);
    // The batch reports from its sending thread: queued to this thread in order.
    connect(batch, &TOutgoingFiles::FileBegin, this, &TSendProgressDialog::OnFileBegin);
    connect(batch, &TOutgoingFiles::FileResumed, this, &TSendProgressDialog::OnFileResumed);
    connect(batch, &TOutgoingFiles::FileWork, this, &TSendProgressDialog::OnFileWork);
    connect(batch, &TOutgoingFiles::Finished, this, [this](const TFileBatchOutcome& outcome) {
        done(outcome.Canceled ? trCanceled : trDone);
    });
}

QString TSendProgressDialog::CurrentText() const {
    return FCurrent->text();
}

void TSendProgressDialog::OnFileBegin(int index, qint64 size) {
    // A bar counts in int: very large files are shown in coarser steps.
    FScale =
        size > std::numeric_limits<int>::max() ? size / std::numeric_limits<int>::max() + 1 : 1;
    FProgress->setRange(0, static_cast<int>(size / FScale));
    FProgress->setValue(0);
    FSize = size;
    FResumed->hide();
    FCurrent->setText(
        Fmt(Translate(QStringLiteral("Current: %d / Total: %d")), index + 1, int(FPaths.size())));
    FPath = QDir::toNativeSeparators(FPaths.value(index));
    FPathLabel->setText(
        FPathLabel->fontMetrics().elidedText(FPath, Qt::ElideMiddle, FPathLabel->width()));
    FPathLabel->setToolTip(FPath);
    if (index + 1 >= FPaths.size())
        FCancel->setEnabled(false);
}

void TSendProgressDialog::OnFileResumed(int index, qint64 offset) {
    FResumed->setText(Fmt(Translate(QStringLiteral("Resumed at %s of %s bytes.")),
                          QString::number(offset), QString::number(FSize)));
    FResumed->show();
    OnFileWork(offset);
}

QString TSendProgressDialog::ResumedText() const {
    return FResumed->isHidden() ? QString() : FResumed->text();
}

void TSendProgressDialog::OnFileWork(qint64 written) {
    FProgress->setValue(static_cast<int>(written / FScale));
}

void TSendProgressDialog::CancelClick() {
    if (FStopping || !FCancel->isEnabled())
        return;
    // The file being written goes on while the question is open; the batch stops before the
    // next one.
    if (!Confirm(this, Translate(QStringLiteral("Are you sure to cancel the file transfer?"))))
        return;
    if (!FBatch)
        return;
    FStopping = true;
    FCancel->setEnabled(false);
    FBatch->Cancel();
}

void TSendProgressDialog::reject() {
    CancelClick();
}

// --- compression progress ---------------------------------------------------------------------

TCompressProgressDialog::TCompressProgressDialog(TFolderPacker* packer, QWidget* parent)
    : QDialog(parent), FPacker(packer) {
    setObjectName(QStringLiteral("CompressProgressDialog"));
    QVBoxLayout* body = nullptr;
    FCancel = MakeFrame(this, body);
    FFolder = AddLabel(this, body, "lblFolder");
    FFolder->setText(Translate(QStringLiteral("Compressing folder:")));
    FFile = AddLabel(this, body, "lblFile");
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("pbProgress"));
    FProgress->setRange(0, 100);
    FProgress->setTextVisible(false);
    FProgress->setAccessibleName(Translate(QStringLiteral("Progress")));
    body->addWidget(FProgress);
    AddButtonRow(body, FCancel);
    setAccessibleDescription(FFolder->text());
    connect(FCancel, &QPushButton::clicked, this, &TCompressProgressDialog::CancelClick);
    connect(packer, &TFolderPacker::FolderStarted, this, [this](const QString& folder) {
        FFolder->setText(Fmt(Translate(QStringLiteral("Compressing folder: %s")),
                             QDir::toNativeSeparators(folder)));
    });
    connect(packer, &TFolderPacker::FileStarted, this, [this](const QString& name) {
        FFile->setText(
            FFile->fontMetrics().elidedText(name, Qt::ElideMiddle, qMax(100, FFile->width())));
    });
    connect(packer, &TFolderPacker::PercentDone, FProgress, &QProgressBar::setValue);
    connect(packer, &TFolderPacker::Finished, this, [this] { done(trDone); });
    connect(packer, &TFolderPacker::Canceled, this, [this] { done(trCanceled); });
}

QString TCompressProgressDialog::FolderText() const {
    return FFolder->text();
}

QString TCompressProgressDialog::FileText() const {
    return FFile->text();
}

void TCompressProgressDialog::CancelClick() {
    if (!FPacker)
        return;
    FPacker->Pause();
    const bool stop =
        Confirm(this, Translate(QStringLiteral("Are you sure to stop adding the folder?")));
    if (!FPacker)
        return;
    if (stop)
        FPacker->Cancel(); // its Canceled ends the dialog
    FPacker->Resume();
}

void TCompressProgressDialog::reject() {
    CancelClick();
}
