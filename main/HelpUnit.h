#pragma once

#include <QHash>
#include <QString>

class QWidget;

// What's-this help: the popup texts of controls, by help context number, from the topic file
// "Help/Content.txt" of the program folder. A topic starts with a line ".topic <number>"; the
// lines up to the next topic are its text.
namespace WhatsThisHelp {

// The property a control carries its help context number in.
inline constexpr const char* ContextProperty = "HelpContext";

QHash<int, QString> ReadTopics(const QString& fileName);
// Gives every control below `root` with a help context number its popup text (nothing for
// context 0 or a number without topic).
void Apply(QWidget* root);

} // namespace WhatsThisHelp
