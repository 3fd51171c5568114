#pragma once

#include "session/FileRequestUnit.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class TFolderPacker;

// The small dialogs of sending: they open window-modal over the file window and end with
// result 1 (accepted, sent, packed) or 2 (refused, withdrawn, cancelled).
enum TTransferDialogResult { trDone = 1, trCanceled = 2 };

// The sender's request dialog: "Send request to: %s and wait for reply now." until the
// receiver answers. Acceptance ends it with 1; a refusal shows the reason and waits for
// "Cancel"; "Cancel" while waiting withdraws the request (after asking) and ends it with 2.
class TSendRequestDialog : public QDialog {
    Q_OBJECT
public:
    TSendRequestDialog(TOutgoingFiles* batch, const QString& receiverName, QWidget* parent);

    // The text shown, lines separated by CR LF.
    QString Text() const { return FText; }
    bool Declined() const { return FDeclined; }
    QPushButton* CancelButton() const { return FCancel; }
    void CancelClick();

protected:
    void reject() override;

private:
    void SetText(const QString& text);
    void OnAnswered(const TFileBatchOutcome& outcome);

    QPointer<TOutgoingFiles> FBatch;
    QString FText;
    bool FDeclined = false;
    QLabel* FLabel = nullptr;
    QPushButton* FCancel = nullptr;
};

// The sending progress: "Current: %d / Total: %d", the path of the file being sent and its
// progress. "Cancel" (after asking) stops the batch before its next file; it is disabled while
// the last file is sent. The batch's end closes it: 2 when the batch was stopped, else 1.
class TSendProgressDialog : public QDialog {
    Q_OBJECT
public:
    TSendProgressDialog(TOutgoingFiles* batch, const QStringList& paths, QWidget* parent);

    QString CurrentText() const;
    QString PathText() const { return FPath; }
    // Where the receiver's partial file let the current file resume; empty when it did not.
    QString ResumedText() const;
    QProgressBar* Progress() const { return FProgress; }
    QPushButton* CancelButton() const { return FCancel; }
    void CancelClick();

protected:
    void reject() override;

private:
    void OnFileBegin(int index, qint64 size);
    void OnFileResumed(int index, qint64 offset);
    void OnFileWork(qint64 written);

    QPointer<TOutgoingFiles> FBatch;
    QStringList FPaths;
    QString FPath;
    qint64 FScale = 1;
    bool FStopping = false;
    QLabel* FCurrent = nullptr;
    QLabel* FPathLabel = nullptr;
    QLabel* FResumed = nullptr;
    QProgressBar* FProgress = nullptr;
    QPushButton* FCancel = nullptr;
    qint64 FSize = 0;
};

// The progress of packing folders: "Compressing folder: %s", the file being packed and the
// total percent. "Cancel" holds the packing while it asks; Yes cancels the run (its archives
// are deleted) and the dialog ends with 2; the end of the run ends it with 1.
class TCompressProgressDialog : public QDialog {
    Q_OBJECT
public:
    TCompressProgressDialog(TFolderPacker* packer, QWidget* parent);

    QString FolderText() const;
    QString FileText() const;
    QPushButton* CancelButton() const { return FCancel; }
    void CancelClick();

protected:
    void reject() override;

private:
    QPointer<TFolderPacker> FPacker;
    QLabel* FFolder = nullptr;
    QLabel* FFile = nullptr;
    QProgressBar* FProgress = nullptr;
    QPushButton* FCancel = nullptr;
};
