#include "ui/file_dialog_filter.h"

#include <QStringList>

namespace velmora {

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    const QString pattern = parts[i + 1].trimmed();
    if (pattern.isEmpty()) continue;
    if (!description.contains(QLatin1Char('('))) description += QStringLiteral(" (") + pattern + QLatin1Char(')');
    // Qt reads the patterns between the parentheses; several are separated by
    // blanks, where the stored form uses ';'.
    description.replace(QLatin1Char(';'), QLatin1Char(' '));
    entries << description;
  }
  entries << QStringLiteral("All files (*)");
  return entries.join(QStringLiteral(";;"));
}

}  // namespace velmora
