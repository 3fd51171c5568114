#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The icons of the user interface, compiled in as Qt resources under the names the windows
// use ("ONLINESTATE_BUSY", "SEND_ADD_FILE", ...). A name without a picture gives an empty
// icon, never a failure.
class TAppImages {
public:
    TAppImages();

    // The main 16 x 16 list, in the order of MainImageNames(); further icons appended at run time.
    static const QStringList& MainImageNames();
    int IndexOf(const QString& name) const; // -1 when the name is not in the main list
    int Count() const { return FIcons.size(); }
    QIcon Icon(int index) const;
    QIcon Icon(const QString& name) const;
    int AppendIcon(const QString& name, const QIcon& icon);

    // The 10 x 16 list of file states: "RECEIVED_FILE_STATE", "SENT_FILE_STATE".
    static const QStringList& FileStateImageNames();
    int FileStateIndexOf(const QString& name) const; // -1 when the name is not a file state
    QIcon FileStateIcon(int index) const;

    // Any picture of the resources by name, the name compared without case (null when there is
    // none).
    static QIcon LoadResIcon(const QString& name);
    static QPixmap LoadResBitmap(const QString& name);
    // The resource path of a picture (":/icons/NAME"); empty when there is none.
    static QString ResourcePath(const QString& name);

private:
    // A picture is read when it is first asked for: a start needs only a few of them.
    struct TLazyIcon {
        QString Name; // the resource name; empty once read or for an icon given at run time
        QIcon Icon;
    };
    static QIcon Read(TLazyIcon& icon);

    QStringList FNames;
    mutable QList<TLazyIcon> FIcons;
    mutable QList<TLazyIcon> FFileStateIcons;
};

// The one instance, created on first use (a QGuiApplication must exist) and freed when the
// application object goes away.
TAppImages* AppImages();
