#include "main/HelpUnit.h"

#include "env/UtilsUnit.h"

#include <QFile>
#include <QStringDecoder>
#include <QWidget>

namespace WhatsThisHelp {

QHash<int, QString> ReadTopics(const QString& fileName) {
    QHash<int, QString> topics;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return topics;
    const QString text = QString::fromUtf8(file.readAll());
    int current = 0;
    QStringList lines;
    auto finish = [&] {
        if (current != 0)
            topics.insert(current, lines.join(QLatin1Char('\n')).trimmed());
        lines.clear();
    };
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String(".topic"), Qt::CaseInsensitive)) {
            finish();
            current = trimmed.mid(6).trimmed().toInt();
        } else if (current != 0) {
            lines.append(trimmed);
        }
    }
    finish();
    return topics;
}

void Apply(QWidget* root) {
    if (!root)
        return;
    const QHash<int, QString> topics =
        ReadTopics(Utilities()->GetAppPath() + QStringLiteral("Help/Content.txt"));
    for (QWidget* control : root->findChildren<QWidget*>()) {
        const int context = control->property(ContextProperty).toInt();
        if (context != 0 && topics.contains(context))
            control->setWhatsThis(topics.value(context));
    }
}

} // namespace WhatsThisHelp
